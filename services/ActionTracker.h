#pragma once
// The one place through which user actions reach the two analytics services. Every call fans an
// event out to the event service and the hit service; on request the name is decorated with the
// user's type ("[All] Event" to both, "[New] Event" / "[Returning] Event" to the event service) so
// the dashboards can split every event by user type.
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

namespace services {

class ActionTracker {
public:
    // Flags of the logEvent family; distinct types because "timed" and "include user type" are
    // both booleans in the same argument position.
    struct Timed {
        explicit Timed(bool v) : value(v) {}
        bool value;
    };
    struct IncludeUserType {
        explicit IncludeUserType(bool v) : value(v) {}
        bool value;
    };

    using Parameters = foundation::Dictionary;

    // --- class interface -----------------------------------------------------------------------
    static void startSessionWithFlurryKey(const std::string& flurryKey, const std::string& googleKey,
                                          const foundation::Dictionary& launchOptions);
    static void track(const std::string& name);

    // The core rule; the overloads below fill in the missing arguments.
    static void logEvent(const std::string& name, const Parameters& parameters, bool timed, bool includeUserType);
    static void logEvent(const std::string& name);
    static void logEvent(const std::string& name, IncludeUserType includeUserType);
    static void logEvent(const std::string& name, const Parameters& parameters);
    static void logEvent(const std::string& name, const Parameters& parameters, IncludeUserType includeUserType);
    static void logEvent(const std::string& name, Timed timed);
    static void logEvent(const std::string& name, Timed timed, IncludeUserType includeUserType);
    static void logEvent(const std::string& name, const Parameters& parameters, Timed timed);

    static void endTimedEvent(const std::string& name, const Parameters& parameters, bool includeUserType);
    static void endTimedEvent(const std::string& name, const Parameters& parameters);

    static void logTimedReentryEvent(const std::string& name, const Parameters& parameters, bool includeUserType);
    static void logTimedReentryEvent(const std::string& name, const Parameters& parameters);
    static void endTimedReentryEvent();
    static void endTimedReentryEvent(const std::string& name, const Parameters& parameters, bool includeUserType);
    static void endTimedReentryEvent(const std::string& name, const Parameters& parameters);

    static Parameters appTerminatedParamtersIncludingUserType(bool includeUserType);
    // The current user-type name ("New", "Returning").
    static std::string userType();

    static std::shared_ptr<ActionTracker> sharedTracker();
    // Drops the shared instance, as at the end of the process; the next sharedTracker() makes a
    // new one (a "restart" in tests).
    static void releaseSharedTracker();

    // --- instance interface ----------------------------------------------------------------------
    ActionTracker();
    ~ActionTracker();
    ActionTracker(const ActionTracker&) = delete;
    ActionTracker& operator=(const ActionTracker&) = delete;

    // The user type as an index into userTypes(); the read turns an unknown type into "New".
    int userTypeIndex();
    void setUserType(int userType);

    std::string eventNameByAddingUserType(const std::string& name);
    static std::string eventNameByAddingAll(const std::string& name);
    Parameters parametersByAddingUserType(const Parameters& parameters);

    const std::string& reentryEventName() const { return m_reentryEventName; }
    void setReentryEventName(const std::string& name) { m_reentryEventName = name; }
    const Parameters& reentryParameters() const { return m_reentryParameters; }
    void setReentryParameters(const Parameters& parameters) { m_reentryParameters = parameters; }
    bool reentryIncludeUser() const { return m_reentryIncludeUser; }
    void setReentryIncludeUser(bool include) { m_reentryIncludeUser = include; }
    const std::vector<std::string>& userTypes() const { return m_userTypes; }

    // User-defaults key of the stored type.
    static constexpr const char* kUserTypeDefaultsKey = "_AT_UserDefaults_UserType";
    enum : int { kUserTypeUndefined = 0, kUserTypeNew = 1, kUserTypeReturning = 2 };

private:
    int _userTypeFromUserDefaults() const;
    void _didBecomeActive();
    void _logReentryEvent();

    bool m_reentryIncludeUser = false;
    int m_userType = kUserTypeUndefined;
    std::string m_reentryEventName;  // empty when no re-entry event is stored
    Parameters m_reentryParameters;
    std::vector<std::string> m_userTypes;
    foundation::Observation m_didBecomeActive;
};

// The share-and-help module's tracker: plain events to the event service only.
class SMActionTracker {
public:
    static void track(const std::string& name);
};

}  // namespace services
