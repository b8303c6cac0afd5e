/*
 * Scrolls by moving the origin of the view's bounds; applyContentOffset makes that change and
 * reports it to the delegate. One finger drags and two fingers pinch, with m_fingers recording
 * which are down. A released drag hands its speed to startDeceleration, which glides or settles on
 * a page; glides and animated scrolls share one timer and are advanced by motionStep. Zooming goes
 * through applyZoom, which changes scale and content size but not the offset, so callers that hold
 * a point still correct the offset afterwards.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Animation.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {
// Glides and animations step at the display's rate.
constexpr double kMotionInterval = 1.0 / 60;
// A released finger's speed is measured over this last stretch of the drag.
constexpr double kVelocityWindow = 0.1;
// The spring that pulls content back from beyond an edge: critically damped, settling in
// about half a second.
constexpr double kSpringStiffness = 180;
// Drag samples, releases and motion steps read this one clock, so their times can be subtracted
// from each other.
double now() { return foundation::RunLoop::main().clock().now(); }
}  // namespace

ScrollView::ScrollView() { setClipsToBounds(true); }
ScrollView::ScrollView(const Rect& frame) : View(frame) { setClipsToBounds(true); }
ScrollView::~ScrollView() = default;

// Negative sizes become zero. The offset is not moved here, even if the content now ends before
// it.
void ScrollView::setContentSize(Size size) {
    m_contentSize = {std::max(0.0, size.width), std::max(0.0, size.height)};
    setNeedsLayout();
}

// Motion is stopped first, so an explicit offset wins over a glide or an earlier animation. The
// offset is taken as given, without clamping to the content; callers that want the limits clamp
// beforehand.
void ScrollView::setContentOffset(Point offset, bool animated) {
    TS_ASSERT_MAIN_THREAD();
    stopMotion();
    if (animated && View::areAnimationsEnabled() && offset != contentOffset()) {
        startScrollAnimation(offset, false);
        return;
    }
    applyContentOffset(offset);
}

// An unchanged offset returns early, so the delegate hears only of real movement. The bounds are
// set before it is told, so it reads the new offset.
void ScrollView::applyContentOffset(Point offset) {
    Rect b = bounds();
    if (b.origin == offset) return;
    b.origin = offset;
    setBounds(b);
    didChangeContentOffset();
    if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::setContentInset(const EdgeInsets& insets) { m_contentInset = insets; }

Point ScrollView::minimumContentOffset() const { return {-m_contentInset.left, -m_contentInset.top}; }

// With content 500 high, a view of 400 and a bottom inset of 20, the lower limit is 120. Content
// of 300 would give -80, which is raised to the minimum: short content has a single resting
// offset, and std::clamp needs its bounds in order.
Point ScrollView::maximumContentOffset() const {
    Point lo = minimumContentOffset();
    Size b = bounds().size;
    return {std::max(lo.x, m_contentSize.width + m_contentInset.right - b.width),
            std::max(lo.y, m_contentSize.height + m_contentInset.bottom - b.height)};
}

Point ScrollView::clampedOffset(Point o) const {
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    return {std::clamp(o.x, lo.x, hi.x), std::clamp(o.y, lo.y, hi.y)};
}

// The far edges are handled before the near ones, so a rectangle larger than the view ends with
// its top left showing. In a view 100 wide at offset 0, a rectangle from 150 to 180 scrolls to 80;
// one from 50 to 250 first asks for 150 and then falls back to 50.
void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
    Rect b = bounds();
    Point o = b.origin;
    if (rect.maxX() > b.maxX()) o.x = rect.maxX() - b.width();
    if (rect.minX() < o.x) o.x = rect.minX();
    if (rect.maxY() > b.maxY()) o.y = rect.maxY() - b.height();
    if (rect.minY() < o.y) o.y = rect.minY();
    setContentOffset(clampedOffset(o), animated);
}

bool ScrollView::canScrollHorizontally() const {
    return m_alwaysBounceHorizontal ||
           m_contentSize.width + m_contentInset.left + m_contentInset.right > bounds().size.width;
}

bool ScrollView::canScrollVertically() const {
    return m_alwaysBounceVertical ||
           m_contentSize.height + m_contentInset.top + m_contentInset.bottom > bounds().size.height;
}

// The result tells whether the offset moved. It is false at an edge, on a disabled or hidden view,
// and when the content fits.
bool ScrollView::scrollByWheel(double dx, double dy) {
    if (!m_scrollEnabled || isHidden()) return false;
    const bool across = canScrollHorizontally(), down = canScrollVertically();
    // Content that only moves sideways takes the vertical wheel as sideways: up is back.
    if (across && !down && dx == 0) {
        dx = -dy;
        dy = 0;
    }
    Point o = contentOffset();
    // A positive dy scrolls back towards the top, hence the minus sign. Clamping before the
    // comparison means a wheel turned against an edge leaves any running motion alone.
    Point wanted = clampedOffset({o.x + (across ? dx * kWheelStep : 0), o.y - (down ? dy * kWheelStep : 0)});
    if (wanted == o) return false;
    setContentOffset(wanted, false);
    return true;
}

bool ScrollView::canZoom() {
    return zoomView() != nullptr && m_maximumZoomScale > m_minimumZoomScale;
}

// Zero and negative scales are ignored, as zooming divides by the current scale.
void ScrollView::setMinimumZoomScale(double scale) {
    if (scale > 0) m_minimumZoomScale = scale;
}

void ScrollView::setMaximumZoomScale(double scale) {
    if (scale > 0) m_maximumZoomScale = scale;
}

ViewPtr ScrollView::zoomView() {
    auto d = delegate();
    return d ? d->viewForZoomingInScrollView(*this) : nullptr;
}

// Expects a view and a positive scale already clamped to the limits. The factor f is relative to
// the previous scale: going from 1 to 2, a 100 x 80 view centred at (50, 40) moves its centre to
// (100, 80), which keeps its top left at the origin. The content size is read from the frame only
// after both changes.
void ScrollView::applyZoom(double scale, const ViewPtr& view) {
    double old = m_zoomScale;
    m_zoomScale = scale;
    // The content scales about the content origin, so the zoom view's origin scales too.
    Point c = view->center();
    double f = old > 0 ? scale / old : 1;
    view->setTransform(AffineTransform::makeScale(scale, scale));
    view->setCenter({c.x * f, c.y * f});
    Rect fr = view->frame();
    m_contentSize = fr.size;
    setNeedsLayout();
    if (auto d = delegate()) d->scrollViewDidZoom(*this);
}

void ScrollView::setZoomScale(double scale, bool) {
    auto view = zoomView();
    if (!view || !(scale > 0)) return;
    // The upper bound is raised to the minimum if the limits are crossed, because std::clamp needs
    // them in order.
    scale = std::clamp(scale, m_minimumZoomScale, std::max(m_minimumZoomScale, m_maximumZoomScale));
    if (scale == m_zoomScale) return;
    applyZoom(scale, view);
}

// The m_zooming flag pairs the delegate's begin and end messages, so a repeated call sends
// nothing.
void ScrollView::beginZooming() {
    auto view = zoomView();
    if (!view || m_zooming) return;
    m_zooming = true;
    if (auto d = delegate()) d->scrollViewWillBeginZooming(*this, view.get());
}

// `centre` is in content coordinates at the current scale. From scale 1 to 2 with centre 100 and
// offset 60, the anchor sits 40 into the view, so the new offset is 200 - 40 = 160. The factor
// must be worked out before applyZoom overwrites m_zoomScale. Near an edge the clamp wins and the
// anchor shifts.
void ScrollView::zoomTo(double scale, Point centre) {
    auto view = zoomView();
    if (!view || !(scale > 0)) return;
    scale = std::clamp(scale, m_minimumZoomScale, std::max(m_minimumZoomScale, m_maximumZoomScale));
    if (scale == m_zoomScale) return;
    double f = scale / m_zoomScale;
    Point offset = contentOffset();
    Point visible = centre - offset;  // where the anchor sits on screen
    applyZoom(scale, view);
    applyContentOffset(clampedOffset({centre.x * f - visible.x, centre.y * f - visible.y}));
}

void ScrollView::endZooming() {
    if (!m_zooming) return;
    m_zooming = false;
    auto view = zoomView();
    if (auto d = delegate()) d->scrollViewDidEndZooming(*this, view.get(), m_zoomScale);
}

// One complete zoom gesture in a single call. The delegate gets its begin and end messages even
// when the limits leave the scale unchanged.
void ScrollView::zoomBy(double scale, Point centre) {
    if (!zoomView() || !(scale > 0)) return;
    beginZooming();
    zoomTo(m_zoomScale * scale, centre);
    endZooming();
}

namespace {
// Touch positions in a space that does not move while the content scrolls.
Point stableLocation(const Touch& touch, const View& view) {
    return touch.locationInView(view.superviewRaw());
}
}  // namespace

void ScrollView::dragBegan(const Touch& touch) {
    // A finger on gliding content stops it where it is.
    if (m_decelerating || m_animatingScroll) {
        stopMotion();
        setNeedsDisplay();
    }
    // A finger is now down, but it counts as dragging only once it has passed the slop in
    // dragMoved.
    m_tracking = true;
    m_dragging = false;
    m_touchStart = stableLocation(touch, *this);
    // Moves are measured from this starting pair instead of being added up, so the content stays
    // tied to the finger and returns with it after a pull past an edge.
    m_offsetAtStart = contentOffset();
    m_samples.assign(1, Sample{now(), m_touchStart});
}

bool ScrollView::dragMoved(const Touch& touch) {
    if (!m_tracking || !m_scrollEnabled) return false;
    Point location = stableLocation(touch, *this);
    double t = now();
    m_samples.push_back({t, location});
    // Keep only what the velocity needs (and one sample before it).
    while (m_samples.size() > 2 && m_samples[1].time < t - kVelocityWindow) m_samples.erase(m_samples.begin());
    Point delta = location - m_touchStart;
    bool h = canScrollHorizontally(), v = canScrollVertically();
    if (!m_dragging) {
        // Only axes that can scroll count towards the slop, so a sideways move over purely
        // vertical content never starts a drag.
        bool far = (h && std::abs(delta.x) > Window::kScrollSlop) || (v && std::abs(delta.y) > Window::kScrollSlop);
        if (!far) return false;
        m_dragging = true;
        setNeedsDisplay();
        if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
    }
    Point target = m_offsetAtStart;
    if (h) target.x -= delta.x;
    if (v) target.y -= delta.y;
    Point clamped = clampedOffset(target);
    // Past the edges the content follows the finger at half speed when bouncing.
    if (m_bounces) {
        // With a limit of 100, a finger asking for 160 gets 130. Inside the limits target equals
        // clamped and nothing changes.
        target.x = clamped.x + (target.x - clamped.x) / 2;
        target.y = clamped.y + (target.y - clamped.y) / 2;
    } else {
        target = clamped;
    }
    applyContentOffset(target);
    return true;
}

// Gives the content's speed in points per second, which is opposite to the finger's: a finger
// moving from y = 300 to 270 in 0.05 s gives +600. Axes that cannot scroll report zero, so they
// neither drift nor help a release count as a flick.
Point ScrollView::releaseVelocity() const {
    if (m_samples.size() < 2) return {};
    double t = now();
    const Sample& last = m_samples.back();
    // A finger that rested before lifting does not flick.
    if (t - last.time > kVelocityWindow) return {};
    const Sample* first = &m_samples.front();
    for (const auto& s : m_samples)
        if (s.time >= last.time - kVelocityWindow) {
            first = &s;
            break;
        }
    // If the newest sample is alone in the window, the one before it is used, however old. That is
    // why dragMoved keeps one sample from before the window.
    if (first == &last) first = &m_samples[m_samples.size() - 2];
    double dt = last.time - first->time;
    // Moves without time passing (scripted drags on a still clock) carry no speed.
    if (!(dt > 0)) return {};
    Point v{-(last.location.x - first->location.x) / dt, -(last.location.y - first->location.y) / dt};
    if (!canScrollHorizontally()) v.x = 0;
    if (!canScrollVertically()) v.y = 0;
    return v;
}

void ScrollView::dragEnded() {
    bool wasDragging = m_dragging;
    m_tracking = false;
    m_dragging = false;
    // A touch that never passed the slop ends without any message to the delegate.
    if (!wasDragging) return;
    setNeedsDisplay();
    // Must be read before the samples are cleared.
    Point velocity = releaseVelocity();
    m_samples.clear();
    Point offset = contentOffset();
    bool beyond = clampedOffset(offset) != offset;
    bool flick = std::hypot(velocity.x, velocity.y) >= kMinimumFlickVelocity;
    // Paging always settles on a page, even from a slow release.
    bool decelerate = flick || beyond || m_pagingEnabled;
    // Sent before the motion starts, so the delegate hears the end of the drag before the start of
    // the deceleration. A slow release beyond an edge starts with zero speed and leaves the
    // movement to the spring.
    if (auto d = delegate()) d->scrollViewDidEndDragging(*this, decelerate);
    if (decelerate) startDeceleration(flick ? velocity : Point{});
}

// The timer holds only a weak pointer, so a running motion does not keep the view alive.
// shared_from_this needs a view owned by a shared_ptr, so motion cannot start in a constructor.
// Setting m_lastStep here makes the first step measure from the start of the motion.
void ScrollView::startMotionTimer() {
    m_lastStep = now();
    auto weak = std::weak_ptr<ScrollView>(std::static_pointer_cast<ScrollView>(shared_from_this()));
    m_motionTimer = foundation::RunLoop::main().scheduleTimer(kMotionInterval, true, [weak](foundation::Timer&) {
        if (auto self = weak.lock()) self->motionStep();
    });
}

// Tells the delegate nothing; motionStep and finishDeceleration send the end messages themselves.
void ScrollView::stopMotion() {
    m_motionTimer.invalidate();
    m_decelerating = false;
    m_animatingScroll = false;
}

void ScrollView::startDeceleration(Point velocity) {
    if (m_pagingEnabled) {
        // Settle on the page the flick points to (or the nearest one).
        Size page = bounds().size;
        Point o = contentOffset(), target = o;
        // With pages of 320 and an offset of 400 the position is 1.25 pages: a forward flick goes
        // to page 2 at 640, a backward flick to page 1 at 320, and a slow release to the nearest,
        // again 320. A page without size keeps the offset and avoids dividing by zero.
        auto settle = [](double offset, double size, double v) {
            if (size <= 0) return offset;
            double p = offset / size;
            double index = v > kMinimumFlickVelocity ? std::ceil(p) : v < -kMinimumFlickVelocity ? std::floor(p) : std::round(p);
            return index * size;
        };
        target.x = settle(o.x, page.width, velocity.x);
        target.y = settle(o.y, page.height, velocity.y);
        target = clampedOffset(target);
        if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
        // Already on the page, so there is nothing to animate. The begin and end messages are
        // still sent as a pair, because dragEnded has announced a deceleration.
        if (target == o) {
            if (auto d = delegate()) d->scrollViewDidEndDecelerating(*this);
            return;
        }
        startScrollAnimation(target, true);
        return;
    }
    m_velocity = velocity;
    m_decelerating = true;
    if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
    startMotionTimer();
}

// The motion is stopped before the delegate is told, so a new scroll begun in that callback is not
// cancelled here.
void ScrollView::finishDeceleration() {
    stopMotion();
    setNeedsDisplay();
    if (auto d = delegate()) d->scrollViewDidEndDecelerating(*this);
}

// `endsDeceleration` selects the message sent at the end: true for settling on a page, false for a
// scroll requested by setContentOffset. Although it also sets m_decelerating, motionStep looks at
// m_animatingScroll first and does not run the glide.
void ScrollView::startScrollAnimation(Point target, bool endsDeceleration) {
    m_animatingScroll = true;
    m_decelerating = endsDeceleration;
    m_animationEndsDeceleration = endsDeceleration;
    m_animationFrom = contentOffset();
    m_animationTo = target;
    m_animationStart = now();
    setNeedsDisplay();
    startMotionTimer();
}

void ScrollView::motionStep() {
    double t = now();
    double dt = t - m_lastStep;
    m_lastStep = t;
    if (m_animatingScroll) {
        // Progress comes from elapsed time, not from a count of steps, so a late timer skips ahead
        // and the duration stays the same.
        double p = std::clamp((t - m_animationStart) / kScrollAnimationDuration, 0.0, 1.0);
        double e = animationCurveValue(AnimationCurve::EaseOut, p);
        applyContentOffset({m_animationFrom.x + (m_animationTo.x - m_animationFrom.x) * e,
                            m_animationFrom.y + (m_animationTo.y - m_animationFrom.y) * e});
        if (p < 1) return;
        bool decel = m_animationEndsDeceleration;
        // Cleared before the delegate is called, so it can start the next scroll from its
        // callback.
        stopMotion();
        setNeedsDisplay();
        if (auto d = delegate()) {
            if (decel)
                d->scrollViewDidEndDecelerating(*this);
            else
                d->scrollViewDidEndScrollingAnimation(*this);
        }
        return;
    }
    if (!m_decelerating || !(dt > 0)) return;
    // Millisecond substeps keep the glide the same whatever the timer's rate.
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    Point o = contentOffset();
    // Damping of 2 * sqrt(k), about 26.8, is the critical value for unit mass: the content returns
    // as fast as it can without swinging past the edge and back.
    const double k = kSpringStiffness, c = 2 * std::sqrt(kSpringStiffness);
    auto axis = [&](double& x, double& v, double min, double max) {
        // A step of 1/60 s is cut into 17 substeps of about 0.98 ms. The deceleration rate is a
        // factor per millisecond, so it is raised to the substep's length in milliseconds.
        int n = std::max(1, int(std::ceil(dt / 0.001)));
        double h = dt / n;
        double friction = std::pow(m_decelerationRate, h * 1000);
        for (int i = 0; i < n; ++i) {
            double target = std::clamp(x, min, max);
            // Within the limits only friction acts. Beyond them the spring takes over with the
            // speed the content still has, so a fast glide overshoots before it turns back.
            // Without bouncing, a glide stops dead at the edge.
            if (x == target) {
                v *= friction;
                x += v * h;
                if (!m_bounces && (x < min || x > max)) {
                    x = std::clamp(x, min, max);
                    v = 0;
                }
            } else {
                // The velocity is updated first and the new value moves the position; this order
                // keeps a stiff spring stable at such small steps.
                v += (-k * (x - target) - c * v) * h;
                x += v * h;
            }
        }
    };
    axis(o.x, m_velocity.x, lo.x, hi.x);
    axis(o.y, m_velocity.y, lo.y, hi.y);
    Point clamped = clampedOffset(o);
    bool inside = std::abs(o.x - clamped.x) < 0.5 && std::abs(o.y - clamped.y) < 0.5;
    bool slow = std::hypot(m_velocity.x, m_velocity.y) < kStopVelocity;
    // Both conditions are needed: a glide racing across the content is inside but not slow, and
    // one turning round beyond an edge is slow but not inside. The last half point is closed by a
    // snap to the clamped offset.
    if (inside && slow) {
        applyContentOffset(clamped);
        finishDeceleration();
        return;
    }
    applyContentOffset(o);
}

// Measured in the superview's space, so scrolling and zooming the content do not alter the
// distance. Zero means fewer than two fingers or two at the same spot.
double ScrollView::fingerSpread() const {
    if (m_fingers.size() < 2) return 0;
    auto it = m_fingers.begin();
    Point a = stableLocation(*it->second, *this);
    Point b = stableLocation(*std::next(it)->second, *this);
    return std::hypot(a.x - b.x, a.y - b.y);
}

bool ScrollView::pinchBegan() {
    if (m_pinching || m_fingers.size() != 2 || !zoomView() || m_maximumZoomScale <= m_minimumZoomScale) return false;
    double spread = fingerSpread();
    // pinchMoved divides by the starting spread, so a pinch cannot begin from zero.
    if (!(spread > 0)) return false;
    // The pinch takes over from a drag the first finger had started.
    if (m_dragging) {
        // Reported as ending without deceleration, since no glide follows.
        m_dragging = false;
        if (auto d = delegate()) d->scrollViewDidEndDragging(*this, false);
    }
    // Ends tracking as well, so a finger left down after the pinch neither scrolls nor causes a
    // second end-of-drag message.
    m_tracking = false;
    m_pinching = true;
    ++m_pinchCount;
    m_pinchStartSpread = spread;
    m_pinchStartScale = m_zoomScale;
    // The content under the fingers' midpoint stays under it for the whole pinch (in content
    // units at zoom 1, so it survives the scale changing).
    Point mid = fingerMidpoint();
    // A midpoint at x = 300 under zoom 2 is stored as 150; at zoom 3 the same content lies at 450.
    m_pinchAnchor = {mid.x / m_zoomScale, mid.y / m_zoomScale};
    beginZooming();
    return true;
}

// Reads the first two entries of m_fingers, so callers make sure that two exist. The result is in
// content coordinates and changes with the offset.
Point ScrollView::fingerMidpoint() const {
    auto it = m_fingers.begin();
    Point a = it->second->locationInView(this), b = std::next(it)->second->locationInView(this);
    return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

void ScrollView::pinchMoved() {
    auto view = zoomView();
    if (!m_pinching || m_fingers.size() < 2 || !view) return;
    // Taken before the zoom and the offset change, because both alter the midpoint's content
    // coordinates.
    Point visible = fingerMidpoint() - contentOffset();
    // Scaled from the values at the start of the pinch, so errors do not add up from move to move:
    // a start at 1.5 whose spread grows from 100 to 200 asks for 3, before the limits apply.
    double scale = std::clamp(m_pinchStartScale * fingerSpread() / m_pinchStartSpread, m_minimumZoomScale,
                              std::max(m_minimumZoomScale, m_maximumZoomScale));
    if (scale != m_zoomScale) applyZoom(scale, view);
    // Applied even when the scale stays the same, so two fingers moving together pan the content.
    applyContentOffset(clampedOffset({m_pinchAnchor.x * m_zoomScale - visible.x, m_pinchAnchor.y * m_zoomScale - visible.y}));
}

// The first finger to lift ends the pinch, whatever others remain down.
void ScrollView::pinchEnded() {
    if (!m_pinching) return;
    m_pinching = false;
    endZooming();
}

void ScrollView::touchesBegan(const TouchSet& touches) {
    if (!m_scrollEnabled || touches.empty()) return View::touchesBegan(touches);
    // Recorded before pinchBegan, which counts the fingers. During a pinch a further finger is
    // recorded but starts nothing; without zooming, a second finger leaves the first one's drag
    // running.
    for (auto& t : touches) m_fingers[t->identifier()] = t;
    if (pinchBegan() || m_pinching) return;
    if (m_fingers.size() == 1) dragBegan(*touches.front());
}

void ScrollView::touchesMoved(const TouchSet& touches) {
    if (!m_scrollEnabled || touches.empty()) return View::touchesMoved(touches);
    for (auto& t : touches) m_fingers[t->identifier()] = t;
    if (m_pinching) return pinchMoved();
    dragMoved(*touches.front());
}

void ScrollView::touchesEnded(const TouchSet& touches) {
    // Removed before the enabled check, so a finger lifted after scrolling was disabled does not
    // stay in the map.
    for (auto& t : touches) m_fingers.erase(t->identifier());
    if (!m_scrollEnabled) return View::touchesEnded(touches);
    if (m_pinching) return pinchEnded();
    if (m_fingers.empty()) dragEnded();
}

// A cancelled touch ends like a lifted one, so a drag can still glide or spring back.
void ScrollView::touchesCancelled(const TouchSet& touches) {
    for (auto& t : touches) m_fingers.erase(t->identifier());
    if (!m_scrollEnabled) return View::touchesCancelled(touches);
    if (m_pinching) return pinchEnded();
    if (m_fingers.empty()) dragEnded();
}

void ScrollView::drawOverSubviews(GraphicsContext& context, const Rect&) {
    if (!showsIndicatorsNow()) return;
    Rect b = bounds();
    context.setFillColor(Color(0, 0, 0, 0.4));
    if (m_showsVerticalScrollIndicator && m_contentSize.height > b.height() && m_contentSize.height > 0) {
        // The knob takes the share of the height that the view shows of its content: 400 of 1600
        // gives 100. At offset 600 of a possible 1200 it sits halfway down its track, at y = 600 +
        // 150, since drawing is in content coordinates. The clamp holds it inside the view during
        // a bounce, and the divisor is at least 1.
        double h = std::max(7.0, b.height() * b.height() / m_contentSize.height);
        double y = b.y() + (b.height() - h) * std::clamp(b.y() / std::max(1.0, m_contentSize.height - b.height()), 0.0, 1.0);
        context.fillRect({b.maxX() - 4, y, 3, h});
    }
    if (m_showsHorizontalScrollIndicator && m_contentSize.width > b.width() && m_contentSize.width > 0) {
        double w = std::max(7.0, b.width() * b.width() / m_contentSize.width);
        double x = b.x() + (b.width() - w) * std::clamp(b.x() / std::max(1.0, m_contentSize.width - b.width()), 0.0, 1.0);
        context.fillRect({x, b.maxY() - 4, w, 3});
    }
}

// Text that does not parse returns false and leaves the property as it was. Keys not listed here
// go on to View.
bool ScrollView::setNibProperty(const std::string& key, const foundation::Value& value) {
    const std::string s = value.asString();
    if (key == "contentSize") {
        auto v = sizeFromString(s);
        if (!v) return false;
        setContentSize(*v);
    } else if (key == "contentOffset") {
        auto v = pointFromString(s);
        if (!v) return false;
        setContentOffset(*v);
    } else if (key == "contentInset") {
        auto v = edgeInsetsFromString(s);
        if (!v) return false;
        setContentInset(*v);
    } else if (key == "scrollEnabled") {
        setScrollEnabled(value.asBool(true));
    } else if (key == "bounces") {
        setBounces(value.asBool(true));
    } else if (key == "pagingEnabled") {
        setPagingEnabled(value.asBool());
    } else if (key == "showsHorizontalScrollIndicator") {
        setShowsHorizontalScrollIndicator(value.asBool(true));
    } else if (key == "showsVerticalScrollIndicator") {
        setShowsVerticalScrollIndicator(value.asBool(true));
    } else if (key == "minimumZoomScale") {
        setMinimumZoomScale(value.asReal(1));
    } else if (key == "maximumZoomScale") {
        setMaximumZoomScale(value.asReal(1));
    } else if (key == "zoomScale") {
        // Takes effect at once, so the order of keys matters: it is clamped by the limits set so
        // far and does nothing while the delegate offers no view to zoom.
        setZoomScale(value.asReal(1));
    } else if (key == "bouncesZoom") {
        setBouncesZoom(value.asBool(true));
    } else if (key == "alwaysBounceVertical") {
        setAlwaysBounceVertical(value.asBool());
    } else if (key == "alwaysBounceHorizontal") {
        setAlwaysBounceHorizontal(value.asBool());
    } else if (key == "canCancelContentTouches") {
        setCanCancelContentTouches(value.asBool(true));
    } else {
        return View::setNibProperty(key, value);
    }
    return true;
}

}  // namespace ui
