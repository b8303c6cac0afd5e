/*
 * Sends synthetic touches through a Window and checks which view receives them and in which
 * coordinates. The fixture puts two recording views next to each other with a gap between; a test
 * either compares a view's log of delivered phases with expected strings or asks hitTest()
 * directly. A touch belongs to a finger number and its target is chosen when it begins, so the
 * order of the calls matters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ViewSupport.h"
#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

using namespace ui;
using testsupport::ManualMainLoop;
using views_test::RecordingView;

namespace {

struct ViewsTouch : ::testing::Test {
    ManualMainLoop loop{100};
    std::shared_ptr<Window> window = Window::create({0, 0, 320, 480});
    std::shared_ptr<RecordingView> a = std::make_shared<RecordingView>(Rect{0, 0, 100, 100});
    std::shared_ptr<RecordingView> b = std::make_shared<RecordingView>(Rect{200, 0, 100, 100});
    void SetUp() override {
        window->addSubview(a);
        window->addSubview(b);
    }
};

}  // namespace

TEST_F(ViewsTouch, LaterPhasesGoToTheViewTheTouchBeganIn) {
    window->sendTouch(TouchPhase::Began, {10, 10});
    window->sendTouch(TouchPhase::Moved, {250, 50});  // over b now
    window->sendTouch(TouchPhase::Ended, {260, 60});
    // a sits at the window's origin, so its logged coordinates equal the window's, even for points
    // outside its 100x100 bounds.
    EXPECT_EQ(a->log, (std::vector<std::string>{"began 10,10", "moved 250,50", "ended 260,60"}));
    EXPECT_TRUE(b->log.empty());
    EXPECT_EQ(window->activeTouchCount(), 0);
    // Phases of a finger that never went down are ignored.
    EXPECT_FALSE(window->sendTouch(TouchPhase::Moved, {10, 10}, 7));
}

TEST_F(ViewsTouch, ExclusiveTouchHoldsTheScreenAndWaitsForOthers) {
    b->setExclusiveTouch(true);
    // A finger already down on a keeps b from getting a second finger.
    EXPECT_TRUE(window->sendTouch(TouchPhase::Began, {10, 10}, 1));
    EXPECT_FALSE(window->sendTouch(TouchPhase::Began, {210, 10}, 2));
    EXPECT_TRUE(b->log.empty());
    window->sendTouch(TouchPhase::Ended, {10, 10}, 1);
    // While b holds a touch no other finger is delivered anywhere.
    EXPECT_TRUE(window->sendTouch(TouchPhase::Began, {210, 10}, 2));
    EXPECT_FALSE(window->sendTouch(TouchPhase::Began, {10, 10}, 3));
    // The two entries are finger 1's began and ended; finger 3 left nothing here.
    EXPECT_EQ(a->log.size(), 2u);
    window->sendTouch(TouchPhase::Ended, {210, 10}, 2);
    EXPECT_TRUE(window->sendTouch(TouchPhase::Began, {10, 10}, 3));
}

TEST_F(ViewsTouch, HitTestingSkipsHiddenTransparentAndDisabledViews) {
    // Same frame as a and added later, so top is in front and a is what a skipped top uncovers.
    auto top = std::make_shared<RecordingView>(Rect{0, 0, 100, 100});
    window->addSubview(top);
    struct Case {
        const char* name;
        std::function<void(View&)> change;
        bool topGetsIt;
    } cases[] = {
        {"visible", [](View&) {}, true},
        {"hidden", [](View& v) { v.setHidden(true); }, false},
        {"alpha below 0.01", [](View& v) { v.setAlpha(0.005); }, false},
        {"alpha 0.01", [](View& v) { v.setAlpha(0.01); }, true},
        {"interaction off", [](View& v) { v.setUserInteractionEnabled(false); }, false},
    };
    for (auto& c : cases) {
        // Each case changes at most one property, so all three are put back first and no case
        // inherits the one before.
        top->setHidden(false);
        top->setAlpha(1);
        top->setUserInteractionEnabled(true);
        c.change(*top);
        EXPECT_EQ(window->hitTest({50, 50}).get(), c.topGetsIt ? top.get() : a.get()) << c.name;
    }
    // A view whose bounds miss the point hides its subviews even where they stick out.
    auto child = std::make_shared<RecordingView>(Rect{90, 90, 50, 50});
    a->addSubview(child);
    top->removeFromSuperview();
    EXPECT_EQ(window->hitTest({95, 95}).get(), child.get());
    // (120, 120) lies in the child's 90..140 square but outside a, which ends at 100, so the
    // window itself is hit.
    EXPECT_EQ(window->hitTest({120, 120}).get(), window.get());
}

TEST_F(ViewsTouch, HitTestingAndConversionFollowTransformsAndScrolling) {
    // b is scaled 2x about its centre (250, 50): it covers 150..350 x -50..150.
    b->setTransform(AffineTransform::makeScale(2, 2));
    EXPECT_EQ(window->hitTest({160, 120}).get(), b.get());
    // Undoes the scale about the centre: x = 50 + (160 - 250) / 2 = 5 and y = 50 + (120 - 50) / 2
    // = 85.
    Point local = b->convertPointFromView({160, 120}, nullptr);
    EXPECT_DOUBLE_EQ(local.x, 5);
    EXPECT_DOUBLE_EQ(local.y, 85);
    EXPECT_EQ(b->convertPointToView(local, nullptr), (Point{160, 120}));

    // Rotated a quarter turn about its centre: the 100x20 bar becomes 20x100.
    auto bar = std::make_shared<RecordingView>(Rect{100, 200, 100, 20});
    window->addSubview(bar);
    bar->setTransform(AffineTransform::makeRotation(M_PI / 2));
    // The turned bar covers 140..160 x 160..260: this point is above the old frame, and (110, 210)
    // is inside the old frame only.
    EXPECT_EQ(window->hitTest({150, 170}).get(), bar.get());
    EXPECT_NE(window->hitTest({110, 210}).get(), bar.get());

    // A bounds origin (scroll offset) shifts the subviews.
    a->setBounds({0, 40, 100, 100});
    auto inner = std::make_shared<RecordingView>(Rect{0, 40, 10, 10});
    a->addSubview(inner);
    EXPECT_EQ(window->hitTest({5, 5}).get(), inner.get());
    // In a's own coordinates the origin stays at y 40; towards the window a's bounds origin is
    // subtracted, giving 0.
    EXPECT_EQ(inner->convertPointToView({0, 0}, a.get()), (Point{0, 40}));
    EXPECT_EQ(inner->convertPointToView({0, 0}, nullptr), (Point{0, 0}));
}

TEST_F(ViewsTouch, UnhandledTouchesPassToTheSuperview) {
    auto plain = View::create({10, 10, 20, 20});
    a->addSubview(plain);
    // plain has no touch handlers of its own, and a logs the point in its own coordinates, not
    // plain's (5, 5).
    window->tap({15, 15});
    EXPECT_EQ(a->log, (std::vector<std::string>{"began 15,15", "ended 15,15"}));
}

TEST_F(ViewsTouch, DraggingInsideAScrollViewCancelsContentButNotControls) {
    auto scroll = ScrollView::create({0, 200, 320, 200});
    scroll->setContentSize({320, 1000});
    window->addSubview(scroll);
    auto content = std::make_shared<RecordingView>(Rect{0, 0, 320, 100});
    auto button = Button::create({0, 100, 100, 50});
    scroll->addSubview(content);
    scroll->addSubview(button);

    window->sendTouch(TouchPhase::Began, {50, 250});
    window->sendTouch(TouchPhase::Moved, {50, 245});  // within the slop: still the content's
    window->sendTouch(TouchPhase::Moved, {50, 220});  // the scroll view takes over
    window->sendTouch(TouchPhase::Moved, {50, 200});
    window->sendTouch(TouchPhase::Ended, {50, 200});
    EXPECT_EQ(content->log, (std::vector<std::string>{"began 50,50", "moved 50,45", "cancelled 50,20"}));
    // The offset is the whole way from 250 to 200, so the points spent within the slop are not
    // lost.
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 50}));

    int ups = 0;
    button->addAction([&](Control&) { ++ups; }, ControlEvent::TouchUpInside);
    scroll->setContentOffset({0, 0});
    window->sendTouch(TouchPhase::Began, {50, 320});
    // Thirty points, as far as the move that cancelled the content, and above the button's top
    // edge; the finger then returns inside before it lifts, so it counts as one press.
    window->sendTouch(TouchPhase::Moved, {50, 290});
    window->sendTouch(TouchPhase::Ended, {50, 310});
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
}
