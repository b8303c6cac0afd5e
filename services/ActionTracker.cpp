/*
 * Names each user action, sends it to the hit service and then to the event service, and adds a
 * second, typed event when the caller asks for the user type. The static functions work through
 * one shared instance, made on demand, which caches the user type and holds at most one pending
 * re-entry event. startSessionWithFlurryKey belongs before the first event, because it sets the
 * default tracker that hits go through. When the application becomes active again, the instance
 * logs the pending re-entry event once more and forgets it.
 */
#include "services/ActionTracker.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/outside/Analytics.h"
#include "platform/ui/Application.h"

namespace services {

namespace {

std::shared_ptr<ActionTracker>& sharedSlot() {
    static std::shared_ptr<ActionTracker> shared;
    return shared;
}

// Without a default tracker the hit is dropped silently, while the event service still gets its
// event.
void sendHit(const std::string& category) {
    if (auto tracker = outside::HitAnalytics::shared()->defaultTracker())
        tracker->sendEvent(category, std::nullopt, std::nullopt, std::nullopt);
}

}  // namespace

// --- class interface -------------------------------------------------------------------------------

std::shared_ptr<ActionTracker> ActionTracker::sharedTracker() {
    auto& shared = sharedSlot();
    // A plain null test, not a one-time initialiser, so that a call after releaseSharedTracker()
    // builds a fresh instance, whose constructor reads the stored user type again.
    if (!shared) shared = std::make_shared<ActionTracker>();
    return shared;
}

// A caller that still holds the pointer keeps the old instance alive, and with it the observer
// that the destructor would remove.
void ActionTracker::releaseSharedTracker() { sharedSlot().reset(); }

void ActionTracker::startSessionWithFlurryKey(const std::string& flurryKey, const std::string& googleKey,
                                              const foundation::Dictionary& launchOptions) {
    // Called for the constructor's effects: it registers the become-active observer and turns a
    // stored "New" into "Returning" before any event name is built from the type.
    sharedTracker();
    auto events = outside::EventAnalytics::shared();
    events->setDebugLogEnabled(false);
    events->startSession(flurryKey, launchOptions);
    auto hits = outside::HitAnalytics::shared();
    hits->setDefaultTracker(hits->trackerWithTrackingId(googleKey));
}

void ActionTracker::track(const std::string& name) {
    if (name.empty()) return;
    outside::EventAnalytics::shared()->logEvent(name, {}, false);
    sendHit(name);
}

// For a new user, logEvent("Play", {}, true, true) sends "[All] Play" to the hit service, then
// starts timed "[All] Play" and "[New] Play" in the event service. With includeUserType false both
// services get just "Play".
void ActionTracker::logEvent(const std::string& name, const Parameters& parameters, bool timed, bool includeUserType) {
    std::string plain = name;
    std::string typed;
    if (includeUserType) {
        typed = sharedTracker()->eventNameByAddingUserType(name);
        plain = eventNameByAddingAll(name);
    }
    // The hit service gets the category only: parameters and timing are the event service's.
    sendHit(plain);
    auto events = outside::EventAnalytics::shared();
    events->logEvent(plain, parameters, timed);
    if (includeUserType) events->logEvent(typed, parameters, timed);
}

void ActionTracker::logEvent(const std::string& name) { logEvent(name, {}, false, false); }
void ActionTracker::logEvent(const std::string& name, IncludeUserType include) { logEvent(name, {}, false, include.value); }
void ActionTracker::logEvent(const std::string& name, const Parameters& parameters) { logEvent(name, parameters, false, false); }
void ActionTracker::logEvent(const std::string& name, const Parameters& parameters, IncludeUserType include) {
    logEvent(name, parameters, false, include.value);
}
void ActionTracker::logEvent(const std::string& name, Timed timed) { logEvent(name, {}, timed.value, false); }
void ActionTracker::logEvent(const std::string& name, Timed timed, IncludeUserType include) {
    logEvent(name, {}, timed.value, include.value);
}
void ActionTracker::logEvent(const std::string& name, const Parameters& parameters, Timed timed) {
    logEvent(name, parameters, timed.value, false);
}

// Rebuilds the names exactly as logEvent does, so the flag must match the one used at the start:
// ending "Play" with false does not name the "[All] Play" and "[New] Play" that a start with true
// created. The hit service is left out because it was never told of the timing.
void ActionTracker::endTimedEvent(const std::string& name, const Parameters& parameters, bool includeUserType) {
    std::string plain = name;
    std::string typed;
    if (includeUserType) {
        typed = sharedTracker()->eventNameByAddingUserType(name);
        plain = eventNameByAddingAll(name);
    }
    auto events = outside::EventAnalytics::shared();
    events->endTimedEvent(plain, parameters);
    if (includeUserType) events->endTimedEvent(typed, parameters);
}

void ActionTracker::endTimedEvent(const std::string& name, const Parameters& parameters) {
    endTimedEvent(name, parameters, false);
}

void ActionTracker::logTimedReentryEvent(const std::string& name, const Parameters& parameters, bool includeUserType) {
    // Must come before the setters, since it ends the previous event from the stored name,
    // parameters and flag that they overwrite. An empty new name therefore just ends the old event
    // and leaves nothing pending.
    endTimedReentryEvent();
    auto tracker = sharedTracker();
    tracker->setReentryEventName(name);
    tracker->setReentryParameters(parameters);
    tracker->setReentryIncludeUser(includeUserType);
    if (!name.empty()) logEvent(name, parameters, true, includeUserType);
}

void ActionTracker::logTimedReentryEvent(const std::string& name, const Parameters& parameters) {
    logTimedReentryEvent(name, parameters, false);
}

void ActionTracker::endTimedReentryEvent() {
    auto tracker = sharedTracker();
    // An empty name means nothing is pending, so a repeated call does nothing.
    if (tracker->reentryEventName().empty()) return;
    // Copies: the stored values are cleared below.
    std::string name = tracker->reentryEventName();
    Parameters parameters = tracker->reentryParameters();
    endTimedEvent(name, parameters, tracker->reentryIncludeUser());
    tracker->setReentryEventName({});
    tracker->setReentryParameters({});
    tracker->setReentryIncludeUser(false);
}

// Ends the named event directly and leaves the stored re-entry event as it is, unlike the overload
// without arguments.
void ActionTracker::endTimedReentryEvent(const std::string& name, const Parameters& parameters, bool includeUserType) {
    endTimedEvent(name, parameters, includeUserType);
}

void ActionTracker::endTimedReentryEvent(const std::string& name, const Parameters& parameters) {
    endTimedEvent(name, parameters, false);
}

ActionTracker::Parameters ActionTracker::appTerminatedParamtersIncludingUserType(bool includeUserType) {
    Parameters parameters{{"Dismiss Type", "App Terminated"}, {"Action Rating", "Bad"}};
    if (includeUserType) parameters["User Type"] = userType();
    return parameters;
}

std::string ActionTracker::userType() {
    auto tracker = sharedTracker();
    return tracker->userTypes().at(static_cast<size_t>(tracker->userTypeIndex()));
}

// --- instance ----------------------------------------------------------------------------------

ActionTracker::ActionTracker() : m_userTypes{"Undefined", "New", "Returning"} {
    // The callback captures a bare this, which is valid because the destructor removes the
    // observation.
    m_didBecomeActive = foundation::NotificationCenter::defaultCenter().addObserver(
        ui::ApplicationDidBecomeActiveNotification, nullptr, [this](const foundation::Notification&) { _didBecomeActive(); });
    // A user who was new in an earlier run is returning from now on.
    if (_userTypeFromUserDefaults() == kUserTypeNew) setUserType(kUserTypeReturning);
}

ActionTracker::~ActionTracker() { m_didBecomeActive.remove(); }

int ActionTracker::userTypeIndex() {
    // The type is loaded on first need. In a first run nothing usable is stored, so 1 (New) is
    // saved here; the next run's constructor finds 1 and saves 2 (Returning), which later runs
    // keep.
    if (m_userType == kUserTypeUndefined) {
        m_userType = _userTypeFromUserDefaults();
        if (m_userType == kUserTypeUndefined) setUserType(kUserTypeNew);
    }
    return m_userType;
}

void ActionTracker::setUserType(int userType) {
    // Compares with the cached value, not the stored one. The cache starts as undefined, so the
    // constructor's change to Returning passes this test and is written.
    if (userType == m_userType) return;
    m_userType = userType;
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setInteger(userType, kUserTypeDefaultsKey);
    defaults.synchronize();
}

int ActionTracker::_userTypeFromUserDefaults() const {
    auto stored = foundation::UserDefaults::standardUserDefaults().integerForKey(kUserTypeDefaultsKey);
    // A value outside the table (a damaged defaults file) counts as never stored.
    if (stored < 0 || stored >= static_cast<std::int64_t>(m_userTypes.size())) return kUserTypeUndefined;
    // The range test above comes before this narrowing, so just 0, 1 or 2 gets here, each a valid
    // index into m_userTypes.
    return static_cast<int>(stored);
}

std::string ActionTracker::eventNameByAddingUserType(const std::string& name) {
    return "[" + m_userTypes.at(static_cast<size_t>(userTypeIndex())) + "] " + name;
}

std::string ActionTracker::eventNameByAddingAll(const std::string& name) { return "[All] " + name; }

ActionTracker::Parameters ActionTracker::parametersByAddingUserType(const Parameters& parameters) {
    Parameters out = parameters;
    // Replaces any "User Type" entry the caller supplied; the caller's own dictionary is
    // unchanged.
    out["User Type"] = m_userTypes.at(static_cast<size_t>(userTypeIndex()));
    return out;
}

void ActionTracker::_didBecomeActive() { _logReentryEvent(); }

void ActionTracker::_logReentryEvent() {
    if (m_reentryEventName.empty()) return;
    std::string name = m_reentryEventName;
    Parameters parameters = m_reentryParameters;
    // Cleared before logging, so a second activation finds nothing to send. The event logged below
    // is no longer stored either and has to be ended by its name.
    m_reentryEventName.clear();
    m_reentryParameters.clear();
    m_reentryIncludeUser = false;
    // Re-sent under its plain name whatever the stored flag says.
    logEvent(name, parameters, Timed(true));
}

// --- share module --------------------------------------------------------------------------------

void SMActionTracker::track(const std::string& name) {
    if (name.empty()) return;
    outside::EventAnalytics::shared()->logEvent(name, {}, false);
}

}  // namespace services
