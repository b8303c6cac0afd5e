/*
 * Modal presentation is followed through its whole life here: who becomes the presenter, which
 * appearance callbacks run and when, and which views stay in the window. The fixture puts a
 * two-screen navigation stack on screen, each test presents and dismisses over it, and the shared
 * event list records the callbacks in order. Animated steps finish only when a test advances the
 * time, so the state halfway through can be checked too.
 */
#include <gtest/gtest.h>

#include "platform/ui/NavigationController.h"
#include "tests/ui/ControllerSupport.h"

using namespace ui;
using uitest::Events;

namespace {

class ModalTest : public uitest::ControllerTest {
protected:
    // A navigation controller on screen with `a` at the bottom and `b` on top.
    void showStack() {
        // The probes log their lifecycle calls to the fixture's event list under these names.
        a = probe("a");
        b = probe("b");
        nav = NavigationController::withRootViewController(a);
        nav->pushViewController(b, false);
        m_window->addSubview(nav->view());
        // No application is launched here, so the appearance transition is run by hand. Without it
        // the stack would not count as shown, and later presentations would have no visible screen
        // to send disappearance callbacks to.
        nav->beginAppearanceTransition(true, false);
        nav->endAppearanceTransition();
        // Drops the events of the setup, so each test sees only what its own steps cause.
        m_events->clear();
    }
    std::shared_ptr<uitest::Probe> a, b;
    std::shared_ptr<NavigationController> nav;
};

TEST_F(ModalTest, FullScreenPresentationAndDismissal) {
    showStack();
    auto m = probe("m");
    bool presented = false, dismissed = false;

    // The request comes from the inner screen b, but the navigation controller around it becomes
    // the presenter. The callbacks still go to b, the screen that was showing.
    b->presentViewController(m, true, [&] { presented = true; });
    EXPECT_EQ(m->presentingViewController(), nav) << "the outermost screen presents";
    EXPECT_EQ(nav->presentedViewController(), m);
    EXPECT_EQ(nav->visibleViewController(), m);
    // Only the first half of the callbacks has run; the did calls and the completion wait for the
    // animation to end.
    EXPECT_EQ(*m_events, (Events{"m.load", "b.willDisappear", "m.willAppear"}));
    EXPECT_FALSE(presented);

    // One second of test time is enough to carry the animation past its end.
    advance(1.0);
    EXPECT_TRUE(presented);
    EXPECT_EQ(*m_events, (Events{"m.load", "b.willDisappear", "m.willAppear", "m.didAppear", "b.didDisappear"}));
    EXPECT_EQ(m->view()->frame(), (Rect{0, 0, 320, 568}));
    EXPECT_EQ(m->view()->superview(), m_window);
    EXPECT_TRUE(nav->view()->isHidden()) << "a full-screen modal takes the presenter off screen";

    m_events->clear();
    m->dismissViewControllerAnimated(true, [&] { dismissed = true; });
    // The presenter is unhidden as the dismissal starts, because it has to be visible while the
    // modal leaves.
    EXPECT_FALSE(nav->view()->isHidden());
    EXPECT_EQ(*m_events, (Events{"m.willDisappear", "b.willAppear"}));
    // Until the dismissal ends the screen still counts as presented: a second presentation waits.
    EXPECT_EQ(nav->presentedViewController(), m);
    auto other = probe("other");
    b->presentViewController(other, false);
    // A refused presentation leaves no link to a presenter, and the running dismissal goes on
    // undisturbed.
    EXPECT_EQ(other->presentingViewController(), nullptr);
    EXPECT_TRUE(logged("already presenting"));

    advance(1.0);
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(*m_events, (Events{"m.willDisappear", "b.willAppear", "m.didDisappear", "b.didAppear"}));
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    // The links are cleared on both sides and the view leaves the window, so the same controller
    // could be presented again.
    EXPECT_EQ(m->presentingViewController(), nullptr);
    EXPECT_EQ(m->view()->superview(), nullptr);
    EXPECT_EQ(nav->visibleViewController(), b);
}

TEST_F(ModalTest, FormSheetOnAPadLeavesThePresenterShown) {
    // The device is chosen before the stack is built, so the views are laid out for the pad from
    // the start.
    setDevice("ipad");
    showStack();
    auto m = probe("m");
    m->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    m->setModalTransitionStyle(ModalTransitionStyle::CoverVertical);
    nav->presentViewController(m, false);
    // The sheet is centred on the 768 x 1024 screen: (768 - 540) / 2 = 114 and (1024 - 620) / 2 =
    // 202.
    EXPECT_EQ(m->view()->frame(), (Rect{114, 202, 540, 620}));
    // b gets no disappearance calls, since it stays visible around the sheet.
    EXPECT_EQ(*m_events, (Events{"m.load", "m.willAppear", "m.didAppear"}));
    EXPECT_FALSE(nav->view()->isHidden());
    size_t withSheet = m_window->subviews().size();
    EXPECT_EQ(withSheet, 3u) << "navigation view, dimming view, sheet";

    m_events->clear();
    // Here the presenter itself is asked to dismiss, which works as well as asking the presented
    // screen. The dimming view goes together with the sheet.
    nav->dismissViewControllerAnimated(false);
    EXPECT_EQ(*m_events, (Events{"m.willDisappear", "m.didDisappear"}));
    EXPECT_EQ(m_window->subviews().size(), 1u);
}

TEST_F(ModalTest, FormSheetOnAPhoneCoversTheScreen) {
    showStack();
    auto m = probe("m");
    m->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    b->presentModalViewController(m, false);
    EXPECT_EQ(m->view()->frame(), (Rect{0, 0, 320, 568}));
    // On a phone the style falls back to full screen, so b does get its disappearance calls,
    // unlike on the pad.
    EXPECT_EQ(*m_events, (Events{"m.load", "b.willDisappear", "m.willAppear", "m.didAppear", "b.didDisappear"}));
}

TEST_F(ModalTest, AScreenInsideAPresentedStackDismissesTheWholeStack) {
    showStack();
    auto inner = probe("inner");
    auto sheetNav = NavigationController::withRootViewController(inner);
    nav->presentViewController(sheetNav, false);
    EXPECT_EQ(nav->visibleViewController(), sheetNav);
    EXPECT_EQ(inner->navigationController(), sheetNav);

    // A screen presented on top goes along with the stack.
    auto top = probe("top");
    inner->presentViewController(top, false);
    EXPECT_EQ(sheetNav->presentedViewController(), top);
    // The visible screen is found by following the chain of presentations to its end: nav presents
    // sheetNav, which presents top.
    EXPECT_EQ(nav->visibleViewController(), top);

    m_events->clear();
    inner->dismissViewControllerAnimated(false);  // dismisses what the stack presents: `top`
    EXPECT_EQ(sheetNav->presentedViewController(), nullptr);
    EXPECT_EQ(nav->presentedViewController(), sheetNav);

    // Puts top back, so that dismissing from nav has two levels to take down at once.
    inner->presentViewController(top, false);
    nav->dismissViewControllerAnimated(false);
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_EQ(top->presentingViewController(), nullptr);
    EXPECT_EQ(top->view()->superview(), nullptr);
    EXPECT_EQ(sheetNav->view()->superview(), nullptr);
    EXPECT_FALSE(nav->view()->isHidden());
    EXPECT_EQ(nav->visibleViewController(), b);
}

TEST_F(ModalTest, OrientationDefaultsFollowTheIdiom) {
    auto vc = probe("v");
    EXPECT_EQ(vc->supportedInterfaceOrientations(), InterfaceOrientationMask::AllButUpsideDown);
    // The mask has one bit per orientation: 2 for portrait plus 8 and 16 for the two landscapes.
    // Upside down would be 4.
    EXPECT_EQ(InterfaceOrientationMask::AllButUpsideDown, 26u);
    EXPECT_EQ(InterfaceOrientationMask::Portrait, 2u);
    EXPECT_FALSE(vc->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::PortraitUpsideDown));
    EXPECT_TRUE(vc->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft));
    setDevice("ipad");
    // The same controller now answers differently, so the default is worked out from the current
    // device at each call, not stored at creation.
    EXPECT_EQ(vc->supportedInterfaceOrientations(), InterfaceOrientationMask::All);
}

}  // namespace
