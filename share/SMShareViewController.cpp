/*
 * Builds the share and help stack and shows its list as the first screen. The three factories
 * chain: the longest calls the one that reports the tracking text, which calls the one that loads
 * the nib and keeps the parent. The content list and the index path are read once, in viewDidLoad,
 * so both must be set before the view loads. From then on the controller listens for the dismiss
 * notification and closes itself.
 */
#include "share/SMShareViewController.h"

#include "platform/foundation/Log.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "services/ActionTracker.h"
#include "share/SMAction.h"
#include "share/SMMainViewController.h"

const foundation::OutletTable& SMShareViewController::outletTable() const {
    // Built once, on the first call, and shared by all instances, which works because it stores
    // member pointers and no object. The base call is qualified, as a virtual call would come back
    // here.
    static const foundation::OutletTable table = [this] {
        foundation::OutletTable t(&ui::NavigationController::outletTable());
        t.add("blackNavigationBar", &SMShareViewController::m_blackNavigationBar);
        return t;
    }();
    return table;
}

std::shared_ptr<SMShareViewController> SMShareViewController::initWithParentViewController(
    std::shared_ptr<ui::ViewController> parent) {
    auto module = std::make_shared<SMShareViewController>();
    // The nib holds the bar outlet only; the stack builds its own view.
    if (auto loaded = ui::Nib::loadNibNamed("SMShareViewController", module); !loaded)
        foundation::LogString("share: " + loaded.message());
    module->m_superViewController = std::move(parent);
    return module;
}

std::shared_ptr<SMShareViewController> SMShareViewController::initWithParentViewController(
    std::shared_ptr<ui::ViewController> parent, const std::string& track) {
    auto module = initWithParentViewController(std::move(parent));
    // An empty text skips the report but still yields a usable module.
    if (!track.empty()) services::SMActionTracker::track(track);
    return module;
}

std::shared_ptr<SMShareViewController> SMShareViewController::initWithParentViewController(
    std::shared_ptr<ui::ViewController> parent, const ui::IndexPath& indexPath, const std::string& track) {
    auto module = initWithParentViewController(std::move(parent), track);
    module->m_indexPath = indexPath;
    return module;
}

void SMShareViewController::viewDidLoad() {
    ui::NavigationController::viewDidLoad();
    view()->setFrame(ui::Screen::mainScreen().bounds());
    navigationBar()->setTintColor(ui::Color::blackColor());
    auto list = m_contentList ? SMMainViewController::initWithList(*m_contentList)
                              : SMMainViewController::initWithNibName("SMMainViewController");
    if (m_indexPath) list->setStartWithIndexPath(m_indexPath);
    pushViewController(list, false);
    // The observer holds a weak pointer, so it does not keep the controller alive; a late
    // notification finds nothing to lock and does nothing.
    std::weak_ptr<SMShareViewController> weak = weakAs<SMShareViewController>();
    m_dismissObservation = foundation::NotificationCenter::defaultCenter().addObserver(
        NotifiedDismissShareView, nullptr, [weak](const foundation::Notification&) {
            auto self = weak.lock();
            // The notification can arrive while the module is not presented, and is then ignored.
            if (self && self->presentingViewController()) self->dismissViewControllerAnimated(true);
        });
}

unsigned SMShareViewController::supportedInterfaceOrientations() const {
    auto top = topViewController();
    // An empty stack has no screen to ask and answers portrait.
    return top ? top->supportedInterfaceOrientations() : ui::InterfaceOrientationMask::Portrait;
}
