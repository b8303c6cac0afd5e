#include "app/AppDelegate.h"

#include <cstdlib>

#include "app/AppController.h"
#include "chrome/Chrome.h"
#include "chrome/Device.h"
#include "chrome/Screens.h"
#include "editor/screens/EditorScreenClasses.h"
#include "infopages/DynamicInfoPage.h"
#include "infopages/InfoPageClasses.h"
#include "menu/MasterViewController.h"
#include "menu/MenuClasses.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "platform/outside/OfferWall.h"
#include "platform/outside/RatePrompt.h"
#include "platform/outside/Settings.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "services/ActionTracker.h"
#include "services/AdManager.h"
#include "services/LocalPushManager.h"
#include "share/ShareClasses.h"

// Posted by applicationWillTerminate with the delegate as its sender, after the root controller
// has been told and before the embedded delegate is.
const char* const kNotificationTerminateApp = "_Notification_TerminateApp";

namespace {

constexpr float kNagTimeout = 4.0f;

// Window, navigation controller and first screen are part of the build: a missing one is a
// programming error and stops the launch at once.
[[noreturn]] void assertionFailure(const char* condition) {
    foundation::Log("*** Assertion failure in AppDelegate: %s", condition);
    std::abort();
}

std::string setting(const char* key) { return outside::Settings::shared().stringForKey(key); }

}  // namespace

// The nib's outlet names are matched against these strings. The base table is fetched by its
// qualified name, because a virtual call would re-enter this initialiser.
const foundation::OutletTable& AppDelegate::outletTable() const {
    static const foundation::OutletTable table = [this] {
        foundation::OutletTable t(&ui::ApplicationDelegate::outletTable());
        t.add("window", &AppDelegate::m_window);
        t.add("navController", &AppDelegate::m_navController);
        t.add("embeddedAppDelegate", &AppDelegate::m_embeddedAppDelegate);
        return t;
    }();
    return table;
}

// Null when the application has no delegate, or one of another class.
std::shared_ptr<ui::NavigationController> AppDelegate::getMainViewController() {
    auto delegate = std::dynamic_pointer_cast<AppDelegate>(ui::Application::sharedApplication().delegate());
    return delegate ? delegate->navController() : nullptr;
}

bool AppDelegate::didFinishLaunchingWithOptions(ui::Application& application,
                                                const foundation::Dictionary& launchOptions) {
    using namespace outside::settings;
    services::ActionTracker::startSessionWithFlurryKey(setting(kEventAnalyticsKey), setting(kHitAnalyticsTrackingId),
                                                       launchOptions);
    // Logging off: the offer wall's own log lines would drown ours.
    outside::OfferWall::shared()->connect(setting(kOfferWallAppId), setting(kOfferWallSecretKey),
                                          {{outside::OfferWall::kOptionEnableLogging, false}});
    application.setStatusBarHidden(true, ui::StatusBarAnimation::None);
    // A launch from a re-engagement reminder is reported before the menu shows.
    auto launchedBy = launchOptions.find(ui::UIApplicationLaunchOptionsLocalNotificationKey);
    if (launchedBy != launchOptions.end()) {
        auto notification = ui::LocalNotification::fromValue(launchedBy->second);
        services::LocalPushManager::logReengageEventFromUserInfo(notification ? notification->userInfo
                                                                              : foundation::Dictionary{});
    }
    // The window and the navigation controller come from the main interface file.
    if (!m_window) assertionFailure("self.window != nil");
    if (!m_navController) assertionFailure("self.navController != nil");
    m_window->setFrame(ui::Screen::mainScreen().bounds());
    auto rate = outside::RatePrompt::shared();
    rate->setAppId(setting(kRatePromptAppId));
    rate->setDaysUntilPrompt(0);
    rate->setOpenInAppStore(true);
    rate->setUsesUntilPrompt(4);
    // Switching devices (F2) restarts the process but is no launch: it neither counts as a use
    // nor brings up the prompt.
    if (auto switched = launchOptions.find(ui::LaunchOptionsDeviceSwitchKey);
        switched == launchOptions.end() || !switched->second.asBool())
        rate->appLaunched(true);
    // From here on the device test answers correctly: nothing above may depend on it.
    std::weak_ptr<ui::NavigationController> nav = m_navController;
    services::AdManager::setRootViewControllerProvider([nav] { return nav.lock(); });
    m_appController = std::make_shared<AppController>();
    m_appController->initWithWindow(m_window, m_navController);
    // The info-page update runs in the background; the launch waits for none of it.
    // Without a content server nothing is asked: the page shows what is installed.
    const std::string contentServer = setting(kContentServer);
    const auto onServer = [&](const char* path) { return contentServer.empty() ? std::string() : contentServer + path; };
    DynamicInfoPage::updateWithDelegate(std::static_pointer_cast<DIPUpdateDelegate>(m_appController), std::nullopt,
                                        onServer("/newinfos/output/data.php"), onServer("/newinfos/media"), kNagTimeout);
    // The grid on a pad, the table elsewhere; the choice is made once, here.
    std::shared_ptr<ui::ViewController> firstVC;
    if (isIPad()) {
        if (const auto& padMenu = screenSlots().padMenu)
            firstVC = padMenu();
        else
            logScreenNotAvailable("MasterViewControllerIPad");
    }
    if (!firstVC) firstVC = MasterViewControllerBase::initWithDeviceSensitiveNib<MasterViewController>();
    if (!firstVC) assertionFailure("firstVC != nil");
    // The navigation controller owns the menu from here; it is never popped.
    m_navController->pushViewController(firstVC, false);
    firstVC.reset();
    m_window->addSubview(m_navController->view());
    m_window->makeKeyAndVisible();
    // Reports are sent without asking the user.
    auto crash = outside::CrashReporter::shared();
    crash->configureWithIdentifier(setting(kCrashReporterBetaId), setting(kCrashReporterLiveId),
                                   std::static_pointer_cast<outside::CrashReporterDelegate>(sharedAs<AppDelegate>()));
    crash->setCrashManagerStatus(outside::CrashManagerStatus::AutoSend);
    crash->startManager();
    // After the menu shows: the backend, remote notifications and the sound manager.
    m_appController->applicationDidFinishLaunching(application);
    // Launched with a song file (from the command line or a file manager's "Open with").
    if (auto opened = launchOptions.find(ui::UIApplicationLaunchOptionsURLKey); opened != launchOptions.end()) {
        auto url = foundation::URL::fromString(opened->second.asString());
        if (url && url->isFileURL()) m_appController->openSongFile(url->path());
        else foundation::Log("AppDelegate: cannot open %s", opened->second.asString().c_str());
    }
    if (auto embedded = embeddedAppDelegate()) embedded->didFinishLaunchingWithOptions(application, {});
    return true;
}

void AppDelegate::applicationWillResignActive(ui::Application& application) {
    // Null until the launch method creates it, so an event that arrives earlier is not passed to
    // it. The root controller hears of a change before the embedded delegate.
    if (m_appController) m_appController->applicationWillResignActive(application);
    if (auto embedded = embeddedAppDelegate()) embedded->applicationWillResignActive(application);
}

void AppDelegate::applicationDidBecomeActive(ui::Application& application) {
    if (m_appController) m_appController->applicationDidBecomeActive(application);
    if (auto embedded = embeddedAppDelegate()) embedded->applicationDidBecomeActive(application);
}

void AppDelegate::applicationDidEnterBackground(ui::Application& application) {
    // The embedded delegate is not told of this one; it gets the launch, resign, activate,
    // terminate and URL events.
    if (m_appController) m_appController->applicationDidEnterBackground(application);
}

void AppDelegate::applicationWillTerminate(ui::Application& application) {
    // The banner goes before anyone hears of the termination.
    services::AdManager::sharedAdManager()->removeBanner();
    if (m_appController) m_appController->applicationWillTerminate(application);
    foundation::NotificationCenter::defaultCenter().post(kNotificationTerminateApp, this);
    if (auto embedded = embeddedAppDelegate()) embedded->applicationWillTerminate(application);
}

void AppDelegate::applicationDidReceiveMemoryWarning(ui::Application& application) {
    if (m_appController) m_appController->applicationDidReceiveMemoryWarning(application);
}

void AppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(ui::Application& application,
                                                                   const foundation::Data& token) {
    if (m_appController) m_appController->didRegisterForRemoteNotificationsWithDeviceToken(application, token);
}

void AppDelegate::didFailToRegisterForRemoteNotificationsWithError(ui::Application& application,
                                                                   const foundation::Error& error) {
    if (m_appController) m_appController->didFailToRegisterForRemoteNotificationsWithError(application, error);
}

void AppDelegate::didReceiveRemoteNotification(ui::Application& application, const foundation::Dictionary& payload) {
    if (m_appController) m_appController->didReceiveRemoteNotification(application, payload);
}

void AppDelegate::didReceiveLocalNotification(ui::Application& application, const ui::LocalNotification& notification) {
    if (m_appController) m_appController->didReceiveLocalNotification(application, notification);
}

bool AppDelegate::openURL(ui::Application& application, const foundation::URL& url,
                          const std::string& sourceApplication, const foundation::Value& annotation) {
    // A file handed over at launch goes through the launch options instead. Here the embedded
    // delegate alone decides, and without one the address is reported as not handled.
    auto embedded = embeddedAppDelegate();
    return embedded ? embedded->openURL(application, url, sourceApplication, annotation) : false;
}

std::optional<unsigned> AppDelegate::supportedInterfaceOrientationsForWindow(ui::Application&, ui::Window*) {
    return ui::InterfaceOrientationMask::AllButUpsideDown;
}

std::shared_ptr<ui::ApplicationDelegate> makeAppDelegate() {
    auto delegate = std::make_shared<AppDelegate>();
    auto loaded = ui::Nib::loadNibNamed("MainWindow", delegate);
    // A failed load is logged and the delegate is still returned; the launch method's assertions
    // then stop the app if the window or navigation controller is absent.
    if (!loaded.ok()) foundation::Log("AppDelegate: %s", loaded.message().c_str());
    return delegate;
}

void registerAppClasses() {
    registerChromeClasses();
    registerMenuClasses();
    registerEditorScreenClasses();
    registerShareClasses();
    registerInfoPageClasses();
    ui::Nib::registerClasses<AppDelegate, AppController>();
}
