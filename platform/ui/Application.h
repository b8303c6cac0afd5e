#pragma once
// The application object: the delegate's events, the key window, URL opening, the status bar, local
// and remote notifications, and the visible alerts.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Geometry.h"

namespace foundation { class Timer; }

namespace ui {

class Window;
class AlertView;
class Application;

enum class InterfaceOrientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 4, LandscapeRight = 3 };

// Masks are bit sets of (1 << orientation).
namespace InterfaceOrientationMask {
constexpr unsigned Portrait = 1u << 1;
constexpr unsigned LandscapeLeft = 1u << 4;
constexpr unsigned LandscapeRight = 1u << 3;
constexpr unsigned PortraitUpsideDown = 1u << 2;
constexpr unsigned Landscape = LandscapeLeft | LandscapeRight;
constexpr unsigned All = Portrait | Landscape | PortraitUpsideDown;   // 30
constexpr unsigned AllButUpsideDown = Portrait | Landscape;          // 26
}  // namespace InterfaceOrientationMask

enum class StatusBarAnimation { None, Fade, Slide };
enum class ApplicationState { Active, Inactive, Background };

// Remote notification types (a mask).
namespace RemoteNotificationType {
constexpr unsigned None = 0;
constexpr unsigned Badge = 1u << 0;
constexpr unsigned Sound = 1u << 1;
constexpr unsigned Alert = 1u << 2;
}  // namespace RemoteNotificationType

enum class CalendarUnit { None, Minute, Hour, Day, Week, Month, Year };

// A device-local notification. fireDate is wall-clock time (seconds since 1970); the application
// maps it onto the run loop's clock, so a manual clock moves it too.
struct LocalNotification {
    std::optional<foundation::Date> fireDate;
    std::string timeZone;       // empty: the fire date is absolute
    std::string alertBody;
    std::string alertAction;
    std::string soundName;
    long applicationIconBadgeNumber = 0;
    foundation::Dictionary userInfo;
    CalendarUnit repeatInterval = CalendarUnit::None;

    // The launch-options form of a notification and back.
    foundation::Value toValue() const;
    static std::optional<LocalNotification> fromValue(const foundation::Value& value);
    bool operator==(const LocalNotification&) const = default;
};

// The sound name that asks for the system's default notification sound.
extern const char* const LocalNotificationDefaultSoundName;

// Launch-options key under which a local notification that launched the application is passed
// (its value is LocalNotification::toValue()).
extern const char* const UIApplicationLaunchOptionsLocalNotificationKey;
extern const char* const UIApplicationLaunchOptionsURLKey;
// True when the run only moves the same session to another device (F2): not a launch to count.
extern const char* const LaunchOptionsDeviceSwitchKey;

// Notification centre names posted by the application.
extern const char* const ApplicationDidFinishLaunchingNotification;
extern const char* const ApplicationDidBecomeActiveNotification;
extern const char* const ApplicationWillResignActiveNotification;
extern const char* const ApplicationDidEnterBackgroundNotification;
extern const char* const ApplicationWillEnterForegroundNotification;
extern const char* const ApplicationWillTerminateNotification;
extern const char* const ApplicationDidReceiveMemoryWarningNotification;
// A file dropped on the application's window; userInfo "path" holds its absolute path.
extern const char* const ApplicationDidReceiveDroppedFileNotification;
extern const char* const ApplicationDroppedFilePathKey;

// The application's delegate. Every event is optional: the defaults do nothing.
class ApplicationDelegate : public foundation::Object {
public:
    TS_CLASS_NAME(ApplicationDelegate)

    virtual bool didFinishLaunchingWithOptions(Application&, const foundation::Dictionary& /*launchOptions*/) { return true; }
    virtual void applicationDidBecomeActive(Application&) {}
    virtual void applicationWillResignActive(Application&) {}
    virtual void applicationDidEnterBackground(Application&) {}
    virtual void applicationWillEnterForeground(Application&) {}
    virtual void applicationWillTerminate(Application&) {}
    virtual void applicationDidReceiveMemoryWarning(Application&) {}
    virtual void didRegisterForRemoteNotificationsWithDeviceToken(Application&, const foundation::Data& /*token*/) {}
    virtual void didFailToRegisterForRemoteNotificationsWithError(Application&, const foundation::Error&) {}
    virtual void didReceiveRemoteNotification(Application&, const foundation::Dictionary& /*payload*/) {}
    virtual void didReceiveLocalNotification(Application&, const LocalNotification&) {}
    virtual bool openURL(Application&, const foundation::URL&, const std::string& /*sourceApplication*/,
                         const foundation::Value& /*annotation*/) {
        return false;
    }
    // nullopt: the application's own default answers.
    virtual std::optional<unsigned> supportedInterfaceOrientationsForWindow(Application&, Window*) { return std::nullopt; }
};

using ApplicationDelegateFactory = std::function<std::shared_ptr<ApplicationDelegate>()>;

class Application {
public:
    static Application& sharedApplication();

    std::shared_ptr<ApplicationDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { m_delegate = std::move(delegate); }
    ApplicationState applicationState() const { return m_state; }
    bool isLaunched() const { return m_launched; }

    // --- the process's life, driven by the hosts ---
    // Creates the delegate from the factory, sends didFinishLaunchingWithOptions, then becomes
    // active. Returns the delegate's answer.
    bool launch(const ApplicationDelegateFactory& factory, const foundation::Dictionary& launchOptions = {});
    void resignActive();
    void becomeActive();
    void enterBackground();
    void enterForeground();
    void terminate();
    // Tells the delegate and every view controller on screen.
    void receiveMemoryWarning();
    // A file dropped on the window: posts ApplicationDidReceiveDroppedFileNotification for
    // whichever screen can use it (nobody answers: nothing happens). A relative path is taken from
    // the working folder.
    void openDroppedFile(const std::string& path);

    // --- windows ---
    // The window last made key (through Window::makeKeyAndVisible or setKeyWindow).
    std::shared_ptr<Window> keyWindow() const;
    void setKeyWindow(const std::shared_ptr<Window>& window);
    std::vector<std::shared_ptr<Window>> windows() const;
    // What the window may rotate to: the delegate's answer, else all but upside down on a phone
    // and all on a pad.
    unsigned supportedInterfaceOrientationsForWindow(Window* window);

    // --- URLs ---
    // Opens http(s) and file URLs with the desktop's opener (an argv exec, never a shell) and
    // records them. False for other schemes or when the opener cannot be started.
    bool openURL(const foundation::URL& url);
    bool canOpenURL(const foundation::URL& url) const;
    const std::vector<foundation::URL>& openedURLs() const { return m_openedURLs; }
    // The program run for openURL ("xdg-open"); empty records the URL without opening anything
    // (headless runs, tests).
    void setURLOpenerProgram(std::string program) { m_openerProgram = std::move(program); }
    const std::string& urlOpenerProgram() const { return m_openerProgram; }

    // --- status bar ---
    void setStatusBarHidden(bool hidden, StatusBarAnimation animation = StatusBarAnimation::None);
    bool isStatusBarHidden() const { return m_statusBarHidden; }
    StatusBarAnimation lastStatusBarAnimation() const { return m_statusBarAnimation; }
    Rect statusBarFrame() const;

    long applicationIconBadgeNumber() const { return m_badge; }
    void setApplicationIconBadgeNumber(long n) { m_badge = n; }

    // --- local notifications ---
    void scheduleLocalNotification(const LocalNotification& notification);
    void presentLocalNotificationNow(const LocalNotification& notification);
    void cancelLocalNotification(const LocalNotification& notification);
    void cancelAllLocalNotifications();
    std::vector<LocalNotification> scheduledLocalNotifications() const;
    // The current wall-clock date as seen through the run loop's clock.
    foundation::Date currentDate();

    // --- remote notifications ---
    // Asks the installed registrar (the backend client) for a device token; the delegate hears
    // didRegister... or didFail... on the main run loop. Without a registrar it fails.
    using TokenCallback = std::function<void(foundation::Result<foundation::Data>)>;
    using RemoteNotificationRegistrar = std::function<void(unsigned types, TokenCallback done)>;
    void setRemoteNotificationRegistrar(RemoteNotificationRegistrar registrar) { m_registrar = std::move(registrar); }
    void registerForRemoteNotificationTypes(unsigned types);
    unsigned enabledRemoteNotificationTypes() const { return m_remoteTypes; }
    // Hands a received remote notification to the delegate (the backend client calls this).
    void receiveRemoteNotification(const foundation::Dictionary& payload);

    // --- alerts on screen, oldest first (one at a time: the others wait in the queue) ---
    const std::vector<std::shared_ptr<AlertView>>& visibleAlerts() const { return m_alerts; }
    const std::vector<std::shared_ptr<AlertView>>& queuedAlerts() const { return m_queuedAlerts; }
    void alertDidShow(const std::shared_ptr<AlertView>& alert);
    void alertDidHide(const AlertView* alert);
    void queueAlert(const std::shared_ptr<AlertView>& alert) { m_queuedAlerts.push_back(alert); }
    void unqueueAlert(const AlertView* alert);
    // The oldest waiting alert, off the queue (null when none waits).
    std::shared_ptr<AlertView> takeQueuedAlert();
    // The alert fading out, if any: one shown meanwhile ends its fade. Cleared only by the one
    // leaving.
    std::shared_ptr<AlertView> leavingAlert() const { return m_leavingAlert.lock(); }
    void setAlertLeaving(const std::shared_ptr<AlertView>& alert, const AlertView* leaving = nullptr);

    // Forgets delegate, windows, alerts, notifications and opened URLs (tests, relaunch).
    void reset();

private:
    Application() = default;
    struct Scheduled {
        LocalNotification notification;
        std::shared_ptr<foundation::Timer> timer;
    };
    void arm(std::uint64_t id, Scheduled& s);
    void deliver(std::uint64_t id);

    std::shared_ptr<ApplicationDelegate> m_delegate;
    ApplicationState m_state = ApplicationState::Inactive;
    bool m_launched = false;
    std::weak_ptr<Window> m_keyWindow;
    std::vector<std::weak_ptr<Window>> m_windows;
    std::vector<foundation::URL> m_openedURLs;
    std::string m_openerProgram = "xdg-open";
    bool m_statusBarHidden = false;
    StatusBarAnimation m_statusBarAnimation = StatusBarAnimation::None;
    long m_badge = 0;
    std::vector<std::pair<std::uint64_t, Scheduled>> m_scheduled;
    std::uint64_t m_nextId = 1;
    // Anchors the wall clock to the run loop's clock.
    const void* m_anchorClock = nullptr;
    double m_anchorClockTime = 0;
    double m_anchorDate = 0;
    RemoteNotificationRegistrar m_registrar;
    unsigned m_remoteTypes = 0;
    std::vector<std::shared_ptr<AlertView>> m_alerts;
    std::vector<std::shared_ptr<AlertView>> m_queuedAlerts;
    std::weak_ptr<AlertView> m_leavingAlert;
};

// Process entry in the platform's manner: launches the application with a delegate made by the
// factory, runs the main run loop until it stops, then terminates. Returns the exit status.
int ApplicationMain(int argc, char** argv, const ApplicationDelegateFactory& factory);

}  // namespace ui
