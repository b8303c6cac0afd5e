/*
 * Delivers named notifications to registered handlers, on the thread that posts them.
 * Registrations live in one mutex-guarded table, shared with the Observation handles, which refer
 * to it weakly and so may outlive the centre. A registration ends through its handle or, when tied
 * to an owner, through removeObserver() or the owner's death. Handlers are called and destroyed
 * outside the lock, so they may add, remove or post themselves.
 */
#include "platform/foundation/NotificationCenter.h"

#include <map>

namespace foundation {

struct NotificationCenterState {
    struct Entry {
        std::string name;      // empty: every name
        const void* sender = nullptr;  // null: any sender
        // Shared so that removing an observer while its handler runs does not destroy the handler.
        std::shared_ptr<NotificationCenter::Handler> handler;
        bool hasOwner = false;
        std::weak_ptr<void> owner;
        // Kept beside the weak pointer so removeObserver() can still match an owner that is being
        // destroyed, when the weak pointer no longer locks.
        const void* ownerAddress = nullptr;
    };
    std::mutex mutex;
    // Ids start at 1 because 0 marks an Observation that holds no registration. They only grow, so
    // the map's order is the order of registration.
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, Entry> entries;

    // Does not wait for a handler that is already running; that call finishes on its own copy of
    // the pointer.
    void remove(std::uint64_t id) {
        std::shared_ptr<NotificationCenter::Handler> doomed;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto it = entries.find(id);
            if (it == entries.end()) return;
            doomed = std::move(it->second.handler);
            entries.erase(it);
        }
        // The handler (and whatever it captured) is destroyed outside the lock.
    }
};

// ---- Observation

Observation::~Observation() { remove(); }

Observation::Observation(Observation&& other) noexcept
    : m_center(std::move(other.m_center)), m_id(other.m_id) {
    // The moved-from handle gives up its id, so its destructor does not end the registration that
    // now belongs here.
    other.m_id = 0;
}

Observation& Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        // Ends the registration held so far, which would otherwise stay in the table with no
        // handle to remove it.
        remove();
        m_center = std::move(other.m_center);
        m_id = other.m_id;
        other.m_id = 0;
    }
    return *this;
}

void Observation::remove() {
    if (m_id == 0) return;
    if (auto center = m_center.lock()) center->remove(m_id);
    m_id = 0;
    m_center.reset();
}

// ---- NotificationCenter

NotificationCenter::NotificationCenter() : m_state(std::make_shared<NotificationCenterState>()) {}

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: observers may outlive static destruction order.
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

Observation NotificationCenter::addObserver(const std::string& name, const void* sender, Handler handler) {
    if (!handler) return Observation();
    std::lock_guard<std::mutex> lock(m_state->mutex);
    std::uint64_t id = m_state->nextId++;
    NotificationCenterState::Entry entry;
    entry.name = name;
    entry.sender = sender;
    entry.handler = std::make_shared<Handler>(std::move(handler));
    m_state->entries.emplace(id, std::move(entry));
    return Observation(m_state, id);
}

void NotificationCenter::addObserver(std::weak_ptr<void> owner, const std::string& name, const void* sender,
                                     Handler handler) {
    if (!handler) return;
    auto alive = owner.lock();
    if (!alive) return;
    // Declared before the lock, so it is destroyed after the unlock and the handlers' captures are
    // released without the mutex held.
    std::vector<std::shared_ptr<Handler>> expired;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // Drop observers whose owners went away, so the table does not grow without bound.
    for (auto it = m_state->entries.begin(); it != m_state->entries.end();) {
        if (it->second.hasOwner && it->second.owner.expired()) {
            expired.push_back(std::move(it->second.handler));
            it = m_state->entries.erase(it);
        } else {
            ++it;
        }
    }
    NotificationCenterState::Entry entry;
    entry.name = name;
    entry.sender = sender;
    entry.handler = std::make_shared<Handler>(std::move(handler));
    entry.hasOwner = true;
    entry.owner = owner;
    // removeObserver() has to be given this same address. The object itself is not kept alive by
    // the entry.
    entry.ownerAddress = alive.get();
    m_state->entries.emplace(m_state->nextId++, std::move(entry));
}

void NotificationCenter::removeObserver(const void* owner, const std::string& name) {
    if (!owner) return;
    std::vector<std::shared_ptr<Handler>> removed;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    for (auto it = m_state->entries.begin(); it != m_state->entries.end();) {
        const auto& e = it->second;
        // An empty name removes all of the owner's registrations. Those held by an Observation
        // have no owner and are left alone.
        if (e.hasOwner && e.ownerAddress == owner && (name.empty() || e.name == name)) {
            removed.push_back(std::move(it->second.handler));
            it = m_state->entries.erase(it);
        } else {
            ++it;
        }
    }
}

// Works in two passes: it collects the matching ids under the lock, then looks each one up again
// just before calling it. An observer added by a handler during the post therefore does not get
// this notification, and one removed before its turn is skipped.
void NotificationCenter::post(const Notification& notification) {
    // Keep the state alive even if a handler destroys this centre.
    auto state = m_state;
    std::vector<std::uint64_t> matching;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        for (const auto& [id, e] : state->entries) {
            if (!e.name.empty() && e.name != notification.name) continue;
            // Senders are compared by address only and never dereferenced.
            if (e.sender && e.sender != notification.object) continue;
            matching.push_back(id);
        }
    }
    for (std::uint64_t id : matching) {
        std::shared_ptr<Handler> handler;
        std::shared_ptr<void> owner;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            // Handlers run earlier in this post may have removed this observer.
            auto it = state->entries.find(id);
            if (it == state->entries.end()) continue;
            if (it->second.hasOwner) {
                // Holding the owner keeps it alive until its handler has returned.
                owner = it->second.owner.lock();
                if (!owner) {
                    // The owner is gone, so the entry is dropped; moving the handler out delays
                    // its destruction until the lock is released.
                    handler = std::move(it->second.handler);
                    state->entries.erase(it);
                    continue;
                }
            }
            handler = it->second.handler;
        }
        if (handler && *handler) (*handler)(notification);
    }
}

void NotificationCenter::post(const std::string& name, const void* object, Dictionary userInfo) {
    post(Notification{name, object, std::move(userInfo)});
}

}  // namespace foundation
