#pragma once
// A scroll view: shows part of its content (the bounds origin is the content offset), scrolls by
// dragging, glides on after a flick and springs back from beyond its edges, and zooms one content
// view between a minimum and a maximum scale (two fingers, or zoomBy). Movement runs on the main
// run loop's timers, so it follows the loop's clock (manual in tests).
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"

namespace ui {

class ScrollView;

// Every method is optional.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidZoom(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewWillBeginDragging(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) {
        (void)scrollView;
        (void)willDecelerate;
    }
    virtual void scrollViewWillBeginDecelerating(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndDecelerating(ScrollView& scrollView) { (void)scrollView; }
    // After an animated setContentOffset or scrollRectToVisible arrives.
    virtual void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewWillBeginZooming(ScrollView& scrollView, View* view) {
        (void)scrollView;
        (void)view;
    }
    virtual void scrollViewDidEndZooming(ScrollView& scrollView, View* view, double scale) {
        (void)scrollView;
        (void)view;
        (void)scale;
    }
    // The view that zooms; without one the scroll view does not zoom.
    virtual ViewPtr viewForZoomingInScrollView(ScrollView& scrollView) {
        (void)scrollView;
        return nullptr;
    }
};

class ScrollView : public View {
public:
    ScrollView();
    explicit ScrollView(const Rect& frame);
    ~ScrollView() override;
    static std::shared_ptr<ScrollView> create(const Rect& frame = {}) { return std::make_shared<ScrollView>(frame); }
    TS_CLASS_NAME(ScrollView)

    // Not retained.
    std::shared_ptr<ScrollViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { m_delegate = std::move(delegate); }

    Size contentSize() const { return m_contentSize; }
    void setContentSize(Size size);
    // The bounds origin. Setting it tells the delegate scrollViewDidScroll when it changed.
    // Programmatic offsets are not clamped (the platform allows any offset). `animated` moves
    // there over kScrollAnimationDuration (didScroll on each step, then
    // scrollViewDidEndScrollingAnimation); any setting stops a glide or animation in progress.
    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset, bool animated = false);
    static constexpr double kScrollAnimationDuration = 0.3;
    EdgeInsets contentInset() const { return m_contentInset; }
    void setContentInset(const EdgeInsets& insets);
    // The offsets a drag can reach: from (-left inset, -top inset) to content + insets - bounds.
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;
    // Scrolls the least distance that shows `rect` (content coordinates).
    void scrollRectToVisible(const Rect& rect, bool animated = false);

    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool enabled) { m_scrollEnabled = enabled; }
    bool bounces() const { return m_bounces; }
    void setBounces(bool bounces) { m_bounces = bounces; }
    bool alwaysBounceVertical() const { return m_alwaysBounceVertical; }
    void setAlwaysBounceVertical(bool on) { m_alwaysBounceVertical = on; }
    bool alwaysBounceHorizontal() const { return m_alwaysBounceHorizontal; }
    void setAlwaysBounceHorizontal(bool on) { m_alwaysBounceHorizontal = on; }
    bool showsHorizontalScrollIndicator() const { return m_showsHorizontalScrollIndicator; }
    void setShowsHorizontalScrollIndicator(bool shows) { m_showsHorizontalScrollIndicator = shows; }
    bool showsVerticalScrollIndicator() const { return m_showsVerticalScrollIndicator; }
    void setShowsVerticalScrollIndicator(bool shows) { m_showsVerticalScrollIndicator = shows; }
    bool isPagingEnabled() const { return m_pagingEnabled; }
    void setPagingEnabled(bool enabled) { m_pagingEnabled = enabled; }
    bool canCancelContentTouches() const { return m_canCancelContentTouches; }
    void setCanCancelContentTouches(bool can) { m_canCancelContentTouches = can; }
    // Whether a drag could move the content (content plus insets larger than the bounds, or
    // always-bounce set).
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;

    // Zooming. The zoom view gets a scale transform and the content size follows its frame.
    double zoomScale() const { return m_zoomScale; }
    // Clamped to [minimumZoomScale, maximumZoomScale]; a change tells scrollViewDidZoom.
    // Without a zoom view (from the delegate) nothing happens. `animated` applies at once.
    void setZoomScale(double scale, bool animated = false);
    double minimumZoomScale() const { return m_minimumZoomScale; }
    void setMinimumZoomScale(double scale);
    double maximumZoomScale() const { return m_maximumZoomScale; }
    void setMaximumZoomScale(double scale);
    bool bouncesZoom() const { return m_bouncesZoom; }
    void setBouncesZoom(bool bounces) { m_bouncesZoom = bounces; }
    // One pinch: multiplies the zoom by `scale` (clamped), keeping the content point under
    // `centre` (this view's coordinates) in place; the delegate hears
    // scrollViewWillBeginZooming, scrollViewDidZoom and scrollViewDidEndZooming(view, scale).
    void zoomBy(double scale, Point centre);
    // A pinch in steps (the window host's wheel gestures): begin, change the scale, end.
    void beginZooming();
    void zoomTo(double scale, Point centre);
    void endZooming();
    bool isZooming() const { return m_zooming; }
    // How many two-finger pinches this scroll view has recognised.
    int pinchGestureCount() const { return m_pinchCount; }
    bool isZoomBouncing() const { return false; }
    // Whether zooming can change anything: a zoom view and room between the limits.
    bool canZoom();

    // The mouse wheel, in wheel steps (fractions of a step from a smooth touchpad): positive dy
    // turns the wheel away from the user, which shows what lies above (or, on content that only
    // scrolls sideways, what lies before); positive dx shows what lies to the right. The offset
    // stays within the reachable range. Returns whether the content moved.
    bool scrollByWheel(double dx, double dy);
    // Points one wheel step moves the content.
    static constexpr double kWheelStep = 40;
    // Zoom factor of one wheel step with ctrl held.
    static constexpr double kWheelZoomFactor = 1.1;

    bool isDragging() const { return m_dragging; }
    bool isTracking() const { return m_tracking; }
    // Gliding after a flick, springing back from beyond an edge, or settling on a page.
    bool isDecelerating() const { return m_decelerating; }
    // How fast a glide slows: the velocity kept per millisecond (the platform's normal rate).
    double decelerationRate() const { return m_decelerationRate; }
    void setDecelerationRate(double rate) { m_decelerationRate = std::clamp(rate, 0.5, 0.9999); }
    // Points per second below which a released drag does not glide, and at which a glide stops.
    static constexpr double kMinimumFlickVelocity = 50;
    static constexpr double kStopVelocity = 10;

    // Dragging: a touch that travels more than the slop scrolls the content with the finger; a
    // second finger on a zooming scroll view pinches (scale = spread now / spread at the start,
    // about the fingers' midpoint).
    void touchesBegan(const TouchSet& touches) override;
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;
    void touchesCancelled(const TouchSet& touches) override;

    // The indicators, drawn over the content (after the subviews) while dragging or gliding.
    void drawOverSubviews(GraphicsContext& context, const Rect& rect) override;
    bool showsIndicatorsNow() const { return m_dragging || m_decelerating || m_animatingScroll; }

    // Keys: contentSize, contentOffset, contentInset, scrollEnabled, bounces, pagingEnabled,
    // showsHorizontalScrollIndicator, showsVerticalScrollIndicator, minimumZoomScale,
    // maximumZoomScale, zoomScale, bouncesZoom, alwaysBounceVertical, alwaysBounceHorizontal.
    bool setNibProperty(const std::string& key, const foundation::Value& value) override;

protected:
    // Hooks for subclasses (the table lays out cells on every scroll).
    virtual void didChangeContentOffset() {}
    // Drag handling shared with subclasses that add their own touch handling.
    void dragBegan(const Touch& touch);
    // Returns whether the touch is now dragging the content.
    bool dragMoved(const Touch& touch);
    void dragEnded();
    ViewPtr zoomView();
    Point clampedOffset(Point offset) const;

    // Moves the content without stopping a glide or animation (drags and the glide itself).
    void applyContentOffset(Point offset);

private:
    void applyZoom(double scale, const ViewPtr& view);
    Point releaseVelocity() const;
    void startMotionTimer();
    void stopMotion();
    void motionStep();
    void startDeceleration(Point velocity);
    void finishDeceleration();
    void startScrollAnimation(Point target, bool endsDeceleration);
    bool pinchBegan();
    void pinchMoved();
    void pinchEnded();
    double fingerSpread() const;
    Point fingerMidpoint() const;
    std::weak_ptr<ScrollViewDelegate> m_delegate;
    Size m_contentSize;
    EdgeInsets m_contentInset;
    bool m_scrollEnabled = true;
    bool m_bounces = true;
    bool m_alwaysBounceVertical = false;
    bool m_alwaysBounceHorizontal = false;
    bool m_showsHorizontalScrollIndicator = true;
    bool m_showsVerticalScrollIndicator = true;
    bool m_pagingEnabled = false;
    bool m_canCancelContentTouches = true;
    double m_zoomScale = 1;
    double m_minimumZoomScale = 1;
    double m_maximumZoomScale = 1;
    bool m_bouncesZoom = true;
    bool m_zooming = false;
    bool m_dragging = false;
    bool m_tracking = false;
    Point m_touchStart;       // window coordinates
    Point m_offsetAtStart;
    // Finger positions (superview coordinates) over the last moments of a drag, for the flick.
    struct Sample {
        double time;
        Point location;
    };
    std::vector<Sample> m_samples;
    double m_decelerationRate = 0.998;
    bool m_decelerating = false;
    Point m_velocity;  // content offset per second while gliding
    // Animated offset (and paging's settle, which counts as decelerating).
    bool m_animatingScroll = false;
    bool m_animationEndsDeceleration = false;
    Point m_animationFrom, m_animationTo;
    double m_animationStart = 0;
    double m_lastStep = 0;
    foundation::ScopedTimer m_motionTimer;
    // Fingers down on this scroll view, and the pinch they make.
    std::map<int, std::shared_ptr<Touch>> m_fingers;
    bool m_pinching = false;
    double m_pinchStartSpread = 0;
    double m_pinchStartScale = 1;
    Point m_pinchAnchor;
    int m_pinchCount = 0;
};

}  // namespace ui
