#pragma once
// The window: the root view of the screen. It delivers touches: each touch is hit-tested once
// when it begins and every later phase goes to the same view.
#include <map>
#include <memory>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"

namespace ui {

class Window : public View {
public:
    Window();
    explicit Window(const Rect& frame);
    ~Window() override;
    static std::shared_ptr<Window> create(const Rect& frame = {}) { return std::make_shared<Window>(frame); }
    TS_CLASS_NAME(Window)

    // Makes this the key window and shows it.
    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    bool isVisible() const { return !isHidden() && m_madeVisible; }
    static std::shared_ptr<Window> keyWindow();

    // The root view controller is the controllers' business; the window keeps it alive.
    std::shared_ptr<foundation::Object> rootViewController() const { return m_rootViewController; }
    void setRootViewController(std::shared_ptr<foundation::Object> controller) {
        m_rootViewController = std::move(controller);
    }

    // Delivers one touch phase at `point` (window coordinates) for finger `touchId`. Began
    // hit-tests (honouring hidden, alpha < 0.01 and disabled interaction); a view with
    // exclusiveTouch gets no touch while another finger is down, and while it holds a touch no
    // other finger is delivered. Moved/Ended/Cancelled go to the view the touch began in; when a
    // touch inside a scroll view moves far enough for the scroll view to drag, the view gets
    // touchesCancelled and the scroll view takes the touch over. Returns whether a view took it.
    bool sendTouch(TouchPhase phase, Point point, int touchId = 0, int tapCount = 1);
    // Convenience: began then ended at one point (a tap), and began / moved in steps / ended.
    bool tap(Point point);
    bool drag(Point from, Point to, int steps = 10);
    // Cancels every touch in progress (e.g. when a screen goes away).
    void cancelAllTouches();
    // The view a live touch is delivered to (nullptr when that finger is up).
    ViewPtr touchedView(int touchId = 0) const;
    int activeTouchCount() const { return int(m_touches.size()); }

    // Two fingers pinching about `centre` (window coordinates): they start `spread` points apart
    // and end `scale` times as far apart, moving in `steps`.
    bool pinch(Point centre, double scale, double spread = 100, int steps = 10);

    // The mouse wheel at `point` (window coordinates), in wheel steps (see ScrollView): it goes to
    // the frontmost scroll view whose visible area holds the point and that can move that way,
    // even where a view lying over it takes the touches (a selection overlay); `zoom` (ctrl held)
    // zooms the frontmost zooming scroll view about the point instead, by kWheelZoomFactor per
    // step up. Returns whether anything moved.
    bool sendWheel(Point point, double dx, double dy, bool zoom = false);

    // The pointer resting at `point` with no button down. Once it has stayed kToolTipDelay seconds
    // on a view with a tool tip (or inside one), the tip shows beside it, as a label filling the
    // outlet "toolTip"; moving off the view, leaving the window or touching hides it.
    void sendHover(Point point);
    void endHover();
    static constexpr double kToolTipDelay = 0.5;
    // The tip on screen, if any.
    ViewPtr toolTipView() const;

    // The keyboard focus ring, drawn over everything around the focused view (see Focus.h).
    void drawOverSubviews(GraphicsContext& context, const Rect& rect) override;

    // Alerts stay above whatever is added later.
    void didAddSubview(View* subview) override;

    // Points a touch must travel before an enclosing scroll view starts dragging.
    static constexpr double kScrollSlop = 10.0;

    // The invalid region: what changed on screen since the last takeInvalidRects, in window
    // (bounds) coordinates, as a few rectangles that may overlap.
    void invalidateRect(const Rect& rect);
    void invalidateAll() { invalidateRect(bounds()); }
    bool isFullyInvalid() const;
    bool hasInvalidRegion() const { return !m_invalid.empty(); }
    const std::vector<Rect>& invalidRects() const { return m_invalid; }
    std::vector<Rect> takeInvalidRects();

    // Points added around every invalid rectangle.
    static constexpr double kInvalidMargin = 1.0;
    // More rectangles than this are merged into their bounding box.
    static constexpr size_t kMaxInvalidRects = 8;

private:
    struct TouchState {
        std::shared_ptr<Touch> touch;
        std::weak_ptr<View> target;
        Point start;
        bool exclusive = false;
    };
    void deliver(View& view, TouchPhase phase, const std::shared_ptr<Touch>& touch);
    void showToolTip();
    void hideToolTip();
    bool m_madeVisible = false;
    std::weak_ptr<View> m_hovered;
    foundation::ScopedTimer m_toolTipTimer;
    ViewPtr m_toolTip;
    std::shared_ptr<foundation::Object> m_rootViewController;
    std::map<int, TouchState> m_touches;
    std::vector<Rect> m_invalid;
};

}  // namespace ui
