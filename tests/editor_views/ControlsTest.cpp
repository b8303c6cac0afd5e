// The editor's small controls: the marker turning finger movement into requests, the time cloud
// following a marker, and the save ring's steps, timing and delegate calls.
#include <cmath>

#include "EditorViewsTestSupport.h"
#include "editor/views/KTAnimationButton.h"
#include "editor/views/KTTimeCloudView.h"

using namespace editorviews;

namespace {

// Only notes the calls and never moves the marker in answer, so a test can tell what the marker
// asks for from what it does by itself. Touch begin and end share one log, which keeps their
// order; the move requests are kept apart with their points.
class RecordingMarkerDelegate : public KTChangePositionButtonDelegate {
public:
    std::vector<std::string> log;
    std::vector<ui::Point> requests;
    void wantChangePosition(const std::shared_ptr<KTChangePositionButton>&, ui::Point p) override {
        requests.push_back(p);
    }
    void buttonToucheBegan(const std::shared_ptr<KTChangePositionButton>&) override { log.push_back("began"); }
    void buttonToucheEnd(const std::shared_ptr<KTChangePositionButton>&) override { log.push_back("end"); }
};

// Counts starts and ends separately, so a test catches a notification that comes twice as well as
// one that is missing.
class RecordingRingDelegate : public KTAnimationButtonDelegate {
public:
    int started = 0, ended = 0;
    void animationStarted() override { ++started; }
    void animationEnded() override { ++ended; }
};

// The save button is a direct subview of the screen, so its frame and that of the ring's view,
// which is shown in the same screen, are in the same coordinates and can be compared as they are.
class RingTest : public EditorViewsTest {
protected:
    void SetUp() override {
        EditorViewsTest::SetUp();
        screen = ui::View::create({0, 0, 320, 568});
        saveButton = ui::Button::create({130, 400, 60, 60});
        screen->addSubview(saveButton);
        ring = KTAnimationButton::initWithButton(saveButton, recorder);
    }
    // Each subview of the ring's view is one dot, the bright one being last, so the count grows by
    // one with each step.
    size_t dots() const { return ring->animationView()->subviews().size(); }

    std::shared_ptr<ui::View> screen;
    std::shared_ptr<ui::Button> saveButton;
    // Built with the fixture, before SetUp runs, because SetUp already passes it to the ring.
    std::shared_ptr<RecordingRingDelegate> recorder = std::make_shared<RecordingRingDelegate>();
    std::shared_ptr<KTAnimationButton> ring;
};

}  // namespace

TEST_F(EditorViewsTest, MarkerAsksToMoveByTheFingersHorizontalMovement) {
    auto window = ui::Window::create({0, 0, 320, 480});
    auto marker = KTChangePositionButton::create({50, 20, 58, 157});
    window->addSubview(marker);
    auto recorder = std::make_shared<RecordingMarkerDelegate>();
    marker->setDelegate(recorder);

    window->sendTouch(ui::TouchPhase::Began, {80, 100});
    window->sendTouch(ui::TouchPhase::Moved, {87, 104});
    window->sendTouch(ui::TouchPhase::Moved, {84, 90});
    window->sendTouch(ui::TouchPhase::Ended, {84, 90});
    ASSERT_EQ(recorder->requests.size(), 2u);
    // Each request is measured from the previous touch point, not from where the drag began: 87 -
    // 80 = 7, then 84 - 87 = -3. Measured from the start, the second would be 4.
    EXPECT_DOUBLE_EQ(recorder->requests[0].x, 7);
    EXPECT_DOUBLE_EQ(recorder->requests[0].y, 20);  // the marker's frame y, not the finger's
    EXPECT_DOUBLE_EQ(recorder->requests[1].x, -3);
    // The marker never moves itself.
    EXPECT_DOUBLE_EQ(marker->frame().origin.x, 50);
    EXPECT_EQ(recorder->log, (std::vector<std::string>{"began", "end"}));

    // A cancelled touch ends the drag too.
    window->sendTouch(ui::TouchPhase::Began, {80, 100});
    window->cancelAllTouches();
    EXPECT_EQ(recorder->log, (std::vector<std::string>{"began", "end", "began", "end"}));

    // This call shifts by an amount, 50 + 12.5 = 62.5, while the next sets the position outright
    // and takes a negative x without clamping it.
    marker->addedToXPosition(12.5f);
    EXPECT_EQ(marker->frame(), (ui::Rect{62.5, 20, 58, 157}));
    marker->setToXPosition(-3);
    EXPECT_EQ(marker->frame(), (ui::Rect{-3, 20, 58, 157}));
}

TEST_F(EditorViewsTest, TimeCloudFollowsTheWatchedMarker) {
    auto cloud = KTTimeCloudView::create({10, 5, 64, 32});
    // With no marker to watch yet, the call must leave the frame alone.
    cloud->watched();
    EXPECT_EQ(cloud->frame(), (ui::Rect{10, 5, 64, 32}));
    auto marker = KTChangePositionButton::create({91, 40, 58, 157});  // centre x 120
    cloud->setWatchButton(marker);
    cloud->watched();
    // The cloud's centre sits 4 points right of the marker's, 120 + 4; its y stays at its own 5 +
    // 32 / 2 = 21, whatever the marker's y is.
    EXPECT_DOUBLE_EQ(cloud->center().x, 124);
    EXPECT_DOUBLE_EQ(cloud->center().y, 21);
    // Near the strip's edges the bubble stays whole inside its superview.
    auto strip = ui::View::create({0, 0, 320, 200});
    strip->addSubview(cloud);
    // The cloud is 64 wide, so in a strip of 320 its centre must stay between 32 and 288. 1.5 + 4
    // = 5.5 is raised to 32, 300 + 4 = 304 is lowered to 288, and 150 + 4 = 154 fits as it is.
    for (auto [markerX, cloudX] : {std::pair{1.5, 32.0}, std::pair{300.0, 288.0}, std::pair{150.0, 154.0}}) {
        marker->setCenter({markerX, marker->center().y});
        cloud->watched();
        EXPECT_DOUBLE_EQ(cloud->center().x, cloudX) << markerX;
    }
}

TEST_F(RingTest, RunsTwentySevenStepsTimedFromTheSegmentLength) {
    struct Case {
        double lengthMs, step, duration;
    };
    // The step in seconds is the length in milliseconds / 200000, and a run takes 27 steps: 20000
    // gives 0.1 and 2.7.
    for (const Case& c : {Case{20000, 0.1, 2.7}, Case{40000, 0.2, 5.4}, Case{8000, 0.04, 1.08}}) {
        SCOPED_TRACE(c.lengthMs);
        // The same ring and recorder serve each case, so the counts start again from zero.
        recorder->started = recorder->ended = 0;
        ring->startAnimationInView(screen, c.lengthMs);
        EXPECT_NEAR(ring->stepInterval(), c.step, 1e-6);
        EXPECT_EQ(recorder->started, 1);
        EXPECT_EQ(ring->animationView()->superview(), screen);
        EXPECT_EQ(ring->animationView()->frame(), saveButton->frame());
        // While it runs the ring covers the save button: a tap there does not reach it.
        EXPECT_EQ(screen->hitTest({160, 430}), ring->animationView());

        // Stopping half a step short keeps the check clear of a tick's exact moment. The count
        // starts at -1, so at 2.65 s with a step of 0.1 the 26 ticks so far have brought it to 25.
        m_loop.advance(c.duration - c.step / 2);
        EXPECT_EQ(ring->activeCountElement(), 25);
        EXPECT_EQ(recorder->ended, 0);
        EXPECT_EQ(dots(), 26u);  // 25 dim dots behind the bright one
        m_loop.advance(c.step);
        EXPECT_EQ(ring->activeCountElement(), 26);
        EXPECT_EQ(recorder->ended, 1);
        EXPECT_FALSE(ring->animationStarted());
        EXPECT_EQ(ring->animationView()->superview(), nullptr);
        EXPECT_EQ(dots(), 0u);
        // The timer notices the stop at its next tick and goes.
        EXPECT_TRUE(ring->hasTimer());
        m_loop.advance(c.step);
        EXPECT_FALSE(ring->hasTimer());
        EXPECT_EQ(recorder->started, 1);
        EXPECT_EQ(recorder->ended, 1);
    }
}

TEST_F(RingTest, DotsCircleFromTheTopClockwise) {
    for (const char* device : {"iphone-4in", "ipad"}) {
        SCOPED_TRACE(device);
        useDevice(device);
        ring = KTAnimationButton::initWithButton(saveButton, recorder);
        const double r = pad() ? 55 : 24;
        EXPECT_FLOAT_EQ(ring->radius(), r);
        const ui::Point c{30, 30};  // the middle of the save button's frame
        // A screen moves its buttons after loading (a compact height): the ring goes where the button is.
        saveButton->setFrame(saveButton->frame().offsetBy(0, -44));
        ring->startAnimationInView(screen, 20000);
        EXPECT_EQ(ring->animationView()->frame(), saveButton->frame());
        m_loop.advance(0.15);
        ASSERT_EQ(dots(), 1u);
        auto bright = ring->animationView()->subviews().back();
        EXPECT_NEAR(bright->center().x, c.x, 1e-4);
        EXPECT_NEAR(bright->center().y, c.y - r, 1e-4);
        m_loop.advance(0.1);
        ASSERT_EQ(dots(), 2u);
        // The dim dot takes the bright one's place; the bright one moves on 14 degrees clockwise.
        EXPECT_NEAR(ring->animationView()->subviews()[0]->center().x, c.x, 1e-4);
        EXPECT_NEAR(ring->animationView()->subviews()[0]->center().y, c.y - r, 1e-4);
        const double b = -76 * M_PI / 180;
        EXPECT_NEAR(ring->animationView()->subviews()[1]->center().x, c.x + r * std::cos(b), 1e-4);
        EXPECT_NEAR(ring->animationView()->subviews()[1]->center().y, c.y + r * std::sin(b), 1e-4);
        ring->stopAnimation();
    }
}

TEST_F(RingTest, StopInMidRunRemovesTheRingAtOnce) {
    ring->startAnimationInView(screen, 20000);
    m_loop.advance(1.05);
    // Ten ticks have passed by 1.05 s, and the first took the count from -1 to 0.
    EXPECT_EQ(ring->activeCountElement(), 9);
    ring->stopAnimation();
    EXPECT_EQ(recorder->ended, 1);
    EXPECT_EQ(ring->animationView()->superview(), nullptr);
    EXPECT_EQ(dots(), 0u);
    m_loop.advance(0.1);
    EXPECT_FALSE(ring->hasTimer());
    EXPECT_EQ(ring->activeCountElement(), 9);

    // A new start resets the ring; a timer left from a stopped run does not step it twice.
    ring->startAnimationInView(screen, 20000);
    // Stopped and started again with no time passing, so the first timer has had no tick in which
    // to notice the stop.
    ring->stopAnimation();
    ring->startAnimationInView(screen, 20000);
    EXPECT_EQ(ring->activeCountElement(), -1);
    EXPECT_FLOAT_EQ(ring->rotationAngle(), -90);
    m_loop.advance(0.55);
    // Five ticks from -1 give 4; a second timer stepping the same ring would have taken it
    // further.
    EXPECT_EQ(ring->activeCountElement(), 4);
    m_loop.advance(2.2);
    // Three starts in this test, and three ends: two from stopAnimation and one from the last run
    // reaching its 27th step at 2.7 s.
    EXPECT_EQ(recorder->started, 3);
    EXPECT_EQ(recorder->ended, 3);
}
