#pragma once
// The application delegate: the one object the platform talks to directly. It starts the outside
// services and the root controller in a fixed order at launch, shows the menu, and hands every
// later application event on to the root controller.
#include <memory>
#include <optional>
#include <string>

#include "platform/outside/CrashReporter.h"
#include "platform/ui/Application.h"

namespace ui {
class Window;
class NavigationController;
}  // namespace ui
class AppController;

extern const char* const kNotificationTerminateApp;  // "_Notification_TerminateApp"

class AppDelegate : public ui::ApplicationDelegate, public outside::CrashReporterDelegate {
public:
    AppDelegate() = default;
    TS_CLASS_NAME(AppDelegate)
    const foundation::OutletTable& outletTable() const override;

    // The navigation controller of the shared application's delegate.
    static std::shared_ptr<ui::NavigationController> getMainViewController();

    const std::shared_ptr<ui::Window>& window() const { return m_window; }
    void setWindow(std::shared_ptr<ui::Window> window) { m_window = std::move(window); }
    const std::shared_ptr<ui::NavigationController>& navController() const { return m_navController; }
    void setNavController(std::shared_ptr<ui::NavigationController> nav) { m_navController = std::move(nav); }
    const std::shared_ptr<AppController>& appController() const { return m_appController; }
    std::shared_ptr<ui::ApplicationDelegate> embeddedAppDelegate() const { return m_embeddedAppDelegate.lock(); }
    void setEmbeddedAppDelegate(std::weak_ptr<ui::ApplicationDelegate> d) { m_embeddedAppDelegate = std::move(d); }

    bool didFinishLaunchingWithOptions(ui::Application& application, const foundation::Dictionary& launchOptions) override;
    void applicationWillResignActive(ui::Application& application) override;
    void applicationDidBecomeActive(ui::Application& application) override;
    void applicationDidEnterBackground(ui::Application& application) override;
    void applicationWillTerminate(ui::Application& application) override;
    void applicationDidReceiveMemoryWarning(ui::Application& application) override;
    void didRegisterForRemoteNotificationsWithDeviceToken(ui::Application& application, const foundation::Data& token) override;
    void didFailToRegisterForRemoteNotificationsWithError(ui::Application& application, const foundation::Error& error) override;
    void didReceiveRemoteNotification(ui::Application& application, const foundation::Dictionary& payload) override;
    void didReceiveLocalNotification(ui::Application& application, const ui::LocalNotification& notification) override;
    bool openURL(ui::Application& application, const foundation::URL& url, const std::string& sourceApplication,
                 const foundation::Value& annotation) override;
    // Portrait and both landscapes, never upside down; each screen narrows this.
    std::optional<unsigned> supportedInterfaceOrientationsForWindow(ui::Application& application, ui::Window* window) override;

    // The crash reporter identifies the device itself.
    std::optional<std::string> customDeviceIdentifierForUpdateManager(outside::CrashReporter&) override {
        return std::nullopt;
    }

private:
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<ui::NavigationController> m_navController;
    std::shared_ptr<AppController> m_appController;
    std::weak_ptr<ui::ApplicationDelegate> m_embeddedAppDelegate;
};

// A new delegate with its window and navigation controller from the "MainWindow" nib.
std::shared_ptr<ui::ApplicationDelegate> makeAppDelegate();

// Registers every application class that nibs name with the nib loader, and routes named image
// lookups through the device-sensitive rules. Call once at start (tests call it too).
void registerAppClasses();
