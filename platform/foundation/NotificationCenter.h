#pragma once
// Named notifications posted synchronously on the posting thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace foundation {

struct NotificationCenterState;

struct Notification {
    std::string name;
    // The sender, compared by address only.
    const void* object = nullptr;
    Dictionary userInfo;
};

// Keeps an observation alive; destroying it (or calling remove) removes the observer.
class Observation {
public:
    Observation() = default;
    ~Observation();
    Observation(Observation&&) noexcept;
    Observation& operator=(Observation&&) noexcept;
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;
    void remove();
    bool active() const { return m_id != 0; }

private:
    friend class NotificationCenter;
    Observation(std::weak_ptr<NotificationCenterState> center, std::uint64_t id)
        : m_center(std::move(center)), m_id(id) {}
    std::weak_ptr<NotificationCenterState> m_center;
    std::uint64_t m_id = 0;
};

class NotificationCenter {
public:
    NotificationCenter();
    static NotificationCenter& defaultCenter();

    using Handler = std::function<void(const Notification&)>;
    // Observes `name` (empty: every name) from `sender` (null: any sender). The handler runs until
    // the returned Observation is destroyed or removed.
    [[nodiscard]] Observation addObserver(const std::string& name, const void* sender, Handler handler);
    // Observer keyed by an owner object: removed with removeObserver(owner), or automatically when
    // the weak owner has expired.
    void addObserver(std::weak_ptr<void> owner, const std::string& name, const void* sender, Handler handler);
    void removeObserver(const void* owner, const std::string& name = {});

    void post(const Notification& notification);
    void post(const std::string& name, const void* object = nullptr, Dictionary userInfo = {});

private:
    std::shared_ptr<NotificationCenterState> m_state;
};

}  // namespace foundation
