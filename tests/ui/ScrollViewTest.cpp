#include <gtest/gtest.h>

#include <algorithm>

#include "ViewSupport.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

using namespace ui;

namespace {

class Delegate : public ScrollViewDelegate {
public:
    ViewPtr zoomView;
    std::vector<std::string> calls;
    double endScale = 0;
    View* endView = nullptr;
    ViewPtr viewForZoomingInScrollView(ScrollView&) override { return zoomView; }
    void scrollViewDidScroll(ScrollView&) override { calls.push_back("scroll"); }
    void scrollViewDidZoom(ScrollView& s) override { calls.push_back("zoom " + std::to_string(s.zoomScale()).substr(0, 4)); }
    void scrollViewWillBeginZooming(ScrollView&, View*) override { calls.push_back("willZoom"); }
    void scrollViewDidEndZooming(ScrollView&, View* v, double scale) override {
        calls.push_back("endZoom");
        endView = v;
        endScale = scale;
    }
    void scrollViewWillBeginDragging(ScrollView&) override { calls.push_back("willDrag"); }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
        calls.push_back(decelerate ? "endDrag decelerating" : "endDrag");
    }
    void scrollViewWillBeginDecelerating(ScrollView&) override { calls.push_back("willDecelerate"); }
    void scrollViewDidEndDecelerating(ScrollView&) override { calls.push_back("endDecelerating"); }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { calls.push_back("endAnimation"); }
    int count(const std::string& call) const { return int(std::count(calls.begin(), calls.end(), call)); }
};

struct ViewsScroll : ::testing::Test {
    testsupport::ManualMainLoop loop{100};
    std::shared_ptr<Window> window = Window::create({0, 0, 320, 480});
    std::shared_ptr<ScrollView> scroll = ScrollView::create({0, 100, 291, 157});
    std::shared_ptr<ImageView> strip = ImageView::create({0, 0, 600, 157});
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    void SetUp() override {
        window->addSubview(scroll);
        scroll->addSubview(strip);
        scroll->setContentSize({600, 157});
        scroll->setMinimumZoomScale(1);
        scroll->setMaximumZoomScale(5);
        scroll->setDelegate(delegate);
        delegate->zoomView = strip;
    }
};

}  // namespace

TEST_F(ViewsScroll, ZoomScaleIsClampedAndScalesTheZoomView) {
    struct Case {
        double requested, expected;
    } cases[] = {{3, 3}, {9, 5}, {0.2, 1}, {5, 5}};
    for (auto c : cases) {
        scroll->setZoomScale(c.requested, true);
        EXPECT_DOUBLE_EQ(scroll->zoomScale(), c.expected) << c.requested;
        EXPECT_DOUBLE_EQ(strip->frame().width(), 600 * c.expected);
        EXPECT_DOUBLE_EQ(strip->frame().x(), 0);
        EXPECT_DOUBLE_EQ(scroll->contentSize().width, 600 * c.expected);
    }
    // Setting the scale it already has tells nobody; a programmatic zoom is not a pinch.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"zoom 3.00", "zoom 5.00", "zoom 1.00", "zoom 5.00"}));
    scroll->setZoomScale(0);
    scroll->setZoomScale(-1);
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 5);
}

TEST_F(ViewsScroll, PinchTellsTheDelegateAndKeepsTheCentreInPlace) {
    scroll->setContentOffset({100, 0});
    delegate->calls.clear();
    // The content point under x = 150 of the scroll view (content x 250) stays put.
    scroll->zoomBy(2, {250, 50});
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 2);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().x, 350);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"willZoom", "zoom 2.00", "scroll", "endZoom"}));
    EXPECT_EQ(delegate->endView, strip.get());
    EXPECT_DOUBLE_EQ(delegate->endScale, 2);
    // A pinch past the maximum stops at it, and the end still reports the clamped scale.
    scroll->zoomBy(10, {0, 0});
    EXPECT_DOUBLE_EQ(delegate->endScale, 5);
}

TEST_F(ViewsScroll, WithoutAZoomViewNothingZooms) {
    delegate->zoomView = nullptr;
    scroll->setZoomScale(3);
    scroll->zoomBy(2, {10, 10});
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 1);
    EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(ViewsScroll, DraggingScrollsWithTheFingerAndSettlesInsideTheInsets) {
    scroll->setContentInset({0, 15, 0, 14});
    EXPECT_EQ(scroll->minimumContentOffset(), (Point{-15, 0}));
    EXPECT_EQ(scroll->maximumContentOffset(), (Point{600 + 14 - 291, 0}));
    window->drag({200, 150}, {100, 150});
    EXPECT_DOUBLE_EQ(scroll->contentOffset().x, 100);
    EXPECT_EQ(delegate->calls.front(), "willDrag");
    EXPECT_EQ(std::count(delegate->calls.begin(), delegate->calls.end(), "endDrag"), 1);
    // Dragged far past the start: released there, it springs back to the left inset.
    delegate->calls.clear();
    window->drag({10, 150}, {300, 150});
    EXPECT_LT(scroll->contentOffset().x, -15);
    EXPECT_TRUE(scroll->isDecelerating());
    EXPECT_EQ(delegate->count("endDrag decelerating"), 1);
    loop.advance(1);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().x, -15);
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_EQ(delegate->calls.back(), "endDecelerating");
    // Scrolling off: a drag does nothing.
    scroll->setScrollEnabled(false);
    window->drag({200, 150}, {100, 150});
    EXPECT_DOUBLE_EQ(scroll->contentOffset().x, -15);
}

namespace {
// A finger moving `dx` points over `seconds` in 10 ms steps on the manual clock, then lifted.
void flick(Window& window, testsupport::ManualMainLoop& loop, Point from, double dx, double seconds) {
    window.sendTouch(TouchPhase::Began, from);
    int steps = int(seconds / 0.01);
    for (int i = 1; i <= steps; ++i) {
        loop.advance(0.01);
        window.sendTouch(TouchPhase::Moved, {from.x + dx * i / steps, from.y});
    }
    window.sendTouch(TouchPhase::Ended, {from.x + dx, from.y});
}
}  // namespace

TEST_F(ViewsScroll, AFlickGlidesOnSlowsAndStopsInsideTheContent) {
    scroll->setContentSize({6000, 157});
    flick(*window, loop, {250, 150}, -100, 0.1);  // 1000 points a second to the left
    double released = scroll->contentOffset().x;
    EXPECT_NEAR(released, 100, 1e-9);
    EXPECT_EQ(delegate->count("endDrag decelerating"), 1);
    EXPECT_EQ(delegate->count("willDecelerate"), 1);
    EXPECT_TRUE(scroll->isDecelerating());
    loop.advance(0.2);
    double early = scroll->contentOffset().x;
    loop.advance(0.2);
    double later = scroll->contentOffset().x;
    EXPECT_GT(early - released, later - early) << "slows down";
    loop.advance(5);
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_EQ(delegate->count("endDecelerating"), 1);
    // With the platform's rate (0.998 a millisecond) a 1000 pt/s flick glides about 500 points.
    EXPECT_NEAR(scroll->contentOffset().x - released, 500, 30);

    // A finger on the gliding content stops it; a slow release does not glide.
    delegate->calls.clear();
    flick(*window, loop, {250, 150}, -100, 0.1);
    loop.advance(0.1);
    window->sendTouch(TouchPhase::Began, {100, 150});
    EXPECT_FALSE(scroll->isDecelerating());
    double caught = scroll->contentOffset().x;
    loop.advance(1);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().x, caught);
    window->sendTouch(TouchPhase::Ended, {100, 150});
    flick(*window, loop, {250, 150}, -30, 1.0);  // 30 points a second
    EXPECT_EQ(delegate->calls.back(), "endDrag");

    // Flung towards the end: it never rests beyond the last offset.
    scroll->setContentOffset({5600, 0});
    flick(*window, loop, {250, 150}, -150, 0.05);
    loop.advance(5);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().x, scroll->maximumContentOffset().x);
}

TEST_F(ViewsScroll, AnimatedContentOffsetMovesOnTheClockAndReportsItsEnd) {
    scroll->setContentOffset({200, 0}, true);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().x, 0);
    loop.advance(ScrollView::kScrollAnimationDuration / 2);
    double midway = scroll->contentOffset().x;
    EXPECT_GT(midway, 0);
    EXPECT_LT(midway, 200);
    loop.advance(ScrollView::kScrollAnimationDuration);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().x, 200);
    EXPECT_EQ(delegate->count("endAnimation"), 1);
    EXPECT_GT(delegate->count("scroll"), 3);
    // A plain setting during an animation wins and ends it silently.
    scroll->setContentOffset({0, 0}, true);
    loop.advance(0.05);
    scroll->setContentOffset({50, 0});
    loop.advance(1);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().x, 50);
    EXPECT_EQ(delegate->count("endAnimation"), 1);
}

TEST_F(ViewsScroll, TwoFingersPinchAboutTheirMidpoint) {
    scroll->setContentOffset({100, 0});
    delegate->calls.clear();
    // Fingers at window x 100 and 200 (scroll x 100..200, content 200..300), spreading to twice as far.
    ASSERT_TRUE(window->pinch({150, 150}, 2, 100));
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 2);
    EXPECT_EQ(scroll->pinchGestureCount(), 1);
    EXPECT_EQ(delegate->calls.front(), "willZoom");
    EXPECT_EQ(delegate->calls.back(), "endZoom");
    EXPECT_EQ(delegate->count("willDrag"), 0);
    // The content point under the midpoint (content x 250) is still under it: at zoom 2 it is 500.
    EXPECT_NEAR(scroll->contentOffset().x + 150, 500, 1e-6);
    EXPECT_FALSE(scroll->isZooming());
}

TEST_F(ViewsScroll, IndicatorsShowOverOpaqueContentWhileScrolling) {
    strip->setBackgroundColor(Color::whiteColor());
    auto at = [&] {
        auto img = Renderer::renderView(*scroll, 1);
        return img->pixelAt(100, 157 - 3);  // inside the horizontal indicator's band
    };
    EXPECT_EQ(at(), 0xffffffffu) << "no indicator at rest";
    window->sendTouch(TouchPhase::Began, {200, 150});
    window->sendTouch(TouchPhase::Moved, {150, 150});
    ASSERT_TRUE(scroll->isDragging());
    EXPECT_NE(at(), 0xffffffffu) << "the indicator is drawn over the content";
    window->sendTouch(TouchPhase::Ended, {150, 150});
}
