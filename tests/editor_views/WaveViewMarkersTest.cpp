// The marker rules of the wave view: position and distance limits by device family, the push of
// the whole selection, refusals at the edges, and drags arriving as real touches.
#include <algorithm>
#include <cmath>

#include "EditorViewsTestSupport.h"
#include "platform/ui/Nib.h"

using namespace editorviews;

namespace {

// One row of the marker table: where both markers start, which one is dragged and by how much,
// then the exact result. Positions are frame origins, not centres. On the phone a marker is 58
// points wide, so origin 100 means centre 129.
struct MarkerCase {
    const char* what;
    const char* device;
    double left, right;  // x origins before
    bool dragLeft;
    // Signed distance of the drag in points, negative towards the left; it is relative to the
    // marker's current place.
    double dx;
    double leftAfter, rightAfter;
    // The whole expected log in order. When an edge stops a move, the edge message comes before
    // the position message.
    std::vector<std::string> log;
};

// Limits are tested on the exact value and just past it. With a phone maximum of 194, dragging the
// right marker from 100 by 94 leaves the left at 0, while 95 puts it at 195 and pulls the left to
// 1. When a push meets an edge, the dragged marker gives way: from -10 and 20, a drag of -5 asks
// for 15, the minimum of 30 would need the left at -15, the edge holds it at -14, and so the right
// ends at 16.
const std::vector<MarkerCase> kMarkerCases = {
    {"free move of the left marker", "iphone-4in", 0, 100, true, 20, 20, 100, {"buttonChangePosition firstButton"}},
    {"beyond the maximum the other marker follows at it", "iphone-4in", 0, 100, false, 100, 6, 200,
     {"buttonChangePosition secondButton"}},
    {"below the minimum the other marker is pushed at it", "iphone-4in", 0, 30, true, 5, 5, 35,
     {"buttonChangePosition firstButton"}},
    {"the maximum distance itself is allowed", "iphone-4in", 0, 100, false, 94, 0, 194,
     {"buttonChangePosition secondButton"}},
    {"one point beyond the maximum pulls", "iphone-4in", 0, 100, false, 95, 1, 195,
     {"buttonChangePosition secondButton"}},
    {"the minimum distance itself is allowed", "iphone-4in", 0, 100, false, -70, 0, 30,
     {"buttonChangePosition secondButton"}},
    {"left marker reaches its limit", "iphone-4in", -10, 100, true, -4, -14, 100, {"buttonChangePosition firstButton"}},
    {"left marker stops at its limit", "iphone-4in", -10, 100, true, -6, -14, 100,
     {"waveMoveToLeft", "buttonChangePosition firstButton"}},
    {"right marker reaches its limit", "iphone-4in", 100, 200, false, 79, 100, 279, {"buttonChangePosition secondButton"}},
    {"right marker stops at its limit", "iphone-4in", 100, 200, false, 85, 100, 279,
     {"waveMoveToRight", "buttonChangePosition secondButton"}},
    {"a long drag ends at the right edge", "iphone-4in", 100, 270, false, 30, 100, 279,
     {"waveMoveToRight", "buttonChangePosition secondButton"}},
    {"a push ends at the left edge", "iphone-4in", -10, 20, false, -5, -14, 16,
     {"waveMoveToLeft", "buttonChangePosition secondButton"}},
    {"pad: free move", "ipad", 0, 300, false, 164, 0, 464, {"buttonChangePosition secondButton"}},
    {"pad: beyond the maximum the other follows", "ipad", 0, 100, false, 400, 36, 500,
     {"buttonChangePosition secondButton"}},
    {"pad: below the minimum the other is pushed", "ipad", 0, 100, false, -30, -2, 70,
     {"buttonChangePosition secondButton"}},
    {"pad: left limit", "ipad", -30, 100, true, -3, -31, 100, {"waveMoveToLeft", "buttonChangePosition firstButton"}},
    {"pad: at the left limit nothing moves", "ipad", -31, 100, true, -1, -31, 100, {"waveMoveToLeft"}},
    {"pad: right limit", "ipad", 300, 660, false, 10, 300, 667, {"waveMoveToRight", "buttonChangePosition secondButton"}},
    {"pad: push towards the left edge", "ipad", -20, 60, false, -12, -24, 48, {"buttonChangePosition secondButton"}},
};


}  // namespace

// Runs each table row on a fresh wave view. The recording delegate belongs to the fixture and is
// shared by all rows, so its log is cleared for each one.
TEST_F(EditorViewsTest, MarkerRulesFollowTheDeviceLimits) {
    for (const MarkerCase& c : kMarkerCases) {
        SCOPED_TRACE(c.what);
        useDevice(c.device);
        delegate->log.clear();
        // Must come after useDevice, because the canvas, marker and window sizes are chosen from
        // the current device family.
        makeWaveView(c.left, c.right);
        // The play line shows where a forward step left it: a move must hide it and bring it back.
        line->setCenter({line->center().x + 40, line->center().y});
        line->setHidden(false);
        // Taken after the line is shifted 40 points off the first marker, so a line that stays put
        // can be told from one that was brought back.
        const double lineX = line->center().x;
        auto sender = c.dragLeft ? first : second;
        // The x of the point is a displacement, not a target position.
        waveView->wantChangePosition(sender, {c.dx, sender->frame().origin.y});

        EXPECT_DOUBLE_EQ(first->frame().origin.x, c.leftAfter);
        EXPECT_DOUBLE_EQ(second->frame().origin.x, c.rightAfter);
        EXPECT_EQ(delegate->log, c.log);
        // Judged from the table's expected positions, not the view's, so a marker that wrongly
        // stays still cannot switch the row to the other branch. A move cut short by a limit still
        // counts as moved.
        const bool moved = c.leftAfter != c.left || c.rightAfter != c.right;
        if (moved) {
            EXPECT_TRUE(line->isHidden());
            EXPECT_DOUBLE_EQ(line->center().x, first->center().x);
            // The draw layer holds marker centres, whereas the table holds origins; the highlight
            // has to be updated in the same call that moves the markers.
            EXPECT_FLOAT_EQ(waveView->drawLayerObj()->xPosFirstBtn(), first->center().x);
            EXPECT_FLOAT_EQ(waveView->drawLayerObj()->xPosSecondBtn(), second->center().x);
        } else {
            // A fully refused drag leaves the play line visible and in place, even though the edge
            // message was sent. The pad row that starts at -31 comes here.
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
        // The same phone-sized frame is used for both devices, so the differing limits and canvas
        // height can only come from the device family.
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
    // Window coordinates, as window->drag expects; x 29 is the middle of the 58-point marker.
    const ui::Point grip = second->convertPointToView({29, 140}, nullptr);
    // 60 points right in steps of 6: the marker stops on its limit 279.
    ASSERT_TRUE(window->drag(grip, {grip.x + 60, grip.y}, 10));
    EXPECT_DOUBLE_EQ(second->frame().origin.x, 279);
    EXPECT_DOUBLE_EQ(first->frame().origin.x, 100);
    ASSERT_GE(delegate->log.size(), 3u);
    EXPECT_EQ(delegate->log.front(), "buttonToucheBegan secondButton");
    EXPECT_EQ(delegate->log.back(), "buttonToucheEnd secondButton");
    // From 250 the steps give 256, 262, 268, 274 and then 280, which is cut to 279. That makes
    // five position messages; the other five steps move nothing and add none.
    EXPECT_EQ(std::count(delegate->log.begin(), delegate->log.end(), "buttonChangePosition secondButton"), 5);

    // A drag that would stretch the selection beyond its maximum carries the other marker along.
    delegate->log.clear();
    const ui::Point leftGrip = first->convertPointToView({29, 140}, nullptr);
    // The markers start 179 apart, so the left one travels alone for the first 15 points. Past 85
    // the distance would exceed 194 and the right one is drawn along, ending at 194 when the left
    // reaches 0.
    ASSERT_TRUE(window->drag(leftGrip, {leftGrip.x - 100, leftGrip.y}, 10));
    EXPECT_DOUBLE_EQ(first->frame().origin.x, 0);
    EXPECT_DOUBLE_EQ(second->frame().origin.x - first->frame().origin.x, 194);
}

// The sound's end limits the centre of the right marker, not its origin or its right side.
TEST_F(EditorViewsTest, MarkersStayOnTheSound) {
    makeWaveView(0, 250);
    const double half = second->frame().width() / 2;
    // The end of the sound comes into view left of the right marker: it comes back onto the sound.
    waveView->setSoundEndX(200);
    EXPECT_DOUBLE_EQ(second->center().x, 200);
    waveView->wantChangePosition(second, {30, 0});
    EXPECT_DOUBLE_EQ(second->center().x, 200);
    // A sound shorter than the smallest distance still holds both markers.
    waveView->setSoundEndX(20);
    EXPECT_DOUBLE_EQ(second->center().x, 20);
    // Keeping 30 points between them would put the left marker at -39, but its own limit holds it
    // at -14. The right origin is then -9, so the distance shrinks to 5: the sound's end and the
    // left edge take precedence over the minimum distance.
    EXPECT_DOUBLE_EQ(first->frame().origin.x, -14);
    // Placing by position keeps the distance limits.
    waveView->setSoundEndX(std::nullopt);
    // Takes centres, hence the added half width. The requested origins 50 and 400 are 350 apart;
    // the left is kept and the right is brought in to 50 + 194 = 244.
    waveView->placeMarkers(float(50 + half), float(400 + half));
    EXPECT_DOUBLE_EQ(first->frame().origin.x, 50);
    EXPECT_DOUBLE_EQ(second->frame().origin.x, 244);
}

TEST_F(EditorViewsTest, TouchOutsideTheMarkersReportsTheEmptyView) {
    makeWaveView(0, 100);
    // The markers cover x 0 to 58 and 100 to 158, so 250 hits neither. The log must hold this one
    // message, with no marker touch reported.
    ASSERT_TRUE(window->tap(waveView->convertPointToView({250, 50}, nullptr)));
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"touchInEmptyView"}));
}

TEST_F(EditorViewsTest, NibBuildsTheWaveViewWithItsMarkers) {
    using foundation::Value;
    auto marker = [](int tag, const char* frame) {
        return foundation::Dictionary{{"class", Value("KTChangePositionButton")}, {"tag", Value(tag)}, {"frame", Value(frame)}};
    };
    // Nib contents built in memory, with the markers nested as subviews. Their tags are the means
    // by which the test finds them again after instantiation.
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
    // A failed cast gives a null pointer here, so the assertion below also catches a marker built
    // as the wrong class.
    view->setFirstButton(std::dynamic_pointer_cast<KTChangePositionButton>(view->viewWithTag(1)));
    view->setSecondButton(std::dynamic_pointer_cast<KTChangePositionButton>(view->viewWithTag(2)));
    ASSERT_TRUE(view->firstButton() && view->secondButton());
    EXPECT_EQ(view->firstButton()->outletName(), "firstButton");
    EXPECT_EQ(view->secondButton()->outletName(), "secondButton");
    // Markers without a delegate of their own report to the wave view.
    EXPECT_EQ(view->firstButton()->delegate().get(), static_cast<KTChangePositionButtonDelegate*>(view.get()));
}
