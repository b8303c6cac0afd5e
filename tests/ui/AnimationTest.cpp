/*
 * Runs view animations on a manual clock and compares a view's model values, which change as soon
 * as the block runs, with its presentation values, which follow the curve over time. Completion
 * blocks are counted to show that each runs once, and at what moment. One view serves as the
 * subject, and a test moves time itself, so the halfway values can be worked out by hand.
 */
#include <gtest/gtest.h>

#include "ViewSupport.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Renderer.h"

using namespace ui;

namespace {
struct ViewsAnimation : ::testing::Test {
    testsupport::ManualMainLoop loop{100};
    std::shared_ptr<View> view = View::create({0, 0, 100, 100});
    void TearDown() override {
        // Animations left running by a failed or short case are ended here, before the view and
        // the loop they use go away.
        Animator::finishAll();
        View::setAnimationsEnabled(true);  // a case that turns them off must not leave them off
    }
};
}  // namespace

TEST_F(ViewsAnimation, ModelChangesAtOnceWhileThePresentationMovesOnTheClock) {
    int completions = 0;
    bool finishedFlag = false;
    View::animate(
        1.0, AnimationCurve::Linear,
        [&] {
            view->setFrame({100, 0, 100, 100});
            view->setAlpha(0);
        },
        [&](bool finished) {
            ++completions;
            finishedFlag = finished;
        });
    EXPECT_EQ(view->frame(), Rect(100, 0, 100, 100));
    EXPECT_DOUBLE_EQ(view->alpha(), 0);
    // The centre starts at 0 + 100 / 2 = 50 and ends at 150, so half a second into the linear
    // second it is near 100.
    EXPECT_DOUBLE_EQ(view->presentationCenter().x, 50);
    loop.advance(0.5);
    EXPECT_NEAR(view->presentationCenter().x, 100, 2);
    EXPECT_NEAR(view->presentationAlpha(), 0.5, 0.02);
    EXPECT_EQ(completions, 0);
    // The total is now 1.1 seconds, past the one-second duration.
    loop.advance(0.6);
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(finishedFlag);
    EXPECT_FALSE(view->hasRunningAnimation());
    EXPECT_DOUBLE_EQ(view->presentationCenter().x, 150);
    loop.advance(1);
    EXPECT_EQ(completions, 1);
}

TEST_F(ViewsAnimation, ZeroDurationAndUnchangedValuesCompleteAtOnce) {
    int completions = 0;
    // The flag is added as a number, so the count rises only if the completion is told it
    // finished.
    View::animate(0, [&] { view->setCenter({10, 10}); }, [&](bool f) { completions += f; });
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(view->presentationCenter(), (Point{10, 10}));
    // With animations off, even a two-second request takes effect and completes before the call
    // returns.
    View::setAnimationsEnabled(false);
    View::animate(2, [&] { view->setAlpha(0.3); }, [&](bool f) { completions += f; });
    View::setAnimationsEnabled(true);
    EXPECT_EQ(completions, 2);
    EXPECT_DOUBLE_EQ(view->presentationAlpha(), 0.3);
}

TEST_F(ViewsAnimation, CurvesAndDelaysShapeTheProgress) {
    EXPECT_DOUBLE_EQ(animationCurveValue(AnimationCurve::Linear, 0.25), 0.25);
    EXPECT_LT(animationCurveValue(AnimationCurve::EaseInOut, 0.25), 0.25);
    EXPECT_GT(animationCurveValue(AnimationCurve::EaseInOut, 0.75), 0.75);
    EXPECT_NEAR(animationCurveValue(AnimationCurve::EaseInOut, 0.5), 0.5, 1e-6);
    EXPECT_DOUBLE_EQ(animationCurveValue(AnimationCurve::EaseOut, 1), 1);

    // One second of delay comes before one second of movement. At 1.5 seconds the movement is half
    // done, and the scale has gone from 1 towards 3 as far as 2.
    View::animate(1, 1, AnimationCurve::Linear, [&] { view->setTransform(AffineTransform::makeScale(3, 1)); });
    loop.advance(0.5);
    EXPECT_DOUBLE_EQ(view->presentationTransform().a, 1);  // still waiting
    loop.advance(1.0);
    EXPECT_NEAR(view->presentationTransform().a, 2, 0.05);
}

TEST_F(ViewsAnimation, ANewerAnimationTakesThePropertyOver) {
    int first = 0, second = 0;
    View::animate(1, AnimationCurve::Linear, [&] { view->setAlpha(0); }, [&](bool) { ++first; });
    loop.advance(0.5);
    View::animate(1, AnimationCurve::Linear, [&] { view->setAlpha(1); }, [&](bool) { ++second; });
    // The second starts from the model value the first left behind (0).
    EXPECT_DOUBLE_EQ(view->presentationAlpha(), 0);
    loop.advance(0.6);
    EXPECT_EQ(first, 1);
    // From 0 to 1 in one linear second, 0.6 seconds give 0.6. Had the second animation started
    // from the 0.5 then on screen, this would be 0.8.
    EXPECT_NEAR(view->presentationAlpha(), 0.6, 0.03);
    loop.advance(0.5);
    EXPECT_EQ(second, 1);
    EXPECT_DOUBLE_EQ(view->presentationAlpha(), 1);
}
