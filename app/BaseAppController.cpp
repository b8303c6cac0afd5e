/*
 * Holds the behaviour that screens share: the help and info pages, the push registration and the
 * usage events around them. initWithWindow has to come first, since it publishes the shared
 * instance and stores the navigation controller that the page methods work with. Button taps
 * arrive by name through the action table, and info page and nag screen callbacks come back
 * through the delegate interfaces. Opening the info page starts an event that the dismiss or
 * click-through callback ends. Push registration happens late in the launch, and its token comes
 * back through the application delegate.
 */
#include "app/BaseAppController.h"

#include "app/AppDelegate.h"
#include "chrome/Device.h"
#include "chrome/Screens.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/outside/Backend.h"
#include "platform/outside/Settings.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "services/ActionTracker.h"
#include "services/AdManager.h"

void logScreenNotAvailable(const std::string& className) {
    foundation::Log("%s is not available in this build", className.c_str());
}

const foundation::ActionTable& BaseAppController::actionTable() const {
    static const foundation::ActionTable table = [this] {
        foundation::ActionTable t(&foundation::Object::actionTable());
        // A name with a colon goes to a handler that takes the sender; one without goes to a
        // handler with no argument.
        t.add("didHitLeftButtonBarItem:", &BaseAppController::didHitLeftButtonBarItem);
        t.add("didHitMoreButton", &BaseAppController::didHitMoreButton);
        return t;
    }();
    return table;
}

std::shared_ptr<BaseAppController> BaseAppController::get() {
    return std::dynamic_pointer_cast<BaseAppController>(RootController::get());
}

void BaseAppController::initWithWindow(std::shared_ptr<ui::Window> window,
                                       std::shared_ptr<ui::NavigationController> navigationController) {
    // Done first, so that code reached from the calls below can already find the controller
    // through get().
    becomeShared();
    m_window = std::move(window);
    m_navigationController = std::move(navigationController);
    auto adManager = services::AdManager::sharedAdManager();
    adManager->initializeBanner();
    // On top of everything the navigation controller shows, for the life of the process.
    if (m_navigationController && adManager->banner()) m_navigationController->view()->addSubview(adManager->banner());
}

void BaseAppController::applicationDidFinishLaunching(ui::Application&) {
    auto& settings = outside::Settings::shared();
    const std::string applicationId = settings.stringForKey(outside::settings::kBackendApplicationId);
    const std::string clientKey = settings.stringForKey(outside::settings::kBackendClientKey);
    // Both values are needed. If either is empty, the backend stays unconfigured and the app does
    // not register for push here.
    if (applicationId.empty() || clientKey.empty()) return;
    outside::Backend::shared()->setApplicationId(applicationId, clientKey);
    registerForPush();
}

void BaseAppController::didRegisterForRemoteNotificationsWithDeviceToken(ui::Application&,
                                                                         const foundation::Data& token) {
    auto backend = outside::Backend::shared();
    backend->setDeviceTokenFromData(token);
    backend->saveInstallationInBackground();
}

void BaseAppController::didReceiveRemoteNotification(ui::Application&, const foundation::Dictionary& payload) {
    outside::Backend::shared()->handlePush(payload);
}

void BaseAppController::registerForPush() {
    // The answer arrives later through the application delegate, as a device token or an error.
    ui::Application::sharedApplication().registerForRemoteNotificationTypes(
        ui::RemoteNotificationType::Badge | ui::RemoteNotificationType::Sound | ui::RemoteNotificationType::Alert);
}

std::shared_ptr<ui::BarButtonItem> BaseAppController::leftBarButtonItemForMainMenu() {
    // The target is weak, so the button does not keep the controller alive, and the action string
    // has to match a name in actionTable.
    auto item = std::make_shared<ui::BarButtonItem>(foundation::NSLocalizedString("Help"), ui::BarButtonItemStyle::Plain,
                                                    weakAs<foundation::Object>(), "didHitLeftButtonBarItem:");
    item->setTintColor(ui::Color::lightGrayColor());
    return item;
}

void BaseAppController::didHitLeftButtonBarItem(const foundation::ObjectPtr&) {
    const auto& makeModule = screenSlots().shareModule;
    // An unfilled slot is logged as a screen absent from the build; a maker that returns null ends
    // the tap quietly.
    if (!makeModule) return logScreenNotAvailable("SMShareViewController");
    auto module = makeModule();
    if (!module) return;
    std::shared_ptr<ui::NavigationController> presenter = m_navigationController;
    if (isIPad()) {
        module->setModalTransitionStyle(ui::ModalTransitionStyle::CoverVertical);
        module->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
        presenter = AppDelegate::getMainViewController();
    } else {
        module->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
    }
    if (presenter) presenter->presentViewController(module, true);
}

void BaseAppController::didHitMoreButton() {
    if (!m_navigationController) return;
    auto visible = m_navigationController->visibleViewController();
    // While an info page is on its way out its view takes no touches: one page at a time.
    if (visible && visible->isViewLoaded() && !visible->view()->isUserInteractionEnabled()) return;
    // A second quick tap while the first page slides in (or is up) opens nothing more.
    if (m_navigationController->presentedViewController()) return;
    // Started after the guards, so a rejected tap starts no event that would be left without an
    // end.
    services::ActionTracker::logEvent("Info Page", {}, true, true);
    auto infoPage = std::make_shared<DynamicInfoPageViewController>();
    infoPage->setDelegate(std::static_pointer_cast<InfoPageDelegate>(sharedAs<BaseAppController>()));
    // Version 6 gives false and just the title is set; version 7 gives true and the bar is
    // restyled too.
    const bool modernBars = ui::Device::currentDevice().systemMajorVersion() > 6;
    // Asking for the view loads it, so the bars can be changed before the page is presented.
    // Direct subviews are searched, not deeper ones.
    for (const auto& sub : infoPage->view()->subviews()) {
        auto bar = std::dynamic_pointer_cast<ui::NavigationBar>(sub);
        if (!bar || !bar->topItem()) continue;
        bar->topItem()->setTitle(foundation::NSLocalizedString("InfoPageTitle"));
        if (!modernBars) continue;
        bar->setBarStyle(ui::BarStyle::Black);
        bar->setTranslucent(false);
        if (auto done = bar->topItem()->rightBarButtonItem()) {
            done->setTintColor(ui::Color::grayColor());
            ui::TextAttributes attributes;
            attributes.font = ui::Font::boldSystemFontOfSize(18);
            done->setTitleTextAttributes(attributes, ui::ControlState::Normal);
        }
    }
    // On a phone the visible screen may sit in a navigation controller of its own, so that one
    // presents; the root one is the fallback when there is no visible screen or it has none.
    std::shared_ptr<ui::ViewController> presenter;
    if (isIPad()) {
        infoPage->setModalTransitionStyle(ui::ModalTransitionStyle::CoverVertical);
        infoPage->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
        presenter = m_navigationController;
    } else if (visible) {
        presenter = visible->navigationController();
    }
    if (!presenter) presenter = m_navigationController;
    presenter->presentViewController(infoPage, true);
    infoPage->view()->setUserInteractionEnabled(true);
}

void BaseAppController::infoPageDidHitDismiss(const std::shared_ptr<ui::ViewController>& infoPage) {
    services::ActionTracker::track("Info Page: Done Button - Selected");
    services::ActionTracker::endTimedEvent("Info Page", {{"Click Through", "No"}}, true);
    // The visible controller is preferred, and the page passed in serves when there is no
    // navigation controller or nothing visible.
    std::shared_ptr<ui::ViewController> visible =
        m_navigationController ? m_navigationController->visibleViewController() : infoPage;
    if (!visible) visible = infoPage;
    if (!visible) return;
    // Switched off before the animation starts: didHitMoreButton tests this flag and ignores taps
    // while the page slides out.
    visible->view()->setUserInteractionEnabled(false);
    visible->dismissViewControllerAnimated(true);
}

void BaseAppController::infoPageDidClickThrough(long position) {
    services::ActionTracker::track("Info Page: Banner - Selected");
    // Position 3 is sent as the text "3". The page is not dismissed here.
    services::ActionTracker::endTimedEvent(
        "Info Page", {{"Click Through", "Yes"}, {"Banner Position", std::to_string(position)}}, true);
}

void BaseAppController::nagScreenDidShow() {
    services::ActionTracker::track("Nag Screen - Presented");
    // Lets nagScreenDidDismiss ignore a dismissal reported before a nag was shown.
    m_didShowNag = true;
    services::ActionTracker::logEvent("Nag Screen", {}, true, true);
}

void BaseAppController::nagScreenDidClickOk() {
    services::ActionTracker::track("Nag Screen - OKed");
    services::ActionTracker::endTimedEvent("Nag Screen", {{"Click Through", "Yes"}}, true);
}

void BaseAppController::nagScreenDidDismiss() {
    // The store also reports a dismissal when it showed no nag at all.
    if (!m_didShowNag) return;
    services::ActionTracker::endTimedEvent("Nag Screen", {{"Click Through", "No"}}, true);
}
