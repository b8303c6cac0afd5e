/*
 * Builds the two reminders from numbered string-table entries and hands them to the application
 * for delivery. Scheduling draws which message comes first, and each notification carries an event
 * name in its payload under kEventKey. On a launch from a reminder, logReengageEventFromUserInfo
 * reads that name back and reports it through ActionTracker. The random source is the only state
 * kept here.
 */
#include "services/LocalPushManager.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/StringFormat.h"
#include "platform/ui/Application.h"
#include "services/ActionTracker.h"

namespace services {

namespace {

// With a fair source, 16 redraws all repeat the first value about once in 65536 times, so the
// fallback mostly serves a source that returns a constant.
constexpr int kMaxRedraws = 16;

LocalPushManager::RandomSource& randomSource() {
    static LocalPushManager::RandomSource source = [](unsigned bound) { return arc4random_uniform(bound); };
    return source;
}

// The device's default time zone: TZ, else the zone /etc/localtime points into, else UTC.
std::string defaultTimeZoneName() {
    // An empty TZ counts as unset. The leading colon that POSIX allows is dropped, so
    // ":Europe/Paris" gives "Europe/Paris".
    if (const char* tz = std::getenv("TZ"); tz && *tz) return *tz == ':' ? std::string(tz + 1) : std::string(tz);
    std::error_code ec;
    // The error_code form does not throw when the path is missing or is no symbolic link; those
    // cases fall through to UTC.
    auto target = std::filesystem::read_symlink("/etc/localtime", ec).string();
    if (!ec) {
        auto pos = target.find("zoneinfo/");
        // 9 is the length of "zoneinfo/": "/usr/share/zoneinfo/Europe/Paris" yields
        // "Europe/Paris".
        if (pos != std::string::npos) return target.substr(pos + 9);
    }
    return "UTC";
}

}  // namespace

void LocalPushManager::setRandomSource(RandomSource source) {
    // An empty function restores the default, since calling an empty std::function would throw.
    randomSource() = source ? std::move(source) : [](unsigned bound) { return arc4random_uniform(bound); };
}

std::string LocalPushManager::formatBody(const std::string& format, const std::string& argument) {
    return foundation::stringWithFormat(format, {argument});
}

void LocalPushManager::scheduleLocalPushesWithStringToAdd(const std::string& stringToAdd) {
    auto& random = randomSource();
    const int first = static_cast<int>(random(2));
    int second = first;
    // A source that keeps repeating itself must not hold the caller up: after a few draws the
    // other message is taken.
    for (int draws = 0; second == first && draws < kMaxRedraws; ++draws) second = static_cast<int>(random(2));
    // The values are 0 and 1, so 1 - first is the other one. A source that always returns 0 ends
    // with first = 0 and second = 1: message 1 after two days, message 2 after nine.
    if (second == first) second = 1 - first;
    scheduleLocalPushWithID(first, stringToAdd, kFirstDelay);
    scheduleLocalPushWithID(second, stringToAdd, kSecondDelay);
}

void LocalPushManager::scheduleLocalPushWithID(int messageID, const std::string& stringToAdd, double delay) {
    // The table counts from 1, so messageID 0 reads LP_Body_1, LP_Action_1 and LP_Flurry_1.
    const std::string number = std::to_string(messageID + 1);
    auto& application = ui::Application::sharedApplication();

    ui::LocalNotification notification;
    // Counted from the application's own clock, so the delay follows whatever time currentDate()
    // reports.
    notification.fireDate = foundation::Date{application.currentDate().secondsSince1970 + delay};
    notification.timeZone = defaultTimeZoneName();
    notification.alertBody = formatBody(foundation::NSLocalizedString("LP_Body_" + number), stringToAdd);
    notification.alertAction = foundation::NSLocalizedString("LP_Action_" + number);
    notification.applicationIconBadgeNumber = 1;
    notification.soundName = ui::LocalNotificationDefaultSoundName;
    notification.userInfo = {{kEventKey, foundation::NSLocalizedString("LP_Flurry_" + number)}};
    application.scheduleLocalNotification(notification);
}

std::optional<std::string> LocalPushManager::flurryEventFromUserInfo(const foundation::Dictionary& userInfo) {
    auto it = userInfo.find(kEventKey);
    // A missing entry and one that is not a string are treated alike, so a foreign payload gives
    // no name instead of a failed conversion.
    if (it == userInfo.end() || !it->second.isString()) return std::nullopt;
    return it->second.asString();
}

void LocalPushManager::logReengageEventFromUserInfo(const foundation::Dictionary& userInfo) {
    ActionTracker::logEvent("Local push reengage", {{"Message", flurryEventFromUserInfo(userInfo).value_or("")}},
                            ActionTracker::IncludeUserType(true));
}

}  // namespace services
