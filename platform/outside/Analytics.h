#pragma once
// Clients of the two analytics services: an event service (sessions, named events with
// parameters, timed events) and a hit service (events by category, action, label and value).
// The process-wide client is replaceable: the product uses the file-backed ones, which append
// one JSON line per call to Library/Analytics/ in the application container so that a user can
// read exactly what is reported; tests install the recording doubles.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/outside/CallJournal.h"

namespace outside {

class EventAnalytics {
public:
    virtual ~EventAnalytics() = default;
    virtual void setDebugLogEnabled(bool enabled) = 0;
    virtual void startSession(const std::string& apiKey, const foundation::Dictionary& launchOptions) = 0;
    virtual void logEvent(const std::string& name, const foundation::Dictionary& parameters, bool timed) = 0;
    void logEvent(const std::string& name) { logEvent(name, {}, false); }
    virtual void endTimedEvent(const std::string& name, const foundation::Dictionary& parameters) = 0;

    // The client every caller uses; the file-backed one unless replaced.
    static std::shared_ptr<EventAnalytics> shared();
    static void setShared(std::shared_ptr<EventAnalytics> client);
};

// One tracking property of the hit service.
class HitTracker {
public:
    virtual ~HitTracker() = default;
    virtual const std::string& trackingId() const = 0;
    virtual void sendEvent(const std::string& category, const std::optional<std::string>& action,
                           const std::optional<std::string>& label, const std::optional<long long>& value) = 0;
};

class HitAnalytics {
public:
    virtual ~HitAnalytics() = default;
    // The tracker for a tracking identifier (the same object for the same identifier).
    virtual std::shared_ptr<HitTracker> trackerWithTrackingId(const std::string& trackingId) = 0;
    void setDefaultTracker(std::shared_ptr<HitTracker> tracker);
    std::shared_ptr<HitTracker> defaultTracker() const;

    static std::shared_ptr<HitAnalytics> shared();
    static void setShared(std::shared_ptr<HitAnalytics> client);

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<HitTracker> m_defaultTracker;
};

// Appends JSON lines to a file; the folder is created on first write. `file` empty means
// Library/Analytics/<name> of the current container, looked up at each write so that a
// container switch is followed.
class JsonLinesLog {
public:
    JsonLinesLog(std::string defaultName, std::filesystem::path file = {});
    void append(const std::string& type, foundation::Dictionary fields);
    std::filesystem::path path() const;

private:
    std::string m_defaultName;
    std::filesystem::path m_file;
    std::mutex m_mutex;
};

// Real event client: events.jsonl. Records session start, events and the duration of timed
// events. The key is recorded (it identifies the application, it is no secret).
class FileEventAnalytics : public EventAnalytics {
public:
    explicit FileEventAnalytics(std::filesystem::path file = {});
    void setDebugLogEnabled(bool enabled) override;
    void startSession(const std::string& apiKey, const foundation::Dictionary& launchOptions) override;
    void logEvent(const std::string& name, const foundation::Dictionary& parameters, bool timed) override;
    using EventAnalytics::logEvent;
    void endTimedEvent(const std::string& name, const foundation::Dictionary& parameters) override;
    std::filesystem::path path() const { return m_log.path(); }

private:
    JsonLinesLog m_log;
    std::mutex m_mutex;
    bool m_debug = false;
    std::string m_session;
    std::map<std::string, double> m_timedStarts;  // event name -> clock time
};

// Real hit client: hits.jsonl.
class FileHitAnalytics : public HitAnalytics {
public:
    explicit FileHitAnalytics(std::filesystem::path file = {});
    std::shared_ptr<HitTracker> trackerWithTrackingId(const std::string& trackingId) override;
    std::filesystem::path path() const { return m_log->path(); }

private:
    std::shared_ptr<JsonLinesLog> m_log;
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<HitTracker>> m_trackers;
};

// Test doubles: remember every call in order.
struct RecordedEvent {
    std::string call;  // "setDebugLogEnabled", "startSession", "logEvent", "endTimedEvent"
    std::string name;  // event name, or the key for startSession
    foundation::Dictionary parameters;
    bool timed = false;
    bool operator==(const RecordedEvent&) const = default;
};

class RecordingEventAnalytics : public EventAnalytics, public Journaled {
public:
    void setDebugLogEnabled(bool enabled) override;
    void startSession(const std::string& apiKey, const foundation::Dictionary& launchOptions) override;
    void logEvent(const std::string& name, const foundation::Dictionary& parameters, bool timed) override;
    using EventAnalytics::logEvent;
    void endTimedEvent(const std::string& name, const foundation::Dictionary& parameters) override;

    std::vector<RecordedEvent> calls() const;
    // Only the logEvent calls.
    std::vector<RecordedEvent> events() const;
    void clear();
    bool debugLogEnabled() const;

private:
    mutable std::mutex m_mutex;
    std::vector<RecordedEvent> m_calls;
    bool m_debug = true;
};

struct RecordedHit {
    std::string trackingId;
    std::string category;
    std::optional<std::string> action;
    std::optional<std::string> label;
    std::optional<long long> value;
    bool operator==(const RecordedHit&) const = default;
};

class RecordingHitAnalytics : public HitAnalytics, public Journaled, public std::enable_shared_from_this<RecordingHitAnalytics> {
public:
    std::shared_ptr<HitTracker> trackerWithTrackingId(const std::string& trackingId) override;
    std::vector<RecordedHit> hits() const;
    void clear();

private:
    friend class RecordingHitTracker;
    void record(RecordedHit hit);
    mutable std::mutex m_mutex;
    std::vector<RecordedHit> m_hits;
    std::map<std::string, std::shared_ptr<HitTracker>> m_trackers;
};

}  // namespace outside
