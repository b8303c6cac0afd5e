/*
 * Drives a navigation controller through pushes, pops and taps, and checks the callbacks its
 * screens receive, which views hang in the tree and what the bar shows. Most tests launch an
 * application with the controller's view in the fixture's window, so that screens really appear.
 * Probe controllers write their lifecycle calls into the shared event list, which a test clears
 * before each step it wants to judge alone. The last test lays out a bar by itself, without
 * controller or window, to check how a title and a back button share the width.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "tests/ui/ControllerSupport.h"

using namespace ui;
using uitest::Events;

namespace {

// Hands the launch callback over to a closure, so a test can decide what happens inside
// didFinishLaunching without a delegate class of its own.
class LaunchDelegate : public ApplicationDelegate {
public:
    explicit LaunchDelegate(std::function<void()> body) : m_body(std::move(body)) {}
    bool didFinishLaunchingWithOptions(Application&, const foundation::Dictionary&) override {
        m_body();
        return true;
    }

private:
    std::function<void()> m_body;
};

// Receives a bar button's action and records how often it came and from whom.
class Target : public foundation::Object {
public:
    int hits = 0;
    foundation::ObjectPtr lastSender;
    const foundation::ActionTable& actionTable() const override {
        // Built once, on the first call, and shared by every Target afterwards, so only member
        // function pointers belong in it, nothing tied to one instance.
        static const foundation::ActionTable table = [this] {
            foundation::ActionTable t(&this->Object::actionTable());
            t.add("hit:", &Target::hit);
            return t;
        }();
        return table;
    }
    void hit(const foundation::ObjectPtr& sender) {
        ++hits;
        lastSender = sender;
    }
};

class NavigationTest : public uitest::ControllerTest {
protected:
    // Launches an application whose window shows a navigation controller rooted at `root`.
    std::shared_ptr<NavigationController> launchWith(const std::shared_ptr<ViewController>& root) {
        auto nav = NavigationController::withRootViewController(root);
        // A local copy lets the closures below hold the window itself instead of capturing the
        // fixture.
        auto window = m_window;
        // The view is added while the application launches; by the time this returns, the root has
        // loaded and appeared, so a test that is not interested in those events clears them first.
        Application::sharedApplication().launch(
            [nav, window] {
                return std::make_shared<LaunchDelegate>([nav, window] { window->addSubview(nav->view()); });
            });
        return nav;
    }
};

TEST_F(NavigationTest, PushPopAndPopToRootKeepTheLifecycleOrder) {
    auto a = probe("a"), b = probe("b"), c = probe("c");
    auto nav = launchWith(a);
    EXPECT_EQ(*m_events, (Events{"a.load", "a.willAppear", "a.didAppear"}));

    m_events->clear();
    nav->pushViewController(b, false);
    // The new screen loads before anyone is told of the change; then come both "will" calls and
    // after them both "did" calls, the leaving screen first each time.
    EXPECT_EQ(*m_events, (Events{"b.load", "a.willDisappear", "b.willAppear", "a.didDisappear", "b.didAppear"}));
    EXPECT_EQ(nav->topViewController(), b);
    EXPECT_EQ(b->navigationController(), nav);
    EXPECT_EQ(b->view()->superview(), nav->view());
    EXPECT_EQ(a->view()->superview(), nullptr) << "a covered screen leaves the view tree";
    // The bar takes the top 44 points of the 568 point window, which leaves 524 for the screen.
    EXPECT_EQ(b->view()->frame(), (Rect{0, 44, 320, 524}));

    m_events->clear();
    EXPECT_EQ(nav->popViewControllerAnimated(false), b);
    EXPECT_EQ(*m_events, (Events{"b.willDisappear", "a.willAppear", "b.didDisappear", "a.didAppear"}));
    EXPECT_EQ(b->navigationController(), nullptr);

    nav->pushViewController(b, false);
    nav->pushViewController(c, false);
    m_events->clear();
    auto popped = nav->popToRootViewControllerAnimated(false);
    // The popped screens come back in stack order, bottom to top, without the root.
    EXPECT_EQ(popped, (std::vector<std::shared_ptr<ViewController>>{b, c}));
    EXPECT_EQ(*m_events, (Events{"c.willDisappear", "a.willAppear", "c.didDisappear", "a.didAppear"}))
        << "a screen in the middle that never showed hears nothing";
    EXPECT_EQ(nav->viewControllers().size(), 1u);

    m_events->clear();
    EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr) << "the root is never popped";
    EXPECT_TRUE(m_events->empty());
}

TEST_F(NavigationTest, AnimatedPushChangesTheStackAtOnceAndAppearsWhenTheSlideEnds) {
    auto a = probe("a"), b = probe("b");
    auto nav = launchWith(a);
    b->setTitle("Second");
    m_events->clear();

    nav->pushViewController(b, true);
    EXPECT_EQ(nav->topViewController(), b);
    EXPECT_EQ(nav->visibleViewController(), b);
    EXPECT_EQ(nav->navigationBar()->topItem()->title(), "Second");
    // Only the first half of the callbacks has come: the two "did" calls wait for the slide, while
    // the stack and the bar title have already changed.
    EXPECT_EQ(*m_events, (Events{"b.load", "a.willDisappear", "b.willAppear"}));

    // One second is longer than the slide, so the transition is complete afterwards.
    advance(1.0);
    EXPECT_EQ(*m_events, (Events{"b.load", "a.willDisappear", "b.willAppear", "a.didDisappear", "b.didAppear"}));
    EXPECT_EQ(a->view()->superview(), nullptr);

    // Pushing a screen that is already on the stack is refused.
    nav->pushViewController(b, false);
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_TRUE(logged("cannot push"));
}

TEST_F(NavigationTest, BarShowsTitleBackButtonAndItemsAsTappableViews) {
    auto a = probe("a"), b = probe("b");
    a->setTitle("Menu");
    auto nav = launchWith(a);
    auto bar = nav->navigationBar();
    EXPECT_EQ(bar->frame(), (Rect{0, 0, 320, 44}));
    ASSERT_TRUE(bar->titleLabel());
    EXPECT_EQ(bar->titleLabel()->text(), "Menu");
    EXPECT_EQ(bar->titleLabel()->superview(), bar);

    nav->pushViewController(b, false);
    b->setTitle("Editor");
    EXPECT_EQ(bar->titleLabel()->text(), "Editor") << "a title set later reaches the bar";
    auto back = bar->backButton();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->superview(), bar);
    // A search instead of an equality leaves the button free to add something around the previous
    // screen's title.
    EXPECT_NE(back->currentTitle().find("Menu"), std::string::npos);

    // A right item's button sends its action to the target with the item as sender.
    auto target = std::make_shared<Target>();
    auto item = std::make_shared<BarButtonItem>("More", BarButtonItemStyle::Plain, target, "hit:");
    b->navigationItem()->setRightBarButtonItem(item);
    auto button = std::dynamic_pointer_cast<Button>(item->view());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->superview(), bar);
    // 160 is the middle of the 320 point bar.
    EXPECT_GT(button->frame().x(), 160) << "right items sit at the right end";
    // The tap goes to the window at a point, not to the button, so the button must really be
    // reachable where it is drawn.
    m_window->tap(uitest::ControllerTest::centerInWindow(*button));
    EXPECT_EQ(target->hits, 1);
    EXPECT_EQ(target->lastSender, item);

    // Tapping the back button pops.
    m_window->tap(uitest::ControllerTest::centerInWindow(*back));
    // No advance() comes between the tap and these checks: the stack and the bar's items have to
    // change without waiting for a slide.
    EXPECT_EQ(nav->topViewController(), a);
    EXPECT_EQ(button->superview(), nullptr) << "the popped screen's items leave the bar";

    // A left item replaces the back button; hidesBackButton hides it.
    nav->pushViewController(b, false);
    b->navigationItem()->setHidesBackButton(true);
    // The bar still has to return its back button while it is hidden, since the superview is read
    // through it.
    EXPECT_EQ(bar->backButton()->superview(), nullptr);
    auto left = std::make_shared<BarButtonItem>("Back", BarButtonItemStyle::Plain, target, "hit:");
    b->navigationItem()->setLeftBarButtonItem(left);
    EXPECT_EQ(left->view()->superview(), bar);
    EXPECT_LT(left->view()->frame().x(), 20);
}

TEST_F(NavigationTest, HiddenBarGivesTheScreenTheWholeHeight) {
    auto a = probe("a");
    auto nav = launchWith(a);
    nav->setNavigationBarHidden(true);
    EXPECT_TRUE(nav->navigationBar()->isHidden());
    EXPECT_EQ(a->view()->frame(), (Rect{0, 0, 320, 568}));
    nav->setNavigationBarHidden(false);
    EXPECT_EQ(a->view()->frame(), (Rect{0, 44, 320, 524}));
}

TEST_F(NavigationTest, StackChangesBeforeTheViewLoadsGiveNoCallbacks) {
    auto a = probe("a"), b = probe("b");
    // Made directly instead of through launchWith, so the controller's view is neither loaded nor
    // in a window. Even an animated push then only changes the stack.
    auto nav = NavigationController::withRootViewController(a);
    nav->pushViewController(b, true);
    EXPECT_TRUE(m_events->empty());
    EXPECT_FALSE(a->isViewLoaded());
    // Loading the controller's view shows only the top screen.
    nav->view();
    EXPECT_TRUE(b->isViewLoaded());
    EXPECT_FALSE(a->isViewLoaded());
    EXPECT_EQ(b->view()->superview(), nav->view());
}

}  // namespace

namespace {

// A title is fitted between the bar's buttons, never cut: a long back title gives way to "Back",
// then the title's font shrinks; a title that fits keeps its font and the back title its text.
TEST(NavigationBarFitTest, TheTitleFitsBetweenTheButtons) {
    // `shownBack` is the text expected on the back button after layout; `shrunk` tells whether the
    // title's font must end up below its 18 points.
    struct Case {
        std::string back, title, shownBack;
        bool shrunk;
    };
    // In turn: the back title gives way and that is enough; both fit as they are; even with "Back"
    // the title is too wide, so its font shrinks too.
    const Case cases[] = {
        {"Help & Share", "Instructions", "Back", false},
        {"Menu", "Help", "Menu", false},
        {"Help & Share", "Instructions and Help", "Back", true},
    };
    for (const auto& c : cases) {
        auto bar = std::make_shared<NavigationBar>(Rect{0, 0, 320, 44});
        TextAttributes bold;  // as the help screens set it
        bold.font = Font::boldSystemFontOfSize(18);
        bar->setTitleTextAttributes(bold);
        auto top = std::make_shared<NavigationItem>(c.title);
        // The empty target is enough because the button is never tapped; it is here to take up
        // room at the right end.
        top->setRightBarButtonItem(std::make_shared<BarButtonItem>("Close", BarButtonItemStyle::Bordered,
                                                                   std::weak_ptr<foundation::Object>(), "close:"));
        // The last item is the one on top; the one before it supplies the back title.
        bar->setItems({std::make_shared<NavigationItem>(c.back), top});
        // Called by hand, after the attributes and items are set, because no window lays this bar
        // out.
        bar->layoutSubviews();
        std::shared_ptr<Label> title;
        std::shared_ptr<Button> back;
        for (auto& v : bar->subviews()) {
            if (auto l = std::dynamic_pointer_cast<Label>(v)) title = l;
            // The back button and "Close" are both Buttons, so position tells them apart: only the
            // back button starts in the left 100 points.
            if (auto b = std::dynamic_pointer_cast<Button>(v); b && b->frame().x() < 100) back = b;
        }
        ASSERT_TRUE(title && back) << c.title;
        // Given practically unlimited width, the label reports what its text needs at the current
        // font; more than its frame would mean a cut title. Half a point is allowed for rounding.
        EXPECT_LE(title->sizeThatFits(Size{1e6, 44}).width, title->frame().width() + 0.5) << c.title;
        EXPECT_FALSE(title->frame().intersects(back->frame())) << c.title;
        EXPECT_EQ(back->currentTitle(), c.shownBack) << c.title;
        // Compares two truth values, so a font that shrinks without need fails just as one that
        // stays too large.
        EXPECT_EQ(title->font().pointSize() < 18, c.shrunk) << c.title;
    }
}

}  // namespace
