#pragma once
// Property animations behind View::animate: the old and new values of the animated views are
// captured around the block and the renderer shows them interpolated along a timing curve, driven
// by a timer on the main run loop (foundation::RunLoop::main(), so a manual clock moves them).
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

// The curve's progress at linear time t in [0, 1].
double animationCurveValue(AnimationCurve curve, double t);

class Animator {
public:
    // Seconds between animation frames.
    static constexpr double kFrameInterval = 1.0 / 60.0;

    // Whether a View::animate block is being captured right now (setters record old values).
    static bool isCapturing();
    // Called by View's setters while capturing.
    enum class Property { Frame, Alpha, Transform, BackgroundColor };
    static void recordChange(View& view, Property property);

    // Number of animations still running.
    static int runningCount();
    // Ends every running animation at its final values (completions run with finished=true).
    static void finishAll();
    // Drops every running animation without running its completion (the application is ending):
    // what the completions hold is released now, while the run loop still exists.
    static void discardAll();

    static void run(double duration, double delay, AnimationCurve curve, const std::function<void()>& animations,
                    std::function<void(bool finished)> completion);
};

}  // namespace ui
