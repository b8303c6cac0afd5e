/*
 * Counts launches per app version and asks the user for a rating once enough days and uses have
 * passed. appLaunched updates the stored counters first, then tests the conditions and may show
 * the alert. The button chosen there is stored in the same user defaults, which the next test of
 * the conditions reads. The alert is held while on screen and dropped after the click, so there is
 * one at a time.
 */
#include "platform/outside/RatePrompt.h"

#include <mutex>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/outside/Settings.h"
#include "platform/ui/Application.h"

namespace outside {

namespace {

std::mutex g_mutex;
std::shared_ptr<RatePrompt> g_prompt;
constexpr double kSecondsPerDay = 86400;

std::string appName() {
    auto info = foundation::Bundle::mainBundle().infoDictionary();
    std::string name = info["CFBundleDisplayName"].asString();
    return name.empty() ? info["CFBundleName"].asString("Tonesmith") : name;
}

// Uses the application's date, so stored times and later comparisons share one clock.
double now() { return ui::Application::sharedApplication().currentDate().secondsSince1970; }

}  // namespace

std::shared_ptr<RatePrompt> RatePrompt::shared() {
    std::lock_guard lock(g_mutex);
    if (!g_prompt) g_prompt = std::make_shared<LocalRatePrompt>();
    return g_prompt;
}

void RatePrompt::setShared(std::shared_ptr<RatePrompt> prompt) {
    std::lock_guard lock(g_mutex);
    g_prompt = std::move(prompt);
}

void LocalRatePrompt::appLaunched(bool canPromptForRating) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    std::string version = foundation::Bundle::mainBundle().version();
    // A version change also clears an earlier refusal or rating, so the user can be asked again.
    // This launch counts as use 1.
    if (defaults.stringForKey(kTrackedVersion) != version) {
        // A new version (or the first run): count from here.
        defaults.setString(version, kTrackedVersion);
        defaults.setDouble(now(), kFirstUseDate);
        defaults.setInteger(1, kUseCount);
        defaults.setBool(false, kRatedCurrentVersion);
        defaults.setBool(false, kDeclinedToRate);
        defaults.setDouble(0, kReminderRequestDate);
    } else {
        // Zero stands for "no date stored". Left as it is, it would make the app look decades old
        // and pass the days test at once.
        if (defaults.doubleForKey(kFirstUseDate) == 0) defaults.setDouble(now(), kFirstUseDate);
        defaults.setInteger(defaults.integerForKey(kUseCount) + 1, kUseCount);
    }
    defaults.synchronize();

    if (canPromptForRating && ratingConditionsHaveBeenMet()) showPrompt();
}

bool LocalRatePrompt::ratingConditionsHaveBeenMet() const {
    if (m_alert) return false;  // already on screen
    // A build that names no store page has nowhere to send a rating: asking would be a trap.
    if (storePageURL().empty()) return false;
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    double t = now();
    // Days are elapsed seconds, not calendar days: a setting of 3 needs 259200 seconds since first
    // use. The use count must be reached as well.
    if (t - defaults.doubleForKey(kFirstUseDate) < m_daysUntilPrompt * kSecondsPerDay) return false;
    if (defaults.integerForKey(kUseCount) < m_usesUntilPrompt) return false;
    if (defaults.boolForKey(kDeclinedToRate) || defaults.boolForKey(kRatedCurrentVersion)) return false;
    double reminder = defaults.doubleForKey(kReminderRequestDate);
    // Zero means no reminder was asked for. Otherwise the prompt stays away until
    // kDaysBeforeReminding days have passed since that click.
    if (reminder > 0 && t - reminder < kDaysBeforeReminding * kSecondsPerDay) return false;
    return true;
}

std::string LocalRatePrompt::storePageURL() const {
    std::string page = Settings::shared().stringForKey(settings::kStorePage);
    if (page.empty()) return {};
    auto at = page.find("%@");
    // The id is digits only (its settings form); anything else is escaped so it cannot change the address.
    std::string id = foundation::URL::percentEncode(m_appID);
    // With id 123, "app/%@/rate" becomes "app/123/rate", and a page without the placeholder gets
    // the id at its end.
    if (at == std::string::npos) return page + id;
    return page.replace(at, 2, id);
}

void LocalRatePrompt::showPrompt() {
    const std::string name = appName();
    // The alert gets only a weak pointer back, as this object already holds the alert.
    // weak_from_this needs the prompt to be owned by a shared_ptr, as shared() makes it.
    m_alert = std::make_shared<ui::AlertView>(
        "Rate " + name,
        "If you enjoy using " + name +
            ", would you mind taking a moment to rate it? It won't take more than a minute. Thanks for your support!",
        weak_from_this(), "No, Thanks", std::vector<std::string>{"Rate " + name, "Remind me later"});
    // A blind Return neither declines for good nor leaves the application.
    m_alert->setPreferredButtonIndex(2);
    m_alert->show();
}

void LocalRatePrompt::clickedButtonAtIndex(ui::AlertView&, int buttonIndex) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // Button 0 is "No, Thanks", and the others follow in the order of the list in showPrompt;
    // changing that order means changing these cases and the preferred index.
    switch (buttonIndex) {
    case 0:
        defaults.setBool(true, kDeclinedToRate);
        break;
    case 1: {
        // Stored before the page opens, so choosing to rate counts as rated whether or not the
        // address can be opened.
        defaults.setBool(true, kRatedCurrentVersion);
        // No store sheet exists inside the app on this platform: both ways open the page outside.
        if (auto url = foundation::URL::fromString(storePageURL())) ui::Application::sharedApplication().openURL(*url);
        break;
    }
    case 2:
        defaults.setDouble(now(), kReminderRequestDate);
        break;
    default:
        break;
    }
    defaults.synchronize();
    // Lets ratingConditionsHaveBeenMet get past its first test again.
    m_alert.reset();
}

}  // namespace outside
