/*
 * Runs the application's life and keeps what is shared across it. ApplicationMain launches, runs
 * the main run loop and terminates; in between, state changes tell the delegate first and then
 * post the matching notification. Local notifications wait in m_scheduled, each with a run loop
 * timer that finds its entry again by id. The alert lists are filled and emptied by AlertView, and
 * the strong references in them keep alerts alive while shown or queued. terminate and reset both
 * release animations and alerts while the run loop still exists.
 */
#include "platform/ui/Application.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <thread>

#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/ChildProcesses.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that the opened
// program inherits the environment.
extern char** environ;

namespace ui {

using foundation::Date;
using foundation::Dictionary;
using foundation::Value;

const char* const LocalNotificationDefaultSoundName = "UILocalNotificationDefaultSoundName";
const char* const UIApplicationLaunchOptionsLocalNotificationKey = "UIApplicationLaunchOptionsLocalNotificationKey";
const char* const UIApplicationLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
const char* const LaunchOptionsDeviceSwitchKey = "TSLaunchOptionsDeviceSwitchKey";
const char* const ApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
const char* const ApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
const char* const ApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
const char* const ApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
const char* const ApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
const char* const ApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
const char* const ApplicationDidReceiveMemoryWarningNotification = "UIApplicationDidReceiveMemoryWarningNotification";
const char* const ApplicationDidReceiveDroppedFileNotification = "ApplicationDidReceiveDroppedFileNotification";
// Key of the file's absolute path in the info that openDroppedFile posts.
const char* const ApplicationDroppedFilePathKey = "path";

// --- LocalNotification ---

namespace {
// These names are the written form of a repeat interval: after a change, values written with the
// old name would read back as None.
const char* unitName(CalendarUnit u) {
    switch (u) {
        case CalendarUnit::Minute: return "minute";
        case CalendarUnit::Hour: return "hour";
        case CalendarUnit::Day: return "day";
        case CalendarUnit::Week: return "week";
        case CalendarUnit::Month: return "month";
        case CalendarUnit::Year: return "year";
        case CalendarUnit::None: break;
    }
    return "";
}

CalendarUnit unitFromName(const std::string& s) {
    // Searching through unitName keeps reading and writing in step. A new unit must be added to
    // this list as well as to the switch; text that matches none gives None.
    for (auto u : {CalendarUnit::Minute, CalendarUnit::Hour, CalendarUnit::Day, CalendarUnit::Week,
                   CalendarUnit::Month, CalendarUnit::Year})
        if (s == unitName(u)) return u;
    return CalendarUnit::None;
}

// The next fire date of a repeating notification: calendar arithmetic in local time for months
// and years, fixed lengths otherwise.
double nextFireDate(double date, CalendarUnit unit) {
    switch (unit) {
        case CalendarUnit::Minute: return date + 60;
        case CalendarUnit::Hour: return date + 3600;
        case CalendarUnit::Day: return date + 86400;
        case CalendarUnit::Week: return date + 7 * 86400;
        case CalendarUnit::Month:
        case CalendarUnit::Year: {
            // time_t carries whole seconds here, so the fraction is set aside and added back at
            // the end: 12.75 becomes 12 and 0.75.
            double whole = std::floor(date);
            std::time_t t = static_cast<std::time_t>(whole);
            std::tm tm{};
            localtime_r(&t, &tm);
            // mktime normalises fields that run over: December is month 11, and 12 becomes January
            // of the next year.
            if (unit == CalendarUnit::Month) tm.tm_mon += 1; else tm.tm_year += 1;
            // Lets mktime work out whether summer time applies on the new date. With the old
            // date's flag, a step across a clock change would land an hour off.
            tm.tm_isdst = -1;
            return static_cast<double>(std::mktime(&tm)) + (date - whole);
        }
        case CalendarUnit::None: break;
    }
    // Without a unit the date does not advance, so a caller that loops until the date has passed
    // must rule out None first, as deliver does.
    return date;
}
}  // namespace

// An unset fire date, an empty time zone or sound name and a repeat of None are left out; the
// other keys are written even when empty or zero. The repeat goes in by name, so the value does
// not depend on the enumerators' numbers.
Value LocalNotification::toValue() const {
    Dictionary d;
    if (fireDate) d["fireDate"] = Value(*fireDate);
    if (!timeZone.empty()) d["timeZone"] = timeZone;
    d["alertBody"] = alertBody;
    d["alertAction"] = alertAction;
    if (!soundName.empty()) d["soundName"] = soundName;
    d["applicationIconBadgeNumber"] = Value(static_cast<long long>(applicationIconBadgeNumber));
    d["userInfo"] = Value(userInfo);
    if (repeatInterval != CalendarUnit::None) d["repeatInterval"] = unitName(repeatInterval);
    return Value(std::move(d));
}

std::optional<LocalNotification> LocalNotification::fromValue(const Value& v) {
    // Only something other than a dictionary is refused as a whole; the fields are then read one
    // by one.
    if (!v.isDictionary()) return std::nullopt;
    LocalNotification n;
    // A fire date of another type stays unset, and a notification without one is due at once when
    // scheduled.
    if (v["fireDate"].isDate()) n.fireDate = v["fireDate"].asDate();
    n.timeZone = v["timeZone"].asString();
    n.alertBody = v["alertBody"].asString();
    n.alertAction = v["alertAction"].asString();
    n.soundName = v["soundName"].asString();
    n.applicationIconBadgeNumber = static_cast<long>(v["applicationIconBadgeNumber"].asInteger());
    if (v["userInfo"].isDictionary()) n.userInfo = v["userInfo"].asDictionary();
    n.repeatInterval = unitFromName(v["repeatInterval"].asString());
    return n;
}

// --- Application ---

Application& Application::sharedApplication() {
    // The main run loop's storage is made first so that it outlives the application: an alert
    // still held at exit asks its views' thread as it goes.
    static Application& app = []() -> Application& {
        foundation::RunLoop::main();
        static Application instance;
        return instance;
    }();
    return app;
}

bool Application::launch(const ApplicationDelegateFactory& factory, const Dictionary& launchOptions) {
    // An empty factory leaves a delegate set earlier in place. With no delegate at all, launching
    // stops before any state has changed.
    if (factory) m_delegate = factory();
    if (!m_delegate) {
        foundation::LogString("Application: no application delegate");
        return false;
    }
    // Set before the delegate runs, because deliver and terminate do nothing for the delegate
    // until it is true.
    m_launched = true;
    m_state = ApplicationState::Inactive;
    // The answer is only passed back: even after false the notification is posted, the screens
    // appear and the application becomes active.
    bool answer = m_delegate->didFinishLaunchingWithOptions(*this, launchOptions);
    foundation::NotificationCenter::defaultCenter().post(ApplicationDidFinishLaunchingNotification, this);
    // Screens whose views went into the window during launch appear now.
    for (auto& vc : ViewController::controllersInWindow()) {
        // A controller already appearing is passed over, so it is not told twice.
        if (!vc->isAppearing()) {
            vc->beginAppearanceTransition(true, false);
            vc->endAppearanceTransition();
        }
    }
    becomeActive();
    return answer;
}

void Application::resignActive() {
    if (m_state != ApplicationState::Active) return;
    // The state changes before the delegate and the observers are told, so they read the new one.
    // The guard above makes repeated calls silent.
    m_state = ApplicationState::Inactive;
    if (m_delegate) m_delegate->applicationWillResignActive(*this);
    foundation::NotificationCenter::defaultCenter().post(ApplicationWillResignActiveNotification, this);
}

// Leaves any state but Active. Coming back from the background goes through enterForeground, which
// first tells the delegate about that step.
void Application::becomeActive() {
    if (m_state == ApplicationState::Active) return;
    m_state = ApplicationState::Active;
    if (m_delegate) m_delegate->applicationDidBecomeActive(*this);
    foundation::NotificationCenter::defaultCenter().post(ApplicationDidBecomeActiveNotification, this);
}

void Application::enterBackground() {
    if (m_state == ApplicationState::Background) return;
    // From Active this passes through Inactive, so the delegate hears applicationWillResignActive
    // before applicationDidEnterBackground. When already inactive it does nothing.
    resignActive();
    m_state = ApplicationState::Background;
    if (m_delegate) m_delegate->applicationDidEnterBackground(*this);
    foundation::NotificationCenter::defaultCenter().post(ApplicationDidEnterBackgroundNotification, this);
}

void Application::enterForeground() {
    if (m_state != ApplicationState::Background) return;
    // The state is still Background while the delegate and the observers hear of this; it changes
    // only afterwards, on the way to Active.
    if (m_delegate) m_delegate->applicationWillEnterForeground(*this);
    foundation::NotificationCenter::defaultCenter().post(ApplicationWillEnterForegroundNotification, this);
    m_state = ApplicationState::Inactive;
    becomeActive();
}

void Application::terminate() {
    // Makes a second call, or one without a launch, do nothing.
    if (!m_launched) return;
    if (m_delegate) m_delegate->applicationWillTerminate(*this);
    foundation::NotificationCenter::defaultCenter().post(ApplicationWillTerminateNotification, this);
    m_launched = false;
    // No background job outlives the application's objects.
    foundation::BackgroundWork::shared().shutdown();
    // Nor does an animation: a completion holding a screen would otherwise be released at exit,
    // after the run loop its views ask about.
    Animator::discardAll();
    // Alerts still on screen go while the run loop exists, for the same reason.
    auto alerts = std::move(m_alerts);
    // The list was moved to a local first, so anything that runs as the alerts are destroyed finds
    // the application's own list empty. Clearing the local releases them here, not at the end of
    // the method.
    m_alerts.clear();
    alerts.clear();
    auto queued = std::move(m_queuedAlerts);
    m_queuedAlerts.clear();
    queued.clear();
    m_leavingAlert.reset();
}

void Application::receiveMemoryWarning() {
    if (m_delegate) m_delegate->applicationDidReceiveMemoryWarning(*this);
    foundation::NotificationCenter::defaultCenter().post(ApplicationDidReceiveMemoryWarningNotification, this);
    // The controllers come last, after the delegate and the observers.
    for (auto& vc : ViewController::allLoadedControllers()) vc->didReceiveMemoryWarning();
}

void Application::openDroppedFile(const std::string& path) {
    if (path.empty()) return;
    std::error_code ec;
    // A relative path is resolved against the current directory, and lexically_normal below tidies
    // the text without reading the disk: from /music, "./takes/../a.wav" becomes "/music/a.wav".
    // Whether the file exists is left to the observers.
    auto absolute = std::filesystem::absolute(path, ec);
    if (ec) return;
    foundation::Dictionary info;
    info[ApplicationDroppedFilePathKey] = foundation::Value(absolute.lexically_normal().string());
    foundation::NotificationCenter::defaultCenter().post(ApplicationDidReceiveDroppedFileNotification, this,
                                                         std::move(info));
}

std::shared_ptr<Window> Application::keyWindow() const {
    // The window class's own answer comes first; the one remembered here is used when it has none.
    if (auto w = Window::keyWindow()) return w;
    return m_keyWindow.lock();
}

void Application::setKeyWindow(const std::shared_ptr<Window>& window) {
    // Null clears the key window but leaves the list of windows alone. A window joins that list
    // the first time it becomes key, and only once.
    m_keyWindow = window;
    if (!window) return;
    auto known = std::find_if(m_windows.begin(), m_windows.end(),
                              [&](const std::weak_ptr<Window>& w) { return w.lock() == window; });
    if (known == m_windows.end()) m_windows.push_back(window);
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
    // The list holds weak references, so windows that have gone are left out here.
    std::vector<std::shared_ptr<Window>> out;
    for (auto& w : m_windows)
        if (auto s = w.lock()) out.push_back(s);
    return out;
}

unsigned Application::supportedInterfaceOrientationsForWindow(Window* window) {
    // The delegate may answer with no mask, in which case the kind of device decides.
    if (m_delegate)
        if (auto mask = m_delegate->supportedInterfaceOrientationsForWindow(*this, window)) return *mask;
    return Device::currentDevice().userInterfaceIdiom() == UserInterfaceIdiom::Pad
               ? InterfaceOrientationMask::All
               : InterfaceOrientationMask::AllButUpsideDown;
}

// --- URLs ---

bool Application::canOpenURL(const foundation::URL& url) const {
    std::string scheme = url.scheme();
    // openURL asks this too, so no other scheme gets as far as the opener program.
    return scheme == "http" || scheme == "https" || scheme == "file";
}

bool Application::openURL(const foundation::URL& url) {
    if (!canOpenURL(url)) {
        foundation::LogString("Application: cannot open URL " + url.absoluteString());
        return false;
    }
    // With no opener program set, nothing is started and the URL is only recorded as opened.
    if (!m_openerProgram.empty()) {
        // The URL is one argument of an exec: nothing in it reaches a shell.
        std::string program = m_openerProgram;
        // argv takes pointers to writable characters, so both strings are copied to locals that
        // outlive the call.
        std::string arg = url.absoluteString();
        char* argv[] = {program.data(), arg.data(), nullptr};
        pid_t pid = 0;
        int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
        // posix_spawnp returns the error number itself. Zero means the program was started, not
        // that it managed to open the URL.
        if (rc != 0) {
            foundation::LogString("Application: cannot start " + program + " to open " + arg);
            return false;
        }
        // A child that nobody waits for would remain as a zombie after it exits.
        foundation::reapChildWhenItExits(pid);
    }
    m_openedURLs.push_back(url);
    return true;
}

// --- status bar ---

void Application::setStatusBarHidden(bool hidden, StatusBarAnimation animation) {
    m_statusBarHidden = hidden;
    m_statusBarAnimation = animation;
}

Rect Application::statusBarFrame() const {
    // A hidden bar takes no room: the frame is empty, not merely off screen.
    if (m_statusBarHidden) return Rect{};
    return Rect{0, 0, Screen::mainScreen().bounds().width(), 20};
}

// --- local notifications ---

Date Application::currentDate() {
    auto& clock = foundation::RunLoop::main().clock();
    // Time is read from the run loop's clock, tied once to the real date, so dates follow a clock
    // that is moved by hand. Anchored at clock 5 and date 1000, a clock of 12.5 gives 1007.5.
    // Another clock object brings a new anchor.
    if (m_anchorClock != &clock) {
        m_anchorClock = &clock;
        m_anchorClockTime = clock.now();
        m_anchorDate = Date::now().secondsSince1970;
    }
    return Date{m_anchorDate + (clock.now() - m_anchorClockTime)};
}

void Application::arm(std::uint64_t id, Scheduled& s) {
    double now = currentDate().secondsSince1970;
    double due = s.notification.fireDate ? s.notification.fireDate->secondsSince1970 : now;
    // A date already past, or none at all, gives a delay of zero: at 100, one due at 130 waits 30
    // and one due at 90 waits 0.
    double delay = std::max(0.0, due - now);
    // The timer carries the id and not a reference to the entry, which may have been erased or
    // moved by the time it fires.
    s.timer = foundation::RunLoop::main().after(delay, [this, id] { deliver(id); });
}

void Application::scheduleLocalNotification(const LocalNotification& notification) {
    std::uint64_t id = m_nextId++;
    // Stored before it is armed, because arm writes the timer into the stored entry.
    m_scheduled.emplace_back(id, Scheduled{notification, nullptr});
    arm(id, m_scheduled.back().second);
}

void Application::presentLocalNotificationNow(const LocalNotification& notification) {
    LocalNotification now = notification;
    // Without a fire date arm uses a delay of zero, so it reaches the delegate through the run
    // loop like the others; without a repeat it is delivered once.
    now.fireDate.reset();
    now.repeatInterval = CalendarUnit::None;
    scheduleLocalNotification(now);
}

void Application::deliver(std::uint64_t id) {
    auto it = std::find_if(m_scheduled.begin(), m_scheduled.end(), [&](auto& p) { return p.first == id; });
    // Cancelled in the meantime: there is nothing left to deliver.
    if (it == m_scheduled.end()) return;
    // Copied before the entry is moved on or erased, so the delegate sees the date that has just
    // fired and not the next one.
    LocalNotification fired = it->second.notification;
    if (fired.repeatInterval != CalendarUnit::None && fired.fireDate) {
        // Repeats missed while the loop was not running are skipped, not delivered in a burst: a
        // minute repeat set for 1000 and handled at 1130 steps through 1060 and 1120 to 1180.
        double next = fired.fireDate->secondsSince1970;
        double now = currentDate().secondsSince1970;
        while (next <= now) next = nextFireDate(next, fired.repeatInterval);
        it->second.notification.fireDate = Date{next};
        arm(id, it->second);
    } else {
        m_scheduled.erase(it);
    }
    // Comes last because the delegate may schedule or cancel notifications, which changes
    // m_scheduled and could leave the iterator dangling.
    if (m_launched && m_delegate) m_delegate->didReceiveLocalNotification(*this, fired);
}

// Takes out every entry equal to the given one, duplicates included. The comparison is with the
// entry as it stands, and a repeat's fire date has moved on with each delivery.
void Application::cancelLocalNotification(const LocalNotification& notification) {
    for (auto it = m_scheduled.begin(); it != m_scheduled.end();) {
        if (it->second.notification == notification) {
            if (it->second.timer) it->second.timer->invalidate();
            it = m_scheduled.erase(it);
        } else {
            ++it;
        }
    }
}

void Application::cancelAllLocalNotifications() {
    for (auto& [id, s] : m_scheduled)
        if (s.timer) s.timer->invalidate();
    m_scheduled.clear();
}

std::vector<LocalNotification> Application::scheduledLocalNotifications() const {
    std::vector<LocalNotification> out;
    for (auto& [id, s] : m_scheduled) out.push_back(s.notification);
    return out;
}

// --- remote notifications ---

void Application::registerForRemoteNotificationTypes(unsigned types) {
    m_remoteTypes = types;
    if (!m_registrar) {
        // Posted and not called directly, so the delegate hears of the failure only after this
        // method has returned.
        foundation::RunLoop::main().post([this] {
            if (m_delegate)
                m_delegate->didFailToRegisterForRemoteNotificationsWithError(
                    *this, foundation::Error{"remote notifications are not available", 3010});
        });
        return;
    }
    // A weak reference, so that a registration still under way does not keep the delegate alive.
    auto delegate = std::weak_ptr<ApplicationDelegate>(m_delegate);
    m_registrar(types, [this, delegate](foundation::Result<foundation::Data> token) {
        foundation::postToMainIfAlive(delegate, [this, token = std::move(token)](const std::shared_ptr<ApplicationDelegate>& d) {
            // An answer that arrives after the delegate was replaced is dropped.
            if (d != m_delegate) return;
            if (token.ok())
                d->didRegisterForRemoteNotificationsWithDeviceToken(*this, token.value());
            else
                d->didFailToRegisterForRemoteNotificationsWithError(*this, token.error());
        });
    });
}

void Application::receiveRemoteNotification(const Dictionary& payload) {
    if (m_delegate) m_delegate->didReceiveRemoteNotification(*this, payload);
}

// --- alerts ---

void Application::alertDidShow(const std::shared_ptr<AlertView>& alert) {
    // Showing twice adds no second entry. The order of the list is the order of showing, which
    // attachShownAlerts relies on for stacking.
    if (std::find(m_alerts.begin(), m_alerts.end(), alert) == m_alerts.end()) m_alerts.push_back(alert);
}

void Application::alertDidHide(const AlertView* alert) {
    // This may drop the last reference to the alert, so a caller that is the alert itself must
    // hold one of its own.
    std::erase_if(m_alerts, [&](const std::shared_ptr<AlertView>& a) { return a.get() == alert; });
}

void Application::unqueueAlert(const AlertView* alert) {
    std::erase_if(m_queuedAlerts, [&](const std::shared_ptr<AlertView>& a) { return a.get() == alert; });
}

std::shared_ptr<AlertView> Application::takeQueuedAlert() {
    if (m_queuedAlerts.empty()) return nullptr;
    // The oldest comes first. The copy keeps the alert alive when its entry is erased.
    auto next = m_queuedAlerts.front();
    m_queuedAlerts.erase(m_queuedAlerts.begin());
    return next;
}

void Application::setAlertLeaving(const std::shared_ptr<AlertView>& alert, const AlertView* leaving) {
    // With an alert it is remembered as leaving; with null the record is cleared only if it is
    // still that of `leaving`, so an older fade that ends late cannot wipe out a newer one.
    if (alert) m_leavingAlert = alert;
    else if (m_leavingAlert.lock().get() == leaving) m_leavingAlert.reset();
}

// Brings the object back to its state before launch. Unlike terminate it tells neither the
// delegate nor the observers, and it also forgets the scheduled notifications, windows and opened
// URLs.
void Application::reset() {
    cancelAllLocalNotifications();
    // A running fade may hold an alert; both go now, while the run loop they ask about exists.
    Animator::discardAll();
    auto alerts = std::move(m_alerts);
    m_alerts.clear();
    alerts.clear();
    auto queued = std::move(m_queuedAlerts);
    m_queuedAlerts.clear();
    queued.clear();
    m_leavingAlert.reset();
    m_delegate.reset();
    m_state = ApplicationState::Inactive;
    m_launched = false;
    m_keyWindow.reset();
    m_windows.clear();
    m_openedURLs.clear();
    // The usual Linux desktop command for opening a URL in the user's preferred program.
    m_openerProgram = "xdg-open";
    m_statusBarHidden = false;
    m_statusBarAnimation = StatusBarAnimation::None;
    m_badge = 0;
    m_registrar = nullptr;
    m_remoteTypes = 0;
    // Makes the next currentDate take a new anchor, even if the clock is the same object.
    m_anchorClock = nullptr;
}

int ApplicationMain(int, char**, const ApplicationDelegateFactory& factory) {
    auto& app = Application::sharedApplication();
    // A missing delegate or the delegate's own false answer ends the program with 1 before the
    // loop runs.
    if (!app.launch(factory)) return 1;
    foundation::RunLoop::main().run();
    app.terminate();
    return 0;
}

}  // namespace ui
