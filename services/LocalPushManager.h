#pragma once
// Device-local reminders that invite the user back: two notifications, two and nine days after
// scheduling, whose texts come from the string table and whose payload names the analytics
// event reported when the application is launched from one of them.
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace services {

class LocalPushManager {
public:
    static constexpr double kFirstDelay = 172800;   // 2 days
    static constexpr double kSecondDelay = 777600;  // 9 days
    static constexpr const char* kEventKey = "flurry_event";

    // Schedules messages 1 and 2 in random order, after kFirstDelay and kSecondDelay.
    static void scheduleLocalPushesWithStringToAdd(const std::string& stringToAdd);
    // Schedules message number messageID + 1 (messageID 0 or 1) after `delay` seconds.
    static void scheduleLocalPushWithID(int messageID, const std::string& stringToAdd, double delay);
    // The event name a notification carries, if any.
    static std::optional<std::string> flurryEventFromUserInfo(const foundation::Dictionary& userInfo);

    // The launch report for a launch from a notification: "Local push reengage" with its event
    // name as "Message" (empty when the payload names none), decorated with the user type.
    static void logReengageEventFromUserInfo(const foundation::Dictionary& userInfo);

    // Fills the body format's "%@" (or "%1$@") with `argument`, as localised texts are formatted.
    static std::string formatBody(const std::string& format, const std::string& argument);

    // The uniform random source, bound exclusive (tests replace it).
    using RandomSource = std::function<unsigned(unsigned bound)>;
    static void setRandomSource(RandomSource source);
};

}  // namespace services
