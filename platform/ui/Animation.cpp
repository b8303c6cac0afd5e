/*
 * Turns the property changes made inside a block into timed animations. Animator::run executes the
 * block while t_capture points to a list in which recordChange stores each view's old values, then
 * compares them with the new ones and makes a track for each difference. The views hold their
 * final values from then on; a repeating timer calls step, which writes interpolated values into
 * the view's separate presentation. At the end finish clears that presentation and calls the
 * completion. g_running owns the animations in progress.
 */
#include "platform/ui/Animation.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/ViewInternal.h"

namespace ui {

namespace {

// x(t) and y(t) of a cubic Bezier from (0,0) to (1,1) with control points (x1,y1), (x2,y2).
double bezier(double p1, double p2, double t) {
    // The start point 0 adds nothing and the end point 1 has weight t * t * t. With p1 = 0.42, p2
    // = 0.58 and t = 0.5 this gives 0.1575 + 0.2175 + 0.125 = 0.5.
    double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

// Finds the t at which the curve's x equals the given x, by bisection, and returns y there. This
// needs x(t) to rise steadily, which holds while x1 and x2 lie in [0, 1]. For ease-in at x = 0.5,
// the first guess t = 0.5 gives 0.6575, too far, so t becomes 0.25; that gives about 0.33, too
// little, so t becomes 0.375, and so on.
double solveBezier(double x1, double y1, double x2, double y2, double x) {
    double lo = 0, hi = 1, t = x;
    for (int i = 0; i < 40; ++i) {
        double v = bezier(x1, x2, t);
        if (std::fabs(v - x) < 1e-7) break;
        if (v < x)
            lo = t;
        else
            hi = t;
        t = (lo + hi) / 2;
    }
    return bezier(y1, y2, t);
}

struct Values {
    Rect bounds;
    Point center;
    AffineTransform transform;
    double alpha = 1;
    Color background;
};

Values valuesOf(const View& v) { return {v.bounds(), v.center(), v.transform(), v.alpha(), v.backgroundColor()}; }

struct Record {
    std::weak_ptr<View> view;
    // Tells views apart during a capture, even those with an empty weak pointer; it is compared
    // but not followed.
    View* raw;
    Animator::Property property;
    Values before;
};

struct Capture {
    std::vector<Record> records;
};

// The capture of the innermost block running on this thread, null outside such a block. It points
// into the stack frame of Animator::run.
thread_local Capture* t_capture = nullptr;
bool g_enabled = true;

struct Track {
    // Held weakly, so an animation does not keep its view alive; step and stop pass over a view
    // that has gone.
    std::weak_ptr<View> view;
    Animator::Property property;
    Values from, to;
};

struct Running {
    std::vector<Track> tracks;
    double start = 0;
    double delay = 0;
    double duration = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    std::function<void(bool)> completion;
    std::shared_ptr<foundation::Timer> timer;
    bool done = false;
};

// The timers' callbacks hold their animation weakly, so removal from this list is what lets a
// finished one go.
std::vector<std::shared_ptr<Running>> g_running;

double lerp(double a, double b, double t) { return a + (b - a) * t; }

}  // namespace

double animationCurveValue(AnimationCurve curve, double t) {
    t = std::clamp(t, 0.0, 1.0);
    switch (curve) {
        case AnimationCurve::Linear: return t;
        case AnimationCurve::EaseIn: return solveBezier(0.42, 0, 1, 1, t);
        case AnimationCurve::EaseOut: return solveBezier(0, 0, 0.58, 1, t);
        // The curve is symmetric: at t = 0.5 the first guess already fits and the result is 0.5.
        case AnimationCurve::EaseInOut: return solveBezier(0.42, 0, 0.58, 1, t);
    }
    return t;
}

// Applies or clears the in-flight values of one track.
class AnimatorAccess {
public:
    // Where the view showed before a step and where it shows after it both need repainting.
    static void invalidate(View& v) { v.invalidateExtent(); }
    // Writes the one property of the track into the view's presentation and leaves the view's own
    // values alone. The presentation is made on first use and shared by the tracks of other
    // properties on that view.
    static void apply(View& v, const Track& tr, double p) {
        if (!v.m_presentation) v.m_presentation = std::make_unique<View::Presentation>();
        auto& pr = *v.m_presentation;
        switch (tr.property) {
            case Animator::Property::Frame: {
                const Rect& a = tr.from.bounds;
                const Rect& b = tr.to.bounds;
                pr.bounds = Rect{lerp(a.x(), b.x(), p), lerp(a.y(), b.y(), p), lerp(a.width(), b.width(), p),
                                 lerp(a.height(), b.height(), p)};
                pr.center = Point{lerp(tr.from.center.x, tr.to.center.x, p), lerp(tr.from.center.y, tr.to.center.y, p)};
                break;
            }
            case Animator::Property::Alpha: pr.alpha = lerp(tr.from.alpha, tr.to.alpha, p); break;
            case Animator::Property::Transform: {
                const auto& a = tr.from.transform;
                const auto& b = tr.to.transform;
                // Each matrix entry is interpolated on its own: a scale going from 1 to 2 shows as
                // 1.5 at p = 0.5.
                pr.transform = AffineTransform{lerp(a.a, b.a, p), lerp(a.b, b.b, p),   lerp(a.c, b.c, p),
                                               lerp(a.d, b.d, p), lerp(a.tx, b.tx, p), lerp(a.ty, b.ty, p)};
                break;
            }
            case Animator::Property::BackgroundColor:
                pr.backgroundColor = tr.from.background.interpolate(tr.to.background, p);
                break;
        }
    }
    static void clear(View& v, Animator::Property property) {
        if (!v.m_presentation) return;
        auto& pr = *v.m_presentation;
        switch (property) {
            case Animator::Property::Frame:
                pr.bounds.reset();
                pr.center.reset();
                break;
            case Animator::Property::Alpha: pr.alpha.reset(); break;
            case Animator::Property::Transform: pr.transform.reset(); break;
            case Animator::Property::BackgroundColor: pr.backgroundColor.reset(); break;
        }
        // Another property of the same view may still be animating, so the presentation goes only
        // when nothing is left in it.
        if (pr.empty()) v.m_presentation.reset();
    }
};

namespace {

// Stops the timer and shows the views at their final values again.
void stop(Running& anim) {
    // Makes later calls of step or finish for this animation return at once, for example from the
    // copied list in finishAll.
    anim.done = true;
    if (anim.timer) anim.timer->invalidate();
    for (auto& tr : anim.tracks)
        if (auto v = tr.view.lock()) {
            AnimatorAccess::invalidate(*v);
            AnimatorAccess::clear(*v, tr.property);
            AnimatorAccess::invalidate(*v);
        }
}

void finish(const std::shared_ptr<Running>& anim) {
    if (anim->done) return;
    stop(*anim);
    // Taken off the list before the completion runs, so the completion can start animations or
    // call finishAll without meeting this one.
    g_running.erase(std::remove(g_running.begin(), g_running.end(), anim), g_running.end());
    if (anim->completion) {
        // Moved out first, so what the completion holds is released when this block ends, even if
        // something still refers to the animation.
        auto completion = std::move(anim->completion);
        completion(true);
    }
}

void step(const std::shared_ptr<Running>& anim, double now) {
    if (anim->done) return;
    // Negative during the delay; the progress is then held at 0 and the old values stay on show.
    // With a delay of 0.5 and a duration of 0.2, 0.6 seconds after the start elapsed is 0.1 and t
    // is 0.5.
    double elapsed = now - anim->start - anim->delay;
    double t = anim->duration > 0 ? elapsed / anim->duration : 1;
    if (t >= 1) return finish(anim);
    double p = animationCurveValue(anim->curve, std::max(0.0, t));
    for (auto& tr : anim->tracks)
        if (auto v = tr.view.lock()) {
            AnimatorAccess::invalidate(*v);
            AnimatorAccess::apply(*v, tr, p);
            AnimatorAccess::invalidate(*v);
        }
}

bool differs(const Values& a, const Values& b, Animator::Property property) {
    switch (property) {
        case Animator::Property::Frame: return a.bounds != b.bounds || a.center != b.center;
        case Animator::Property::Alpha: return a.alpha != b.alpha;
        case Animator::Property::Transform: return a.transform != b.transform;
        case Animator::Property::BackgroundColor: return a.background != b.background;
    }
    return false;
}

}  // namespace

bool Animator::isCapturing() { return t_capture != nullptr; }

void Animator::recordChange(View& view, Property property) {
    if (!t_capture) return;
    for (auto& r : t_capture->records)
        if (r.raw == &view && r.property == property) return;  // the first old value counts
    // The setter has to call this before it stores the new value, since valuesOf reads the view as
    // it is now.
    t_capture->records.push_back(Record{std::static_pointer_cast<View>(view.weak_from_this().lock()), &view, property,
                                        valuesOf(view)});
}

int Animator::runningCount() { return int(g_running.size()); }

void Animator::finishAll() {
    // A copy, because finish erases from g_running and completions may add to it. Animations that
    // a completion starts are not in the copy and keep running.
    auto all = g_running;
    for (auto& a : all) finish(a);
}

void Animator::discardAll() {
    // The list is emptied before the completions are released, since destroying what they hold can
    // run code that uses this list.
    auto all = std::move(g_running);
    g_running.clear();
    for (auto& anim : all) {
        stop(*anim);
        anim->completion = nullptr;
    }
}

void Animator::run(double duration, double delay, AnimationCurve curve, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
    // Here the block gets no capture of its own: inside an outer animate block its changes are
    // recorded for the outer animation. The completion runs before this call returns.
    if (!g_enabled || (duration <= 0 && delay <= 0)) {
        if (animations) animations();
        if (completion) completion(true);
        return;
    }
    Capture capture;
    // Blocks can nest: changes in an inner block go to its own capture, and the outer capture
    // resumes afterwards.
    Capture* outer = t_capture;
    t_capture = &capture;
    if (animations) animations();
    t_capture = outer;

    auto anim = std::make_shared<Running>();
    anim->duration = std::max(0.0, duration);
    anim->delay = std::max(0.0, delay);
    anim->curve = curve;
    anim->completion = std::move(completion);
    for (auto& r : capture.records) {
        auto v = r.view.lock();
        if (!v) continue;  // views not owned by a shared_ptr change at once
        Values after = valuesOf(*v);
        // A value set and then set back within the block makes no track.
        if (!differs(r.before, after, r.property)) continue;
        // A newer animation of the same property takes over from an older one.
        for (auto& other : g_running) {
            auto& ts = other->tracks;
            // The older animation goes on with its remaining tracks, even with none, so its
            // completion still comes at its own time.
            ts.erase(std::remove_if(ts.begin(), ts.end(),
                                    [&](const Track& t) { return t.view.lock() == v && t.property == r.property; }),
                     ts.end());
        }
        anim->tracks.push_back(Track{v, r.property, r.before, after});
        // The view already holds its final values; without this a repaint before the first timer
        // tick would show the end state for a moment.
        AnimatorAccess::apply(*v, anim->tracks.back(), 0);
    }
    auto& loop = foundation::RunLoop::main();
    anim->start = loop.clock().now();
    // Also done when nothing changed, so that the completion still waits for the timer.
    g_running.push_back(anim);
    // The animation owns the timer, whose callback must not own the animation in turn.
    std::weak_ptr<Running> weak = anim;
    anim->timer = loop.scheduleTimer(kFrameInterval, true, [weak, &loop](foundation::Timer&) {
        if (auto a = weak.lock()) step(a, loop.clock().now());
    });
}

void View::animate(double duration, const std::function<void()>& animations, std::function<void(bool)> completion) {
    Animator::run(duration, 0, AnimationCurve::EaseInOut, animations, std::move(completion));
}

void View::animate(double duration, AnimationCurve curve, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
    Animator::run(duration, 0, curve, animations, std::move(completion));
}

void View::animate(double duration, double delay, AnimationCurve curve, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
    Animator::run(duration, delay, curve, animations, std::move(completion));
}

// Read when an animation is started; those already running go on.
void View::setAnimationsEnabled(bool enabled) { g_enabled = enabled; }
bool View::areAnimationsEnabled() { return g_enabled; }

}  // namespace ui
