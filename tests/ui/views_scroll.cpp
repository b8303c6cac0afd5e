/*
 * Checks zooming, dragging and content insets of a ScrollView by driving it directly or with
 * finger drags through the window. The fixture shows a 600-point strip in a 291-point view with a
 * zoom range of 1 to 5, and Delegate supplies the view to zoom and lists the callbacks in order.
 * Where earlier calls would get in the way, a test clears that list before the step it checks.
 */
#include <gtest/gtest.h>

#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "views_support.h"

using namespace ui;

namespace {

// Answers with zoomView, which may be null to forbid zooming, and logs each callback as a string;
// the end of a zoom also keeps its view and scale.
class Delegate : public ScrollViewDelegate {
public:
    ViewPtr zoomView;
    std::vector<std::string> calls;
    double endScale = 0;
    View* endView = nullptr;
    ViewPtr viewForZoomingInScrollView(ScrollView&) override { return zoomView; }
    void scrollViewDidScroll(ScrollView&) override { calls.push_back("scroll"); }
    // to_string() gives "3.000000"; four characters leave "3.00".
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
};

struct ViewsScroll : ::testing::Test {
    views_test::ManualLoop loop;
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
    // Each case moves the scale (1 to 3 to 5 to 1 to 5), so each gives one zoom call in the list
    // below.
    for (auto c : cases) {
        scroll->setZoomScale(c.requested, true);
        EXPECT_DOUBLE_EQ(scroll->zoomScale(), c.expected) << c.requested;
        EXPECT_DOUBLE_EQ(strip->frame().width(), 600 * c.expected);
        EXPECT_DOUBLE_EQ(strip->frame().x(), 0);
        EXPECT_DOUBLE_EQ(scroll->contentSize().width, 600 * c.expected);
    }
    // Setting the scale it already has tells nobody; a programmatic zoom is not a pinch.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"zoom 3.00", "zoom 5.00", "zoom 1.00", "zoom 5.00"}));
    // Zero and negative scales are ignored, not clamped: the scale stays 5 rather than dropping to
    // 1.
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
    // Content x 250 becomes 500 at twice the scale, and 500 - 150 = 350 keeps it under the same
    // spot.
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
    // The second inset value is the left and the fourth the right: 600 + 14 - 291 = 323.
    EXPECT_EQ(scroll->maximumContentOffset(), (Point{600 + 14 - 291, 0}));
    window->drag({200, 150}, {100, 150});
    EXPECT_DOUBLE_EQ(scroll->contentOffset().x, 100);
    EXPECT_EQ(delegate->calls.front(), "willDrag");
    // Exactly one plain "endDrag": the finger lifted without the view going on to decelerate.
    EXPECT_EQ(std::count(delegate->calls.begin(), delegate->calls.end(), "endDrag"), 1);
    // Dragged far past the start: it bounces back to the left inset.
    delegate->calls.clear();
    window->drag({10, 150}, {300, 150});
    // From offset 100 the 290-point drag would lead to -190, so it settles at the minimum, -15.
    EXPECT_DOUBLE_EQ(scroll->contentOffset().x, -15);
    // The last call is a scroll, so settling is reported after the drag's end.
    EXPECT_EQ(delegate->calls.back(), "scroll");
    // Scrolling off: a drag does nothing.
    scroll->setScrollEnabled(false);
    window->drag({200, 150}, {100, 150});
    EXPECT_DOUBLE_EQ(scroll->contentOffset().x, -15);
}
