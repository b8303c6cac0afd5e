/*
 * Sets up a page as a transparent web view over an optional picture, with a Close button on the
 * right of the navigation bar. A tap on Close travels by the name "hitClose:" through the action
 * table to hitClose, which hands the screen to SMCloseModule. The picture is read once, in
 * viewDidLoad, so it must be set before the view loads. The landscape flag is read at each
 * orientation query and may change later.
 */
#include "share/SMWebViewController.h"

#include "chrome/ColorProvider.h"

#include "platform/foundation/Bundle.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "services/ActionTracker.h"

namespace {
bool modernSystem() { return ui::Device::currentDevice().systemMajorVersion() >= 7; }
}  // namespace

// The button finds its handler by name, so the target must have "hitClose:" in its action table,
// as this class does below.
std::shared_ptr<ui::BarButtonItem> SMMakeCloseButton(const std::shared_ptr<foundation::Object>& target) {
    auto close = std::make_shared<ui::BarButtonItem>(foundation::NSLocalizedString("Close"), ui::BarButtonItemStyle::Bordered,
                                                     target, "hitClose:");
    if (modernSystem()) {
        close->setTintColor(ColorProvider::barGreyColor());
        // Starts from an empty attribute set and gives only the font; viewDidAppear instead edits
        // the attributes the bar already has.
        ui::TextAttributes attributes;
        attributes.font = ui::Font::boldSystemFontOfSize(18);
        close->setTitleTextAttributes(attributes, ui::ControlState::Normal);
    }
    return close;
}

void SMCloseModule(ui::ViewController& screen) {
    services::SMActionTracker::track("Help Screen: Done Button - Selected");
    // The module is the navigation stack that was presented; dismissing it closes every page.
    std::shared_ptr<ui::ViewController> module = screen.navigationController();
    // A screen outside a navigation stack is dismissed itself. Either way the local shared pointer
    // keeps the dismissed controller alive until the call returns.
    if (!module) module = screen.sharedAs<ui::ViewController>();
    module->dismissViewControllerAnimated(true);
}

const foundation::OutletTable& SMWebViewController::outletTable() const {
    // Built once, on the first call, and shared by every instance. This works because the table
    // holds member pointers, not object addresses; the captured `this` serves only to reach the
    // base class's table, which is passed as the parent.
    static const foundation::OutletTable table = [this] {
        foundation::OutletTable t(&SMPortraitViewController::outletTable());
        t.add("webView", &SMWebViewController::m_webView);
        return t;
    }();
    return table;
}

const foundation::ActionTable& SMWebViewController::actionTable() const {
    static const foundation::ActionTable table = [this] {
        foundation::ActionTable t(&SMPortraitViewController::actionTable());
        // This string must match the action name in SMMakeCloseButton exactly; the compiler can't
        // check the pair.
        t.add("hitClose:", &SMWebViewController::hitClose);
        return t;
    }();
    return table;
}

void SMWebViewController::viewDidLoad() {
    SMPortraitViewController::viewDidLoad();
    ui::Rect frame = ui::Screen::mainScreen().bounds();
    // Leaves room for the navigation bar. The web view and the picture below take their size from
    // this frame, so it is set first.
    frame.size.height -= ui::NavigationBar::DefaultHeight;
    view()->setFrame(frame);
    // Without a web view outlet the page still gets its picture and Close button.
    if (m_webView) {
        m_webView->setFrame({0, 0, frame.width(), frame.height()});
        m_webView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
        m_webView->setBackgroundColor(ui::Color::clearColor());
        m_webView->setOpaque(false);
        // The controller owns the web view, so the delegate goes in as a weak reference; a strong
        // one would keep both alive for good.
        m_webView->setDelegate(weakAs<SMWebViewController>());
    }
    view()->setOpaque(false);
    if (m_backgroundImage) {
        auto background = ui::ImageView::withImage(m_backgroundImage);
        background->setFrame(view()->bounds());
        background->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
        // Index 0 puts the picture behind the web view, which shows it because its own background
        // is clear and not opaque.
        view()->insertSubview(background, 0);
    }
    navigationItem()->setRightBarButtonItem(SMMakeCloseButton(sharedAs<foundation::Object>()));
}

// The bar belongs to the whole navigation stack, not to this page, so the style is applied at each
// appearance, when the page is sure to be in its stack.
void SMWebViewController::viewDidAppear(bool animated) {
    SMPortraitViewController::viewDidAppear(animated);
    if (!modernSystem()) return;
    if (auto nav = navigationController()) {
        auto bar = nav->navigationBar();
        bar->setTintColor(ColorProvider::barGreyColor());
        // Edits a copy of the current attributes, so that a title colour set elsewhere survives
        // the font change.
        ui::TextAttributes attributes = bar->titleTextAttributes();
        attributes.font = ui::Font::boldSystemFontOfSize(18);
        bar->setTitleTextAttributes(attributes);
    }
}

void SMWebViewController::hitClose(const foundation::ObjectPtr&) { SMCloseModule(*this); }

unsigned SMWebViewController::supportedInterfaceOrientations() const {
    return m_allowLandscape ? ui::InterfaceOrientationMask::AllButUpsideDown : ui::InterfaceOrientationMask::Portrait;
}

// Must agree with the mask above: portrait is always allowed, upside down never, and both
// landscape orientations follow m_allowLandscape.
bool SMWebViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) const {
    if (orientation == ui::InterfaceOrientation::Portrait) return true;
    if (orientation == ui::InterfaceOrientation::PortraitUpsideDown) return false;
    return m_allowLandscape;
}
