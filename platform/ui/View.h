#pragma once
// The view: a rectangle in its superview's coordinate space that draws itself, owns its subviews
// and receives touches. Views are always created with std::make_shared.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace ui {

class View;
class Window;
class Layer;
class GraphicsContext;
struct AccessibleDescription;

using ViewPtr = std::shared_ptr<View>;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

// One finger on the screen. The window keeps it up to date; views read it during delivery.
class Touch {
public:
    // Location in `view`'s coordinates (nullptr: the window's).
    Point locationInView(const View* view) const;
    Point previousLocationInView(const View* view) const;
    Point locationInView(const ViewPtr& view) const { return locationInView(view.get()); }
    Point previousLocationInView(const ViewPtr& view) const { return previousLocationInView(view.get()); }
    TouchPhase phase() const { return m_phase; }
    int tapCount() const { return m_tapCount; }
    double timestamp() const { return m_timestamp; }
    int identifier() const { return m_id; }
    // The view the touch began in (hit-tested once).
    ViewPtr view() const { return m_view.lock(); }
    std::shared_ptr<Window> window() const;

private:
    friend class Window;
    friend class ScrollView;
    int m_id = 0;
    Point m_location;  // window coordinates
    Point m_previous;
    TouchPhase m_phase = TouchPhase::Began;
    int m_tapCount = 1;
    double m_timestamp = 0;
    std::weak_ptr<View> m_view;
    std::weak_ptr<Window> m_window;
};

using TouchSet = std::vector<std::shared_ptr<Touch>>;

enum class ContentMode {
    ScaleToFill = 0,
    ScaleAspectFit,
    ScaleAspectFill,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

namespace Autoresizing {
enum : unsigned {
    None = 0,
    FlexibleLeftMargin = 1 << 0,
    FlexibleWidth = 1 << 1,
    FlexibleRightMargin = 1 << 2,
    FlexibleTopMargin = 1 << 3,
    FlexibleHeight = 1 << 4,
    FlexibleBottomMargin = 1 << 5,
};
}

enum class AnimationCurve { EaseInOut = 0, EaseIn, EaseOut, Linear };

class View : public foundation::Object {
public:
    View();
    explicit View(const Rect& frame);
    ~View() override;
    static std::shared_ptr<View> create(const Rect& frame = {}) { return std::make_shared<View>(frame); }
    TS_CLASS_NAME(View)

    // Geometry. The frame is derived from center, bounds size and transform; setting the frame
    // with a non-identity transform keeps the transform and fits the bounds size to it.
    Rect frame() const;
    void setFrame(const Rect& frame);
    Rect bounds() const { return m_bounds; }
    void setBounds(const Rect& bounds);
    Point center() const { return m_center; }
    void setCenter(Point center);
    AffineTransform transform() const { return m_transform; }
    void setTransform(const AffineTransform& transform);

    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha);
    // Clear means no background is drawn.
    Color backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const Color& color);
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool opaque) { m_opaque = opaque; }
    bool clipsToBounds() const { return m_clipsToBounds; }
    void setClipsToBounds(bool clips);
    // A view that moves in steps smaller than a pixel (a play line) is drawn at whole device pixels
    // of the main screen, so a move that leaves it on the same pixels redraws nothing.
    bool snapsToPixels() const { return m_snapsToPixels; }
    void setSnapsToPixels(bool snaps);
    bool isUserInteractionEnabled() const { return m_userInteractionEnabled; }
    void setUserInteractionEnabled(bool enabled) { m_userInteractionEnabled = enabled; }
    bool isExclusiveTouch() const { return m_exclusiveTouch; }
    void setExclusiveTouch(bool exclusive) { m_exclusiveTouch = exclusive; }
    bool isMultipleTouchEnabled() const { return m_multipleTouchEnabled; }
    void setMultipleTouchEnabled(bool enabled) { m_multipleTouchEnabled = enabled; }
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode mode);
    unsigned autoresizingMask() const { return m_autoresizingMask; }
    void setAutoresizingMask(unsigned mask) { m_autoresizingMask = mask; }
    bool autoresizesSubviews() const { return m_autoresizesSubviews; }
    void setAutoresizesSubviews(bool on) { m_autoresizesSubviews = on; }
    // The outlet name this view fills when it came from a nib (for dumps and scripts).
    const std::string& outletName() const { return m_outletName; }
    void setOutletName(std::string name) { m_outletName = std::move(name); }
    // The short name a pointer resting on the view shows (empty: none).
    const std::string& toolTip() const { return m_toolTip; }
    void setToolTip(std::string text) { m_toolTip = std::move(text); }
    // The name assistive technologies say for the view, in place of its title or tool tip.
    const std::string& accessibilityLabel() const { return m_accessibilityLabel; }
    void setAccessibilityLabel(std::string label) { m_accessibilityLabel = std::move(label); }
    // What assistive technologies are told of the view (Accessibility.h): the platform's
    // description by class; a class with more to say calls this first and adds to it.
    virtual void describeAccessibility(AccessibleDescription& description) const;
    // An accessible action the class performs itself; false leaves it to the standard one.
    virtual bool performAccessibilityAction(const std::string& action);
    // Sets a slider's value (in the units the description gives); false: nothing to set.
    virtual bool setAccessibilityValue(double value);
    // Lets the view's owner say more than its class does (a screen naming its markers, telling its
    // play state): called after describeAccessibility. The setter answers setAccessibilityValue.
    using AccessibilityAmender = std::function<void(AccessibleDescription&)>;
    void setAccessibilityAmender(AccessibilityAmender amender) { m_accessibilityAmender = std::move(amender); }
    const AccessibilityAmender& accessibilityAmender() const { return m_accessibilityAmender; }
    void setAccessibilityValueSetter(std::function<bool(double)> setter) { m_accessibilityValueSetter = std::move(setter); }

    // Hierarchy. Subviews are retained; the superview is a back reference that the superview
    // clears when it goes away (so subviews may be added in constructors).
    const std::vector<ViewPtr>& subviews() const { return m_subviews; }
    ViewPtr superview() const;
    View* superviewRaw() const { return m_superviewRaw; }
    // The window at the root of this view's tree, if any.
    std::shared_ptr<Window> window() const;
    // Adding a view that has another superview moves it; adding an ancestor or itself is refused.
    void addSubview(const ViewPtr& view);
    void insertSubview(const ViewPtr& view, size_t index);
    void insertSubviewBelow(const ViewPtr& view, const ViewPtr& sibling);
    void insertSubviewAbove(const ViewPtr& view, const ViewPtr& sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const ViewPtr& view);
    void sendSubviewToBack(const ViewPtr& view);
    // Depth-first search of this view and its descendants.
    ViewPtr viewWithTag(int tag);
    bool isDescendantOfView(const View* view) const;

    // Hit testing in this view's coordinates: the deepest visible, interaction-enabled view
    // (alpha >= 0.01) whose bounds hold the point; nullptr when none.
    virtual ViewPtr hitTest(Point point);
    virtual bool pointInside(Point point) const;

    // Coordinate conversion; a null view means the window (root) coordinates.
    Point convertPointToView(Point point, const View* view) const;
    Point convertPointFromView(Point point, const View* view) const;
    Rect convertRectToView(const Rect& rect, const View* view) const;
    Rect convertRectFromView(const Rect& rect, const View* view) const;
    // This view's coordinates to its root's (window) coordinates, and back.
    AffineTransform transformToRoot() const;

    // Drawing. Views invalidate what changed; the window repaints only the union of invalid
    // rectangles. setNeedsDisplay invalidates the whole bounds, setNeedsDisplayInRect a part
    // (bounds coordinates). Geometry, visibility, alpha, colour and hierarchy changes invalidate
    // the old and the new area by themselves.
    void setNeedsDisplay();
    void setNeedsDisplayInRect(const Rect& rect);
    bool needsDisplay() const { return m_needsDisplay; }
    void clearNeedsDisplay() { m_needsDisplay = false; }
    // Draws the view's own content in its bounds' coordinate space; `rect` is the part of the
    // bounds to draw (drawing outside it is clipped away).
    virtual void drawRect(GraphicsContext& context, const Rect& rect);
    // Drawn after the subviews, over them (scroll indicators); same coordinates as drawRect.
    virtual void drawOverSubviews(GraphicsContext& context, const Rect& rect);
    // Where this view and its subviews show on screen, in the root's coordinates, cut by every
    // ancestor that clips (presentation values; empty when hidden).
    Rect visibleExtentInRoot() const;
    // The layer whose sublayers are drawn over this view's content and under its subviews.
    const std::shared_ptr<Layer>& layer() const;

    // Layout: layoutSubviews runs at layoutIfNeeded when the bounds size changed or
    // setNeedsLayout was called (the renderer lays out before drawing).
    void setNeedsLayout() { m_needsLayout = true; }
    bool needsLayout() const { return m_needsLayout; }
    void layoutIfNeeded();
    virtual void layoutSubviews();
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();

    // Touches, in the platform's manner. The default passes them to the superview (the next
    // responder), so a view that does not handle a touch lets its container see it.
    virtual void touchesBegan(const TouchSet& touches);
    virtual void touchesMoved(const TouchSet& touches);
    virtual void touchesEnded(const TouchSet& touches);
    virtual void touchesCancelled(const TouchSet& touches);
    // Where unhandled touches go next: the superview, unless a responder was installed (a view
    // controller installs itself on its root view).
    void setNextResponder(std::weak_ptr<View> responder) { m_nextResponder = std::move(responder); }

    // Hierarchy notifications.
    virtual void willMoveToSuperview(View* newSuperview);
    virtual void didMoveToSuperview();
    virtual void willMoveToWindow(Window* newWindow);
    virtual void didMoveToWindow();
    virtual void didAddSubview(View* subview);
    virtual void willRemoveSubview(View* subview);

    // Nib support: sets a property by name. Each class handles its own keys and calls its base;
    // false when no class knows the key (or the value has the wrong form).
    // View keys: frame, bounds, center, hidden, alpha, backgroundColor, opaque, clipsToBounds,
    // userInteractionEnabled, exclusiveTouch, multipleTouchEnabled, tag, contentMode
    // ("scaleToFill", "scaleAspectFit", "center", ... or its number), autoresizingMask, transform.
    virtual bool setNibProperty(const std::string& key, const foundation::Value& value);
    // Called by the nib loader once the whole nib is loaded and connected.
    virtual void awakeFromNib() {}

    // Property animations (Animation.cpp). The block's changes to frame, bounds, center, alpha,
    // transform and background colour take effect at once in the model; the renderer shows them
    // moving from the old to the new values over `duration` on the main run loop's timers.
    // `completion` runs once, with true, when the animation ends; a duration of 0 (or animations
    // disabled) applies the block and calls the completion at once.
    static void animate(double duration, const std::function<void()>& animations,
                        std::function<void(bool finished)> completion = {});
    static void animate(double duration, AnimationCurve curve, const std::function<void()>& animations,
                        std::function<void(bool finished)> completion = {});
    static void animate(double duration, double delay, AnimationCurve curve,
                        const std::function<void()>& animations,
                        std::function<void(bool finished)> completion = {});
    static void setAnimationsEnabled(bool enabled);
    static bool areAnimationsEnabled();

    // What the renderer shows: the in-flight animated values, else the model values.
    Rect presentationBounds() const;
    Point presentationCenter() const;
    AffineTransform presentationTransform() const;
    double presentationAlpha() const;
    Color presentationBackgroundColor() const;
    bool hasRunningAnimation() const { return m_presentation != nullptr; }

    // How many times setNeedsDisplay was called (tests use it to see redraw requests).
    int displayRequestCount() const { return m_displayRequests; }

protected:
    // Setters used by subclasses that must not start a layout pass.
    void setBoundsSizeInternal(Size size);

private:
    friend class Window;
    friend class AnimatorAccess;
    struct Presentation;
    void detachFromSuperview();
    void notifyWindowChange(Window* newWindow, bool did);
    void resizeSubviewsFrom(Size oldSize);
    // Adds this view's on-screen area to its window's invalid region (nothing outside a window).
    void invalidateExtent();
    Rect subtreeExtent() const;
    void forwardTouches(const TouchSet& touches, TouchPhase phase);

    Rect m_bounds;
    Point m_center;
    AffineTransform m_transform;
    bool m_hidden = false;
    double m_alpha = 1.0;
    Color m_backgroundColor;
    bool m_opaque = false;
    bool m_clipsToBounds = false;
    bool m_snapsToPixels = false;
    bool m_userInteractionEnabled = true;
    bool m_exclusiveTouch = false;
    bool m_multipleTouchEnabled = false;
    int m_tag = 0;
    ContentMode m_contentMode = ContentMode::ScaleToFill;
    unsigned m_autoresizingMask = 0;
    bool m_autoresizesSubviews = true;
    std::string m_outletName;
    std::string m_toolTip;
    std::string m_accessibilityLabel;
    AccessibilityAmender m_accessibilityAmender;
    std::function<bool(double)> m_accessibilityValueSetter;

    std::vector<ViewPtr> m_subviews;
    View* m_superviewRaw = nullptr;
    std::weak_ptr<View> m_nextResponder;
    mutable std::shared_ptr<Layer> m_layer;

    bool m_needsDisplay = true;
    bool m_needsLayout = true;
    int m_displayRequests = 0;
    std::unique_ptr<Presentation> m_presentation;
};

}  // namespace ui
