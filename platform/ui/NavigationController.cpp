/*
 * Keeps a stack of view controllers and shows the last one below a navigation bar. Push, pop and
 * replace follow one path: the stack and parent links change first, the bar's items are rebuilt
 * from the stack, then transition() moves the views and sends the appearance and delegate calls.
 * The stack is therefore already final while an animation runs, and the completion code checks the
 * current top again before it removes a view. Until the view is loaded only the stack and the
 * bar's items change; loadView() later installs whatever is on top.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace ui {

// The controller must be owned by a shared_ptr before the push, because pushViewController() calls
// shared_from_this(). A null root gives an empty controller.
std::shared_ptr<NavigationController> NavigationController::withRootViewController(std::shared_ptr<ViewController> root) {
    auto nav = std::make_shared<NavigationController>();
    if (root) nav->pushViewController(root, false);
    return nav;
}

// The table is built on the first call and shared by all instances, so the setter works on the
// object passed in and must not capture this. Names not added here are left to the parent table. A
// value that is not a NavigationBar is ignored.
const foundation::OutletTable& NavigationController::outletTable() const {
    static const foundation::OutletTable table = [this] {
        foundation::OutletTable t(&this->ViewController::outletTable());
        t.add("navigationBar", [](Object& self, const foundation::ObjectPtr& value) {
            auto& nav = static_cast<NavigationController&>(self);
            if (auto bar = std::dynamic_pointer_cast<NavigationBar>(value)) nav.m_bar = bar;
        });
        return t;
    }();
    return table;
}

std::shared_ptr<NavigationBar> NavigationController::navigationBar() {
    if (!m_bar) {
        m_bar = std::make_shared<NavigationBar>(Rect{0, 0, Screen::mainScreen().bounds().width(), NavigationBar::DefaultHeight});
        // The controller owns the bar and the bar owns the handler, so a strong pointer here would
        // form a cycle and neither would be freed.
        std::weak_ptr<NavigationController> weak = std::static_pointer_cast<NavigationController>(shared_from_this());
        m_bar->setBackHandler([weak] {
            if (auto nav = weak.lock()) nav->popViewControllerAnimated(true);
        });
        // Has to follow the assignment of m_bar, since syncBarItems() does nothing without a bar.
        // It picks up screens pushed before the bar existed.
        syncBarItems();
    }
    return m_bar;
}

void NavigationController::loadView() {
    auto root = std::make_shared<View>(Screen::mainScreen().bounds());
    root->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    // Set before the rest, because contentFrame() and layout() both ask isViewLoaded().
    setView(root);
    auto bar = navigationBar();
    bar->setHidden(m_barHidden);
    root->addSubview(bar);
    if (auto top = topViewController()) {
        auto v = top->view();
        v->setFrame(contentFrame());
        // Inserted below the bar so that the bar stays in front of the content.
        root->insertSubviewBelow(v, bar);
    }
    layout();
}

// With bounds of 320 by 480 and a 44 high bar, the result is {0, 44, 320, 436}; with the bar
// hidden it is the full bounds. It reads m_bar directly, so asking for the frame does not create a
// bar.
Rect NavigationController::contentFrame() {
    Rect b = isViewLoaded() ? view()->bounds() : Screen::mainScreen().bounds();
    if (m_barHidden) return b;
    double h = m_bar ? m_bar->frame().height() : NavigationBar::DefaultHeight;
    return Rect{b.x(), b.y() + h, b.width(), b.height() - h};
}

// Places only the bar. The top screen's view gets its frame in loadView(), transition() and
// setNavigationBarHidden().
void NavigationController::layout() {
    if (!isViewLoaded()) return;
    Rect b = view()->bounds();
    auto bar = navigationBar();
    bar->setFrame(Rect{0, 0, b.width(), NavigationBar::DefaultHeight});
    bar->setHidden(m_barHidden);
}

void NavigationController::viewWillLayoutSubviews() { layout(); }

// Rebuilds the whole list, root first, so the bar's last item belongs to the top screen. Call it
// after every change of m_stack.
void NavigationController::syncBarItems() {
    if (!m_bar) return;
    std::vector<std::shared_ptr<NavigationItem>> items;
    for (auto& vc : m_stack) items.push_back(vc->navigationItem());
    m_bar->setItems(std::move(items));
}

bool NavigationController::handleKeyCommand(const KeyCommand& command) {
    if (command.is("escape") && m_stack.size() > 1) {
        auto item = m_stack.back()->navigationItem();
        // A disabled Back means the screen cannot be left now; the key is spent all the same.
        if (auto back = item->leftBarButtonItem()) {
            // The left item takes precedence over hidesBackButton(), which matters only when there
            // is no left item. If Back is hidden and there is no left item, the key goes on to the
            // base class.
            back->sendAction();
            return true;
        }
        if (!item->hidesBackButton()) {
            popViewControllerAnimated(true);
            return true;
        }
    }
    return ViewController::handleKeyCommand(command);
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    return m_stack.empty() ? nullptr : m_stack.back();
}

// Follows the chain of modal screens from this controller: if it presents A and A presents B, the
// result is B.
std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    std::shared_ptr<ViewController> shown = presentedViewController();
    if (!shown) return topViewController();
    while (auto next = shown->presentedViewController()) shown = next;
    return shown;
}

// Only the top screen is reported; screens entering or leaving the top get their appearance calls
// from transition().
std::vector<std::shared_ptr<ViewController>> NavigationController::childViewControllersForAppearance() const {
    if (auto top = topViewController()) return {top};
    return {};
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    if (m_barHidden == hidden) return;
    m_barHidden = hidden;
    // Before loading, keeping the flag is enough, since loadView() applies it.
    if (!isViewLoaded()) return;
    layout();
    if (auto top = topViewController(); top && top->isViewLoaded()) top->view()->setFrame(contentFrame());
}

void NavigationController::transition(const std::shared_ptr<ViewController>& from,
                                      const std::shared_ptr<ViewController>& to, bool animated, bool forward) {
    // Equal screens occur when setViewControllers() keeps the same top; there is then nothing to
    // move or announce.
    if (!isViewLoaded() || from == to) return;
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    auto root = view();
    // Read once, so that each begin call is matched by its end call even if the controller's own
    // state changes during the animation.
    bool onScreen = isAppearing();
    std::shared_ptr<View> toView = to ? to->view() : nullptr;
    std::shared_ptr<View> fromView = from && from->isViewLoaded() ? from->view() : nullptr;
    Rect content = contentFrame();
    if (toView) {
        toView->setFrame(content);
        toView->setHidden(false);
        // On a pop the revealed view goes under the leaving one, which slides away to uncover it.
        // Otherwise the new view goes directly under the bar, covering the old one.
        if (!forward && fromView && fromView->superviewRaw() == root.get())
            root->insertSubviewBelow(toView, fromView);
        else
            root->insertSubviewBelow(toView, navigationBar());
    }
    if (auto d = delegate(); d && to) d->willShowViewController(*this, to, animated);
    if (onScreen) {
        if (from) from->beginAppearanceTransition(false, animated);
        if (to) to->beginAppearanceTransition(true, animated);
    }
    // Holding self strongly keeps the controller alive until the animation has finished. The
    // superview check leaves alone a view that has meanwhile moved elsewhere.
    auto finish = [self, from, to, fromView, onScreen, animated](bool) {
        // A screen no longer on top leaves the view tree (a later push may have put it back).
        if (fromView && self->topViewController() != from && fromView->superviewRaw() == self->view().get())
            fromView->removeFromSuperview();
        if (onScreen) {
            if (from) from->endAppearanceTransition();
            if (to) to->endAppearanceTransition();
        }
        if (auto d = self->delegate(); d && to) d->didShowViewController(*self, to, animated);
    };
    // Without a window, a new view or a request to animate, finish runs at once, so
    // didShowViewController() arrives before the push or pop returns.
    if (animated && toView && root->window()) {
        double w = content.width();
        if (forward) {
            // For a width of 320, the new view slides from x = 320 to 0 while the old one moves
            // left by a third, to about -107.
            toView->setFrame(content.offsetBy(w, 0));
            View::animate(PushTransitionDuration, AnimationCurve::EaseInOut,
                          [toView, fromView, content, w] {
                              toView->setFrame(content);
                              if (fromView) fromView->setFrame(content.offsetBy(-w / 3, 0));
                          },
                          finish);
        } else {
            if (fromView) fromView->setFrame(content);
            // The reverse of a push: at a width of 320 the revealed view moves from about -107 to
            // 0 and the leaving one from 0 to 320.
            toView->setFrame(content.offsetBy(-w / 3, 0));
            View::animate(PushTransitionDuration, AnimationCurve::EaseInOut,
                          [toView, fromView, content, w] {
                              toView->setFrame(content);
                              if (fromView) fromView->setFrame(content.offsetBy(w, 0));
                          },
                          finish);
        }
    } else {
        finish(true);
    }
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& vc, bool animated) {
    TS_ASSERT_MAIN_THREAD();
    if (!vc) return;
    if (std::find(m_stack.begin(), m_stack.end(), vc) != m_stack.end() || vc->parentViewController() ||
        vc->presentingViewController()) {
        foundation::LogString("NavigationController: cannot push " + vc->className() + ": it is already shown");
        return;
    }
    // Taken before the stack grows; afterwards topViewController() would already be vc.
    auto from = topViewController();
    m_stack.push_back(vc);
    vc->setParentViewController(std::static_pointer_cast<ViewController>(shared_from_this()));
    syncBarItems();
    transition(from, vc, animated, true);
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
    TS_ASSERT_MAIN_THREAD();
    // The root is never popped, so one screen or none gives null and changes nothing.
    if (m_stack.size() < 2) return nullptr;
    auto from = m_stack.back();
    m_stack.pop_back();
    from->setParentViewController(nullptr);
    syncBarItems();
    transition(from, topViewController(), animated, false);
    return from;
}

// Popping to B in [A, B, C, D] returns [C, D], in stack order. The result is empty when vc is not
// on the stack or is already on top.
std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const std::shared_ptr<ViewController>& vc, bool animated) {
    auto it = std::find(m_stack.begin(), m_stack.end(), vc);
    if (it == m_stack.end() || it + 1 == m_stack.end()) return {};
    auto from = m_stack.back();
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, m_stack.end());
    m_stack.erase(it + 1, m_stack.end());
    for (auto& p : popped) {
        p->setParentViewController(nullptr);
        // Screens between the target and the old top leave the view tree now; the old top stays
        // for transition() to slide out and remove.
        if (p != from && p->isViewLoaded()) p->view()->removeFromSuperview();
    }
    syncBarItems();
    transition(from, topViewController(), animated, false);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated) {
    if (m_stack.empty()) return {};
    return popToViewController(m_stack.front(), animated);
}

// Replaces the stack, whose entries must not be null. Screens absent from the new stack lose their
// parent, and the old top's view is left to transition(). The change runs as a push, even if the
// new top was lower in the old stack. An empty stack just removes the old view.
void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> stack, bool animated) {
    TS_ASSERT_MAIN_THREAD();
    auto from = topViewController();
    auto self = std::static_pointer_cast<ViewController>(shared_from_this());
    for (auto& old : m_stack)
        if (std::find(stack.begin(), stack.end(), old) == stack.end()) {
            old->setParentViewController(nullptr);
            if (old != from && old->isViewLoaded()) old->view()->removeFromSuperview();
        }
    m_stack = std::move(stack);
    for (auto& vc : m_stack) vc->setParentViewController(self);
    syncBarItems();
    transition(from, topViewController(), animated, true);
}

}  // namespace ui
