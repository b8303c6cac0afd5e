#pragma once
// The root controller: the one long-lived object behind all screens. It keeps the window and the
// navigation controller, knows the device kind, remembers the menu entry picked last, places the
// banner, turns the info page's and the nag screen's callbacks into analytics events, opens the
// help screen and the info page, and connects the backend client and remote notifications.
#include <memory>
#include <string>

#include "chrome/RootController.h"
#include "infopages/DynamicInfoPage.h"
#include "infopages/DynamicInfoPageViewController.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Application.h"

namespace ui {
class Window;
class NavigationController;
class BarButtonItem;
class ViewController;
}  // namespace ui
class Category;

class BaseAppController : public RootController, public DIPUpdateDelegate, public InfoPageDelegate {
public:
    BaseAppController() = default;

    TS_CLASS_NAME(BaseAppController)
    const foundation::ActionTable& actionTable() const override;

    // The root controller most recently initialised; null before launch creates it.
    static std::shared_ptr<BaseAppController> get();

    // Creation: becomes the shared instance, fixes the device kind, keeps the window and the
    // navigation controller and puts the banner on top of the navigation controller's view.
    virtual void initWithWindow(std::shared_ptr<ui::Window> window,
                                std::shared_ptr<ui::NavigationController> navigationController);

    const std::shared_ptr<ui::Window>& window() const { return m_window; }
    const std::shared_ptr<ui::NavigationController>& navigationController() const { return m_navigationController; }
    std::shared_ptr<ui::NavigationController> rootNavigationController() const override { return m_navigationController; }
    bool didShowNag() const { return m_didShowNag; }

    // Application events, handed on by the application delegate.
    virtual void applicationDidFinishLaunching(ui::Application& application);
    virtual void applicationWillResignActive(ui::Application&) {}
    virtual void applicationDidEnterBackground(ui::Application&) {}
    virtual void applicationDidBecomeActive(ui::Application&) {}
    virtual void applicationWillTerminate(ui::Application&) {}
    virtual void applicationDidReceiveMemoryWarning(ui::Application&) {}
    virtual void didRegisterForRemoteNotificationsWithDeviceToken(ui::Application& application,
                                                                  const foundation::Data& token);
    virtual void didReceiveRemoteNotification(ui::Application& application, const foundation::Dictionary& payload);
    virtual void didFailToRegisterForRemoteNotificationsWithError(ui::Application&, const foundation::Error&) {}
    virtual void didReceiveLocalNotification(ui::Application&, const ui::LocalNotification&) {}

    // Badge, sound and alert.
    void registerForPush();

    // The menu's Help button, targeting didHitLeftButtonBarItem:.
    std::shared_ptr<ui::BarButtonItem> leftBarButtonItemForMainMenu() override;
    void didHitLeftButtonBarItem(const foundation::ObjectPtr& sender);
    // Opens the info page (the More buttons).
    void didHitMoreButton() override;
    // An entry without an action was picked; nothing to do in this app.
    void didHitCategoryWithCategory(const std::shared_ptr<Category>&) override {}

    // Info page callbacks.
    void infoPageDidHitDismiss(const std::shared_ptr<ui::ViewController>& infoPage) override;
    void infoPageDidClickThrough(long position) override;
    // Nag screen callbacks.
    void nagScreenDidShow() override;
    void nagScreenDidClickOk() override;
    void nagScreenDidDismiss() override;

protected:
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<ui::NavigationController> m_navigationController;
    bool m_didShowNag = false;
};

// Logs that a screen's class is not part of this build; its entry point then does nothing else.
void logScreenNotAvailable(const std::string& className);
