// The marker rules of the wave view: position and distance limits by device family, the push of
// the whole selection, refusals at the edges, and drags arriving as real touches.
#include <algorithm>
#include <cmath>

#include "EditorViewsTestSupport.h"
#include "platform/ui/Nib.h"

using namespace editorviews;

namespace {

struct MarkerCase {
    const char* what;
    const char* device;
    double left, right;  // x origins before
    bool dragLeft;
    double dx;
    double leftAfter, rightAfter;
    std::vector<std::string> log;
};

const std::vector<MarkerCase> kMarkerCases = {
    {"free move of the left marker", "iphone-4in", 0, 100, true, 20, 20, 100, {"buttonChangePosition firstButton"}},
    {"distance above the maximum pushes both", "iphone-4in", 0, 100, false, 100, 100, 200,
     {"buttonChangePosition secondButton"}},
    {"distance below the minimum pushes both", "iphone-4in", 0, 30, true, 5, 5, 35, {"buttonChangePosition firstButton"}},
    {"the maximum distance itself is allowed", "iphone-4in", 0, 100, false, 94, 0, 194,
     {"buttonChangePosition secondButton"}},
    {"one point beyond the maximum pushes", "iphone-4in", 0, 100, false, 95, 95, 195,
     {"buttonChangePosition secondButton"}},
    {"the minimum distance itself is allowed", "iphone-4in", 0, 100, false, -70, 0, 30,
     {"buttonChangePosition secondButton"}},
    {"left marker never reaches its limit", "iphone-4in", -10, 100, true, -4, -10, 100, {}},
    {"left marker just inside its limit", "iphone-4in", -10, 100, true, -3, -13, 100, {"buttonChangePosition firstButton"}},
    {"right marker never reaches its limit", "iphone-4in", 100, 200, false, 79, 100, 200, {}},
    {"right marker just inside its limit", "iphone-4in", 100, 200, false, 78, 100, 278,
     {"buttonChangePosition secondButton"}},
    {"push refused at the right edge", "iphone-4in", 100, 270, false, 30, 100, 270, {"waveMoveToRight"}},
    {"push refused at the left edge", "iphone-4in", -10, 20, false, -5, -10, 20, {"waveMoveToLeft"}},
    {"push crossing both edges does nothing", "iphone-4in", -13, 290, false, -5, -13, 290, {}},
    {"pad: free move", "ipad", 0, 300, false, 164, 0, 464, {"buttonChangePosition secondButton"}},
    {"pad: distance above the maximum pushes", "ipad", 0, 100, false, 400, 400, 500,
     {"buttonChangePosition secondButton"}},
    {"pad: distance below the minimum pushes", "ipad", 0, 100, false, -30, -30, 70, {"buttonChangePosition secondButton"}},
    {"pad: left limit", "ipad", -30, 100, true, -1, -30, 100, {}},
    {"pad: right limit", "ipad", 300, 660, false, 7, 300, 660, {}},
    {"pad: push refused at the left edge", "ipad", -20, 60, false, -12, -20, 60, {"waveMoveToLeft"}},
};

}  // namespace

TEST_F(EditorViewsTest, MarkerRulesFollowTheDeviceLimits) {
    for (const MarkerCase& c : kMarkerCases) {
        SCOPED_TRACE(c.what);
        useDevice(c.device);
        delegate->log.clear();
        makeWaveView(c.left, c.right);
        // The play line shows where a forward step left it: a move must hide it and bring it back.
        line->setCenter({line->center().x + 40, line->center().y});
        line->setHidden(false);
        const double lineX = line->center().x;
        auto sender = c.dragLeft ? first : second;
        waveView->wantChangePosition(sender, {c.dx, sender->frame().origin.y});

        EXPECT_DOUBLE_EQ(first->frame().origin.x, c.leftAfter);
        EXPECT_DOUBLE_EQ(second->frame().origin.x, c.rightAfter);
        EXPECT_EQ(delegate->log, c.log);
        const bool moved = c.leftAfter != c.left || c.rightAfter != c.right;
        if (moved) {
            EXPECT_TRUE(line->isHidden());
            EXPECT_DOUBLE_EQ(line->center().x, first->center().x);
            EXPECT_FLOAT_EQ(waveView->drawLayerObj()->xPosFirstBtn(), first->center().x);
            EXPECT_FLOAT_EQ(waveView->drawLayerObj()->xPosSecondBtn(), second->center().x);
        } else {
            EXPECT_FALSE(line->isHidden());
            EXPECT_DOUBLE_EQ(line->center().x, lineX);
        }
    }
}

TEST_F(EditorViewsTest, DistanceLimitsAllowFortySecondsAtZoomOneOnBothFamilies) {
    struct Case {
        const char* device;
        int minLeft, maxRight, minDistance, maxDistance;
        float stripWidth;
    };
    for (const Case& c : {Case{"iphone-3.5", -14, 279, 30, 194, 291}, Case{"ipad", -31, 667, 72, 464, 696}}) {
        SCOPED_TRACE(c.device);
        useDevice(c.device);
        auto view = KTWaveView::create({0, 0, 320, 157});
        EXPECT_EQ(view->minLeftPositionToButton(), c.minLeft);
        EXPECT_EQ(view->maxRightPositionToButton(), c.maxRight);
        EXPECT_EQ(view->minDistanceBetweenButtons(), c.minDistance);
        EXPECT_EQ(view->maxDistanceBetweenButtons(), c.maxDistance);
        EXPECT_EQ(view->drawLayerObj()->canvasHeight(), pad() ? 377 : 157);
        setMsInPx(c.stripWidth, 1);
        EXPECT_NEAR(view->maxDistanceBetweenButtons() * KTSoundManager::manager()->msInPx(), 40000, 0.5);
        // Text tones are held at zoom 5: the same points are a fifth of the time.
        setMsInPx(c.stripWidth, 5);
        EXPECT_NEAR(view->maxDistanceBetweenButtons() * KTSoundManager::manager()->msInPx(), 8000, 0.5);
    }
}

TEST_F(EditorViewsTest, DraggedMarkerFollowsTheFingerUntilItsLimit) {
    makeWaveView(100, 250);
    const ui::Point grip = second->convertPointToView({29, 140}, nullptr);
    // 60 points right in steps of 6: the marker stops at 274, short of the limit 279.
    ASSERT_TRUE(window->drag(grip, {grip.x + 60, grip.y}, 10));
    EXPECT_DOUBLE_EQ(second->frame().origin.x, 274);
    EXPECT_DOUBLE_EQ(first->frame().origin.x, 100);
    ASSERT_GE(delegate->log.size(), 3u);
    EXPECT_EQ(delegate->log.front(), "buttonToucheBegan secondButton");
    EXPECT_EQ(delegate->log.back(), "buttonToucheEnd secondButton");
    EXPECT_EQ(std::count(delegate->log.begin(), delegate->log.end(), "buttonChangePosition secondButton"), 4);

    // A drag that would stretch the selection beyond its maximum carries the other marker along.
    delegate->log.clear();
    const ui::Point leftGrip = first->convertPointToView({29, 140}, nullptr);
    ASSERT_TRUE(window->drag(leftGrip, {leftGrip.x - 100, leftGrip.y}, 10));
    EXPECT_DOUBLE_EQ(first->frame().origin.x, 0);
    EXPECT_DOUBLE_EQ(second->frame().origin.x - first->frame().origin.x, 194);
}

TEST_F(EditorViewsTest, TouchOutsideTheMarkersReportsTheEmptyView) {
    makeWaveView(0, 100);
    ASSERT_TRUE(window->tap(waveView->convertPointToView({250, 50}, nullptr)));
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"touchInEmptyView"}));
}

TEST_F(EditorViewsTest, NibBuildsTheWaveViewWithItsMarkers) {
    using foundation::Value;
    auto marker = [](int tag, const char* frame) {
        return foundation::Dictionary{{"class", Value("KTChangePositionButton")}, {"tag", Value(tag)}, {"frame", Value(frame)}};
    };
    foundation::Dictionary wave{{"class", Value("KTWaveView")},
                           {"frame", Value("{{0, 60}, {320, 157}}")},
                           {"subviews", Value(foundation::Array{Value(marker(1, "{{0, 0}, {58, 157}}")),
                                                           Value(marker(2, "{{100, 0}, {58, 157}}"))})}};
    auto nib = ui::Nib::nibWithContents(Value(foundation::Dictionary{{"objects", Value(foundation::Array{Value(wave)})}}));
    ASSERT_TRUE(nib.ok()) << nib.message();
    auto objects = (*nib)->instantiateWithOwner(nullptr);
    ASSERT_EQ(objects.size(), 1u);
    auto view = std::dynamic_pointer_cast<KTWaveView>(objects.front());
    ASSERT_TRUE(view);
    // The canvas takes the size the nib gave, not the empty one of creation.
    view->layoutIfNeeded();
    EXPECT_EQ(view->myLayer()->frame(), view->bounds());
    view->setFirstButton(std::dynamic_pointer_cast<KTChangePositionButton>(view->viewWithTag(1)));
    view->setSecondButton(std::dynamic_pointer_cast<KTChangePositionButton>(view->viewWithTag(2)));
    ASSERT_TRUE(view->firstButton() && view->secondButton());
    EXPECT_EQ(view->firstButton()->outletName(), "firstButton");
    EXPECT_EQ(view->secondButton()->outletName(), "secondButton");
    // Markers without a delegate of their own report to the wave view.
    EXPECT_EQ(view->firstButton()->delegate().get(), static_cast<KTChangePositionButtonDelegate*>(view.get()));
}
