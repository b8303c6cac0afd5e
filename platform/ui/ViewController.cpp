/*
 * Runs a screen's life: it loads the root view on first use, drives the appearance callbacks, and
 * shows other screens modally over this one. Setting a root view also enters it in a process-wide
 * table, which is how a screen is later found from its view. Presentation and dismissal go through
 * the topmost parent, linked to the presented screen by m_presented and m_presenting. Both open
 * appearance transitions first and close them in a finish callback, which runs after the animation
 * or at once without one. Presenting, dismissing and setting the view belong on the main thread.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>
#include <map>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {
// Screens by their root view, so that hosts and the application can find the screen of a view.
struct Registry {
    // The key is a bare address and keeps nothing alive, so an entry must go when its view is
    // replaced or its screen dies; otherwise a new view at the same address would find the old
    // screen.
    std::map<const View*, std::weak_ptr<ViewController>> byView;
};
// Never destroyed: screens held by other statics may go away after it at exit.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}
}  // namespace

ViewController::ViewController(std::string nibName, const foundation::Bundle* bundle)
    : m_nibName(std::move(nibName)), m_nibBundle(bundle) {}

// The dimming view is also retained by the container it was added to, so dropping the member alone
// would leave it on screen.
ViewController::~ViewController() {
    if (m_view) registry().byView.erase(m_view.get());
    if (m_dimmingView) m_dimmingView->removeFromSuperview();
}

// Built on the first call and then shared by all instances. The captured pointer is used only
// during that first build, to reach the base class's table. A value that is not a View casts to
// null, and so clears the view.
const foundation::OutletTable& ViewController::outletTable() const {
    static const foundation::OutletTable table = [this] {
        foundation::OutletTable t(&this->Object::outletTable());
        t.add("view", [](Object& self, const foundation::ObjectPtr& value) {
            static_cast<ViewController&>(self).setView(std::dynamic_pointer_cast<View>(value));
        });
        return t;
    }();
    return table;
}

// m_loadingView stops recursion: a loadView that asks for view() gets the current pointer,
// possibly null, instead of starting a second load. viewDidLoad runs only once a view exists. If
// the view is later set to null, the next call loads again and repeats viewDidLoad.
std::shared_ptr<View> ViewController::view() {
    if (!m_view && !m_loadingView) {
        m_loadingView = true;
        loadView();
        if (!m_view) {
            foundation::LogString(className() + ": loadView made no view; using a plain one");
            setView(std::make_shared<View>(Screen::mainScreen().applicationFrame()));
        }
        m_loadingView = false;
        viewDidLoad();
    }
    return m_view;
}

// Registration needs shared_from_this, so a non-null view cannot be set from a constructor, before
// a shared_ptr owns the screen.
void ViewController::setView(std::shared_ptr<View> view) {
    TS_ASSERT_MAIN_THREAD();
    auto& reg = registry().byView;
    if (m_view) reg.erase(m_view.get());
    m_view = std::move(view);
    if (m_view) reg[m_view.get()] = std::static_pointer_cast<ViewController>(shared_from_this());
}

void ViewController::loadView() {
    if (!m_nibName.empty()) {
        auto loaded = Nib::loadNibNamed(m_nibName, shared_from_this(), m_nibBundle);
        if (!loaded) foundation::LogString(className() + ": " + loaded.message());
        else if (!m_view) foundation::LogString(className() + ": nib " + m_nibName + " did not set the view outlet");
        // What counts is whether a view was set, not whether the nib load succeeded; otherwise the
        // plain view below takes over.
        if (m_view) return;
    }
    setView(std::make_shared<View>(Screen::mainScreen().applicationFrame()));
}

void ViewController::setTitle(const std::string& title) {
    m_title = title;
    navigationItem()->setTitle(title);
}

std::shared_ptr<NavigationItem> ViewController::navigationItem() {
    // Created on demand with the title known so far, which is why setTitle also pushes later
    // titles into it.
    if (!m_navigationItem) m_navigationItem = std::make_shared<NavigationItem>(m_title);
    return m_navigationItem;
}

// The search starts at the parent, so a navigation controller asked for its own gets an enclosing
// one or null. The nearest one wins.
std::shared_ptr<NavigationController> ViewController::navigationController() const {
    for (auto p = m_parent.lock(); p; p = p->m_parent.lock())
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(p)) return nav;
    return nullptr;
}

// Follows containment only and stops at a presented screen; it does not cross to the presenter.
std::shared_ptr<ViewController> ViewController::rootAncestor() {
    auto self = std::static_pointer_cast<ViewController>(shared_from_this());
    while (auto p = self->m_parent.lock()) self = p;
    return self;
}

// Tries the root's window, then the presenter's container, then the key window. It reads m_view
// directly so that asking does not force a view to load.
std::shared_ptr<View> ViewController::presentationContainer() {
    auto root = rootAncestor();
    if (root->m_view)
        if (auto w = root->m_view->window()) return w;
    if (auto presenter = root->m_presenting.lock()) return presenter->presentationContainer();
    return Application::sharedApplication().keyWindow();
}

// --- keyboard ---

bool ViewController::handleKeyCommand(const KeyCommand& command) {
    // Escape acts only on a presented screen that is not already leaving, so a second press during
    // the closing animation is not handled here.
    if (!command.is("escape") || !presentingViewController() || m_beingDismissed) return false;
    auto item = closingBarButtonItem();
    if (!item) return false;
    item->sendAction();
    return true;
}

std::shared_ptr<BarButtonItem> ViewController::closingBarButtonItem() {
    std::vector<std::shared_ptr<NavigationItem>> items{navigationItem()};
    // A bar of the screen's own (a nib's, a picker's, a navigation controller's); another
    // screen's view inside this one keeps its bars to itself.
    std::function<void(const View&)> collect = [&](const View& v) {
        for (const auto& sub : v.subviews()) {
            if (auto bar = std::dynamic_pointer_cast<NavigationBar>(sub)) {
                if (auto top = bar->topItem()) items.push_back(top);
            } else if (!ViewController::controllerForView(sub.get())) {
                collect(*sub);
            }
        }
    };
    if (m_view) collect(*m_view);
    // The title is the outer loop, so its rank beats the bar's position: with Done on the left and
    // Cancel on the right, Cancel is returned. Within one title, the screen's own item comes
    // before bars found in the view, and left before right.
    for (const char* title : {"Cancel", "Close", "Done"}) {
        const std::string localized = foundation::NSLocalizedString(title);
        for (const auto& item : items)
            for (const auto& button : {item->leftBarButtonItem(), item->rightBarButtonItem()})
                if (button && button->isEnabled() && (button->title() == title || button->title() == localized))
                    return button;
    }
    return nullptr;
}

// --- appearance ---

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    m_lastAppearanceAnimated = animated;
    if (appearing) {
        // States: 0 off screen, 1 appearing, 2 on screen, 3 disappearing. A repeated begin stops
        // here and does not reach the children. Going from 3 back to 1 is allowed, so a screen can
        // get viewWillAppear without a viewDidDisappear in between.
        if (m_appearanceState == 1 || m_appearanceState == 2) return;
        // Forces the load, so that viewDidLoad comes before viewWillAppear.
        view();
        m_appearanceState = 1;
        m_appearing = true;
        viewWillLayoutSubviews();
        viewWillAppear(animated);
    } else {
        if (m_appearanceState == 0 || m_appearanceState == 3) return;
        m_appearanceState = 3;
        m_appearing = false;
        viewWillDisappear(animated);
    }
    for (auto& child : childViewControllersForAppearance()) child->beginAppearanceTransition(appearing, animated);
}

// Closes whichever transition is open; in states 0 and 2 it does nothing, so an unmatched end is
// ignored. The screen hears before its children.
void ViewController::endAppearanceTransition() {
    if (m_appearanceState == 1) {
        m_appearanceState = 2;
        viewDidAppear(m_lastAppearanceAnimated);
    } else if (m_appearanceState == 3) {
        m_appearanceState = 0;
        viewDidDisappear(m_lastAppearanceAnimated);
    } else {
        return;
    }
    for (auto& child : childViewControllersForAppearance()) child->endAppearanceTransition();
}

// The pointer is only compared, not dereferenced, so null or an unregistered view simply gives
// null.
std::shared_ptr<ViewController> ViewController::controllerForView(const View* view) {
    auto& reg = registry().byView;
    auto it = reg.find(view);
    if (it == reg.end()) return nullptr;
    return it->second.lock();
}

std::vector<std::shared_ptr<ViewController>> ViewController::allLoadedControllers() {
    std::vector<std::shared_ptr<ViewController>> out;
    for (auto& [view, weak] : registry().byView)
        if (auto vc = weak.lock()) out.push_back(vc);
    return out;
}

std::vector<std::shared_ptr<ViewController>> ViewController::controllersInWindow() {
    std::vector<std::shared_ptr<ViewController>> out;
    // Keeps only the roots: contained and presented screens are left out, since they are reached
    // through their parent or presenter.
    for (auto& vc : allLoadedControllers())
        if (!vc->m_parent.lock() && !vc->m_presenting.lock() && vc->m_view && vc->m_view->window()) out.push_back(vc);
    return out;
}

// --- modal presentation ---

void ViewController::presentViewController(const std::shared_ptr<ViewController>& vc, bool animated,
                                           std::function<void()> completion) {
    TS_ASSERT_MAIN_THREAD();
    if (!vc) return;
    // The topmost parent presents, so a screen inside a navigation controller shares a single
    // modal slot with its siblings. A refused request returns without calling the completion.
    auto presenter = rootAncestor();
    if (presenter->m_presented) {
        foundation::LogString("Warning: attempt to present " + vc->className() + " on " + presenter->className() +
                              " which is already presenting " + presenter->m_presented->className());
        return;
    }
    if (vc->m_presenting.lock() || vc->m_parent.lock() || vc.get() == presenter.get()) {
        foundation::LogString("Warning: attempt to present " + vc->className() + " which is already shown");
        return;
    }
    auto container = presenter->presentationContainer();
    presenter->m_presented = vc;
    vc->m_presenting = presenter;
    vc->m_beingPresented = true;

    Rect area = container ? container->bounds() : Screen::mainScreen().bounds();
    bool pad = Device::currentDevice().userInterfaceIdiom() == UserInterfaceIdiom::Pad;
    auto style = vc->m_presentationStyle;
    // Sheet styles count only on a pad; elsewhere the screen covers the whole area.
    vc->m_presentedAsSheet = pad && (style == ModalPresentationStyle::FormSheet || style == ModalPresentationStyle::PageSheet);
    Rect target = area;
    if (vc->m_presentedAsSheet) {
        double w = style == ModalPresentationStyle::FormSheet ? FormSheetWidth : std::min(area.width(), 768.0);
        double h = style == ModalPresentationStyle::FormSheet ? FormSheetHeight : area.height();
        // Centres the sheet. A page sheet in a 1024 by 768 area is 768 wide, so x is (1024 - 768)
        // / 2 = 128, and with full height y is 0.
        target = Rect{area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h};
    }
    auto view = vc->view();
    view->setFrame(target);
    // A cross-dissolve dismissal leaves alpha at 0, so a screen shown again must be reset.
    view->setAlpha(1);
    if (container) {
        if (vc->m_presentedAsSheet) {
            vc->m_dimmingView = std::make_shared<View>(area);
            vc->m_dimmingView->setBackgroundColor(Color(0, 0, 0, 0.4));
            // Added before the sheet's view, so it lies under the sheet and over everything else
            // in the container.
            container->addSubview(vc->m_dimmingView);
        }
        container->addSubview(view);
    }
    bool presenterVisible = presenter->m_appearanceState == 1 || presenter->m_appearanceState == 2;
    // A sheet leaves its presenter in view, so only a full-screen presentation sends the presenter
    // disappearance callbacks.
    if (!vc->m_presentedAsSheet && presenterVisible) presenter->beginAppearanceTransition(false, animated);
    vc->beginAppearanceTransition(true, animated);

    std::weak_ptr<ViewController> weakPresenter = presenter;
    auto finish = [vc, weakPresenter, completion](bool) {
        vc->m_beingPresented = false;
        vc->endAppearanceTransition();
        if (auto p = weakPresenter.lock()) {
            if (!vc->m_presentedAsSheet) {
                p->endAppearanceTransition();
                // A full-screen presentation covers the presenter: take it off screen, unless the
                // screen is already on its way out again (dismissed while it slid in).
                if (p->m_view && !p->m_view->isHidden() && p->m_presented == vc && !vc->m_beingDismissed) {
                    p->m_view->setHidden(true);
                    // Remembered so that dismissal unhides only a view this presentation hid.
                    vc->m_hidPresenterView = true;
                }
            }
        }
        if (completion) completion();
    };
    if (animated && container) {
        if (vc->m_transitionStyle == ModalTransitionStyle::CrossDissolve) {
            view->setAlpha(0);
            View::animate(ModalTransitionDuration, [view] { view->setAlpha(1); }, finish);
        } else {
            // Starts one area height below the target and slides up. Without a container there is
            // nothing to animate, and finish runs at once.
            view->setFrame(target.offsetBy(0, area.height()));
            View::animate(ModalTransitionDuration, AnimationCurve::EaseOut, [view, target] { view->setFrame(target); }, finish);
        }
    } else {
        finish(true);
    }
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    TS_ASSERT_MAIN_THREAD();
    auto self = std::static_pointer_cast<ViewController>(shared_from_this());
    auto root = rootAncestor();
    std::shared_ptr<ViewController> presenter;
    // Three cases in order: this screen presents something, its root does, or the root is itself
    // presented. If A presents B and B calls this, the first two fail and A is asked to dismiss B.
    // With no match the completion is not called.
    if (m_presented) presenter = self;
    else if (root->m_presented) presenter = root;
    else presenter = root->m_presenting.lock();
    if (!presenter) return;
    presenter->finishDismissal(animated, std::move(completion));
}

void ViewController::finishDismissal(bool animated, std::function<void()> completion) {
    auto vc = m_presented;
    if (!vc || vc->m_beingDismissed) return;
    // Whatever the dismissed screen presents goes with it.
    if (vc->m_presented) vc->finishDismissal(false, {});
    // Set after the nested dismissal, which is unanimated and so normally completes before this
    // one starts. The flag makes a second dismissal return early.
    vc->m_beingDismissed = true;
    auto self = std::static_pointer_cast<ViewController>(shared_from_this());
    // Unhidden before the animation, so the presenter is already visible behind the departing
    // screen.
    if (vc->m_hidPresenterView && m_view) m_view->setHidden(false);
    vc->m_hidPresenterView = false;
    bool sheet = vc->m_presentedAsSheet;
    // Taken once and captured by finish, so the presenter's begin and end calls stay paired even
    // if its window changes meanwhile.
    bool presenterShown = m_view && m_view->window();
    vc->beginAppearanceTransition(false, animated);
    if (!sheet && presenterShown) beginAppearanceTransition(true, animated);

    auto finish = [self, vc, sheet, presenterShown, completion](bool) {
        if (vc->m_view) vc->m_view->removeFromSuperview();
        if (vc->m_dimmingView) {
            vc->m_dimmingView->removeFromSuperview();
            vc->m_dimmingView.reset();
        }
        // The links are cut before the callbacks and the completion, so either may present again
        // without being refused as already presenting or already shown.
        if (self->m_presented == vc) self->m_presented.reset();
        vc->m_presenting.reset();
        vc->m_beingDismissed = false;
        vc->endAppearanceTransition();
        if (!sheet && presenterShown) self->endAppearanceTransition();
        if (completion) completion();
    };
    auto view = vc->m_view;
    if (animated && view && view->window()) {
        // Moving down by the full window height takes the view past the bottom edge, whatever its
        // starting offset within the window.
        double h = view->window()->bounds().height();
        if (vc->m_transitionStyle == ModalTransitionStyle::CrossDissolve)
            View::animate(ModalTransitionDuration, [view] { view->setAlpha(0); }, finish);
        else
            View::animate(ModalTransitionDuration, AnimationCurve::EaseIn,
                          [view, h] { view->setFrame(view->frame().offsetBy(0, h)); }, finish);
    } else {
        finish(true);
    }
}

// --- rotation ---

unsigned ViewController::supportedInterfaceOrientations() const {
    return Device::currentDevice().userInterfaceIdiom() == UserInterfaceIdiom::Pad
               ? InterfaceOrientationMask::All
               : InterfaceOrientationMask::AllButUpsideDown;
}

bool ViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const {
    // The orientation's value is used as a bit index: a value of 3 tests 1 << 3, which is 8, in
    // the mask.
    return (supportedInterfaceOrientations() & (1u << static_cast<unsigned>(orientation))) != 0;
}

}  // namespace ui
