/*
 * Provides the process-wide event and hit clients, in a file-backed and an in-memory recording
 * form. The file-backed clients turn a call into a dictionary of fields and pass it to
 * JsonLinesLog, which stamps type and time and appends a line under its own lock. Timed events
 * span two calls: logEvent stores a clock reading by name, and endTimedEvent takes it out again to
 * compute the duration. The recording doubles keep calls and hits in vectors, handed out as
 * copies, and also write to the journal.
 */
#include "platform/outside/Analytics.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/Container.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/outside/JsonValue.h"

namespace outside {

namespace {

// Guards both client pointers below. It is not recursive, so code run while it is held, including
// a client's constructor or destructor, must not call shared() or setShared().
std::mutex g_sharedMutex;
std::shared_ptr<EventAnalytics> g_eventClient;
std::shared_ptr<HitAnalytics> g_hitClient;

foundation::Value optionalValue(const std::optional<std::string>& s) {
    return s ? foundation::Value(*s) : foundation::Value();
}

}  // namespace

// Creates the file-backed client on the first call. The returned pointer shares ownership, so a
// caller can finish with its client even if setShared() replaces it meanwhile.
std::shared_ptr<EventAnalytics> EventAnalytics::shared() {
    std::lock_guard lock(g_sharedMutex);
    if (!g_eventClient) g_eventClient = std::make_shared<FileEventAnalytics>();
    return g_eventClient;
}

// Passing null drops the current client, and the next shared() then builds a new file-backed one.
void EventAnalytics::setShared(std::shared_ptr<EventAnalytics> client) {
    std::lock_guard lock(g_sharedMutex);
    g_eventClient = std::move(client);
}

std::shared_ptr<HitAnalytics> HitAnalytics::shared() {
    std::lock_guard lock(g_sharedMutex);
    if (!g_hitClient) g_hitClient = std::make_shared<FileHitAnalytics>();
    return g_hitClient;
}

void HitAnalytics::setShared(std::shared_ptr<HitAnalytics> client) {
    std::lock_guard lock(g_sharedMutex);
    g_hitClient = std::move(client);
}

void HitAnalytics::setDefaultTracker(std::shared_ptr<HitTracker> tracker) {
    std::lock_guard lock(m_mutex);
    m_defaultTracker = std::move(tracker);
}

// Null until setDefaultTracker() is called; no tracker is created here.
std::shared_ptr<HitTracker> HitAnalytics::defaultTracker() const {
    std::lock_guard lock(m_mutex);
    return m_defaultTracker;
}

// --- JSON lines ---------------------------------------------------------------------------------

JsonLinesLog::JsonLinesLog(std::string defaultName, std::filesystem::path file)
    : m_defaultName(std::move(defaultName)), m_file(std::move(file)) {}

// Takes no lock because append() calls it with m_mutex held, and locking again would deadlock.
// Both members it reads are set in the constructor.
std::filesystem::path JsonLinesLog::path() const {
    if (!m_file.empty()) return m_file;
    return foundation::Container::library() / "Analytics" / m_defaultName;
}

// Takes the fields by value, so adding to them leaves the caller's dictionary alone. A caller's
// own "type" or "time" entry is overwritten.
void JsonLinesLog::append(const std::string& type, foundation::Dictionary fields) {
    fields["type"] = type;
    fields["time"] = foundation::Date::now();
    // Indent -1 keeps the JSON on one line, as the format needs; line breaks inside strings come
    // out escaped. The replace handler substitutes invalid UTF-8, where the default handler would
    // throw.
    std::string line = toJson(foundation::Value(std::move(fields))).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";

    // Held across the whole write, so lines from different threads through this log do not
    // interleave.
    std::lock_guard lock(m_mutex);
    auto file = path();
    // The error code overload keeps a failure from throwing. The code is not inspected: if the
    // folder is missing, the append below fails and is logged.
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (auto written = foundation::appendToFile(file, line); !written)
        foundation::Log("Analytics: cannot write %s", written.message().c_str());
}

// --- file-backed event client ---------------------------------------------------------------------

FileEventAnalytics::FileEventAnalytics(std::filesystem::path file) : m_log("events.jsonl", std::move(file)) {}

void FileEventAnalytics::setDebugLogEnabled(bool enabled) {
    std::lock_guard lock(m_mutex);
    m_debug = enabled;
}

void FileEventAnalytics::startSession(const std::string& apiKey, const foundation::Dictionary& launchOptions) {
    {
        std::lock_guard lock(m_mutex);
        m_session = apiKey;
        // Starts from an earlier session are forgotten, so ending such an event now records no
        // duration.
        m_timedStarts.clear();
        if (m_debug) foundation::Log("Analytics: session started with key %s", apiKey.c_str());
    }
    m_log.append("startSession", {{"key", apiKey}, {"launchOptions", foundation::Value(launchOptions)}});
}

void FileEventAnalytics::logEvent(const std::string& name, const foundation::Dictionary& parameters, bool timed) {
    std::string session;
    {
        // The session is copied out so that the file write below happens without m_mutex held.
        std::lock_guard lock(m_mutex);
        session = m_session;
        // Starting the same name again replaces the earlier reading: starts at 10 and 12 with an
        // end at 15 give a duration of 3.
        if (timed) m_timedStarts[name] = foundation::RunLoop::main().clock().now();
        if (m_debug) foundation::Log("Analytics: event %s", name.c_str());
    }
    foundation::Dictionary fields{{"name", name}, {"timed", timed}};
    if (!parameters.empty()) fields["parameters"] = foundation::Value(parameters);
    if (!session.empty()) fields["session"] = session;
    m_log.append("event", std::move(fields));
}

void FileEventAnalytics::endTimedEvent(const std::string& name, const foundation::Dictionary& parameters) {
    foundation::Dictionary fields{{"name", name}};
    {
        std::lock_guard lock(m_mutex);
        auto it = m_timedStarts.find(name);
        // Ending an event that was never started is recorded too, but without a duration.
        if (it != m_timedStarts.end()) {
            fields["duration"] = foundation::RunLoop::main().clock().now() - it->second;
            // Removing the start means a second end of the same event is written without a
            // duration.
            m_timedStarts.erase(it);
        }
        if (!m_session.empty()) fields["session"] = m_session;
    }
    if (!parameters.empty()) fields["parameters"] = foundation::Value(parameters);
    m_log.append("endTimedEvent", std::move(fields));
}

// --- file-backed hit client -----------------------------------------------------------------------

namespace {

class FileHitTracker : public HitTracker {
public:
    FileHitTracker(std::string id, std::shared_ptr<JsonLinesLog> log) : m_id(std::move(id)), m_log(std::move(log)) {}
    const std::string& trackingId() const override { return m_id; }
    void sendEvent(const std::string& category, const std::optional<std::string>& action,
                   const std::optional<std::string>& label, const std::optional<long long>& value) override {
        // Absent optionals are written as empty values, so the line has the same keys whatever the
        // caller left out.
        m_log->append("event", {{"trackingId", m_id},
                                {"category", category},
                                {"action", optionalValue(action)},
                                {"label", optionalValue(label)},
                                {"value", value ? foundation::Value(*value) : foundation::Value()}});
    }

private:
    std::string m_id;
    // Shared with the client and its other trackers: one mutex orders their writes, and a tracker
    // still works after the client is gone.
    std::shared_ptr<JsonLinesLog> m_log;
};

}  // namespace

FileHitAnalytics::FileHitAnalytics(std::filesystem::path file)
    : m_log(std::make_shared<JsonLinesLog>("hits.jsonl", std::move(file))) {}

std::shared_ptr<HitTracker> FileHitAnalytics::trackerWithTrackingId(const std::string& trackingId) {
    std::lock_guard lock(m_mutex);
    // operator[] inserts a null pointer for an unknown identifier, which the next line fills in.
    auto& tracker = m_trackers[trackingId];
    if (!tracker) tracker = std::make_shared<FileHitTracker>(trackingId, m_log);
    return tracker;
}

// --- doubles --------------------------------------------------------------------------------------

void RecordingEventAnalytics::setDebugLogEnabled(bool enabled) {
    std::lock_guard lock(m_mutex);
    m_debug = enabled;
    journal("analytics.setDebugLogEnabled");
    // The switch has no event name, so its state is kept in the name field as "on" or "off".
    m_calls.push_back({"setDebugLogEnabled", enabled ? "on" : "off", {}, false});
}

void RecordingEventAnalytics::startSession(const std::string& apiKey, const foundation::Dictionary& launchOptions) {
    std::lock_guard lock(m_mutex);
    journal("analytics.startSession");
    m_calls.push_back({"startSession", apiKey, launchOptions, false});
}

void RecordingEventAnalytics::logEvent(const std::string& name, const foundation::Dictionary& parameters, bool timed) {
    std::lock_guard lock(m_mutex);
    journal("analytics.logEvent " + name);
    m_calls.push_back({"logEvent", name, parameters, timed});
}

void RecordingEventAnalytics::endTimedEvent(const std::string& name, const foundation::Dictionary& parameters) {
    std::lock_guard lock(m_mutex);
    journal("analytics.endTimedEvent " + name);
    m_calls.push_back({"endTimedEvent", name, parameters, false});
}

std::vector<RecordedEvent> RecordingEventAnalytics::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<RecordedEvent> RecordingEventAnalytics::events() const {
    std::lock_guard lock(m_mutex);
    std::vector<RecordedEvent> out;
    for (const auto& c : m_calls)
        if (c.call == "logEvent") out.push_back(c);
    return out;
}

// Forgets the calls only; the debug flag keeps its value.
void RecordingEventAnalytics::clear() {
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

// True until setDebugLogEnabled(false) is called, since the member starts as true.
bool RecordingEventAnalytics::debugLogEnabled() const {
    std::lock_guard lock(m_mutex);
    return m_debug;
}

// Holds its owner weakly because the owner's map holds the tracker; a strong pointer would form a
// cycle and neither would be freed. Hits sent after the owner is gone are dropped.
class RecordingHitTracker : public HitTracker {
public:
    RecordingHitTracker(std::string id, std::weak_ptr<RecordingHitAnalytics> owner)
        : m_id(std::move(id)), m_owner(std::move(owner)) {}
    const std::string& trackingId() const override { return m_id; }
    void sendEvent(const std::string& category, const std::optional<std::string>& action,
                   const std::optional<std::string>& label, const std::optional<long long>& value) override {
        if (auto owner = m_owner.lock()) owner->record({m_id, category, action, label, value});
    }

private:
    std::string m_id;
    std::weak_ptr<RecordingHitAnalytics> m_owner;
};

std::shared_ptr<HitTracker> RecordingHitAnalytics::trackerWithTrackingId(const std::string& trackingId) {
    std::lock_guard lock(m_mutex);
    journal("hits.trackerWithTrackingId");
    auto& tracker = m_trackers[trackingId];
    // weak_from_this() yields a usable pointer only when this object is owned by a shared_ptr;
    // otherwise the tracker's hits would go nowhere.
    if (!tracker) tracker = std::make_shared<RecordingHitTracker>(trackingId, weak_from_this());
    return tracker;
}

void RecordingHitAnalytics::record(RecordedHit hit) {
    journal("hits.sendEvent " + hit.category);
    std::lock_guard lock(m_mutex);
    m_hits.push_back(std::move(hit));
}

std::vector<RecordedHit> RecordingHitAnalytics::hits() const {
    std::lock_guard lock(m_mutex);
    return m_hits;
}

// Keeps the trackers, so ones already handed out go on recording here.
void RecordingHitAnalytics::clear() {
    std::lock_guard lock(m_mutex);
    m_hits.clear();
}

}  // namespace outside
