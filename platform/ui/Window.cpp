/*
 * Routes input from the platform into the view tree and gathers the screen areas that need
 * redrawing. A touch is hit-tested on Began and stored in m_touches by finger id; later phases
 * look it up there, and a Moved may hand it to an enclosing scroll view. The tap, drag and pinch
 * helpers go through sendTouch, so they obey the same rules as real fingers. Hover runs a timer
 * that ends in a tool tip label, which a new touch removes. Wheel input bypasses touch state and
 * searches for scroll views itself. Invalid rectangles pile up in m_invalid until takeInvalidRects
 * empties it.
 */
#include "platform/ui/Window.h"

#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/Focus.h"
#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace ui {

namespace {
// Weak, so being key does not keep a window alive; once it is destroyed keyWindow() returns null.
std::weak_ptr<Window> g_keyWindow;
}

std::shared_ptr<Window> Touch::window() const { return m_window.lock(); }

// A touch stores window coordinates; a null view here means the caller wants them unconverted.
Point Touch::locationInView(const View* view) const {
    return view ? view->convertPointFromView(m_location, nullptr) : m_location;
}

Point Touch::previousLocationInView(const View* view) const {
    return view ? view->convertPointFromView(m_previous, nullptr) : m_previous;
}

Window::Window() = default;
Window::Window(const Rect& frame) : View(frame) {}
Window::~Window() = default;

void Window::makeKeyAndVisible() {
    makeKeyWindow();
    // isVisible() needs this flag as well as the window not being hidden, so a window that was
    // merely constructed does not count as visible.
    m_madeVisible = true;
    setHidden(false);
}

void Window::makeKeyWindow() {
    // The shared pointer comes from the window's own weak reference, so the window must already be
    // owned by a shared_ptr, as create() arranges; otherwise the key window becomes null.
    g_keyWindow = std::static_pointer_cast<Window>(weak_from_this().lock());
    AlertView::attachShownAlerts(*this);
}

void Window::didAddSubview(View* subview) {
    View::didAddSubview(subview);
    // An alert's own backdrop arriving does not start another attach from inside this
    // notification; other subviews do, which puts the alerts back on top.
    if (!AlertView::isAlertBackdrop(subview)) AlertView::attachShownAlerts(*this);
}

bool Window::isKeyWindow() const { return g_keyWindow.lock().get() == this; }

std::shared_ptr<Window> Window::keyWindow() { return g_keyWindow.lock(); }

void Window::deliver(View& view, TouchPhase phase, const std::shared_ptr<Touch>& touch) {
    touch->m_phase = phase;
    TouchSet set{touch};
    switch (phase) {
        case TouchPhase::Began: view.touchesBegan(set); break;
        case TouchPhase::Moved:
        case TouchPhase::Stationary: view.touchesMoved(set); break;
        case TouchPhase::Ended: view.touchesEnded(set); break;
        case TouchPhase::Cancelled: view.touchesCancelled(set); break;
    }
}

namespace {

// The nearest enclosing scroll view that would start dragging for a move of `delta`, when the
// touched view lets it (controls keep their touches, as on the platform).
ScrollView* scrollViewTakingOver(View* target, Point delta) {
    // A touched control keeps its drag. A touched scroll view also ends the search, so after a
    // takeover, when the target is itself a scroll view, an outer one cannot take the same touch
    // again.
    if (dynamic_cast<Control*>(target) || dynamic_cast<ScrollView*>(target)) return nullptr;
    for (View* v = target->superviewRaw(); v; v = v->superviewRaw()) {
        auto* sv = dynamic_cast<ScrollView*>(v);
        // Fingers pinching a scroll view already reach it; none is taken over for a drag.
        if (sv && sv->isZooming()) return nullptr;
        if (!sv || !sv->isScrollEnabled() || !sv->canCancelContentTouches() || !sv->isUserInteractionEnabled())
            continue;
        // The axes are tested separately and the limit is exclusive: a move of (8, 8) or exactly
        // (10, 0) starts nothing, while (11, 0) does if the view scrolls horizontally. An ancestor
        // that fails is passed over and the search goes on outwards.
        bool horizontal = sv->canScrollHorizontally() && std::abs(delta.x) > Window::kScrollSlop;
        bool vertical = sv->canScrollVertically() && std::abs(delta.y) > Window::kScrollSlop;
        if (horizontal || vertical) return sv;
    }
    return nullptr;
}

}  // namespace

bool Window::sendTouch(TouchPhase phase, Point point, int touchId, int tapCount) {
    auto self = std::static_pointer_cast<Window>(weak_from_this().lock());
    double now = foundation::RunLoop::main().clock().now();
    if (phase == TouchPhase::Began) {
        endHover();
        // A second Began for a finger still down means its end was missed: the old view gets a
        // Cancelled first, so it is not left waiting for a finish.
        if (m_touches.count(touchId)) sendTouch(TouchPhase::Cancelled, m_touches[touchId].touch->m_location, touchId);
        for (auto& [id, st] : m_touches)
            if (st.exclusive) return false;  // an exclusive view holds the screen
        ViewPtr hit = hitTest(convertPointFromView(point, nullptr));
        if (!hit) return false;
        if (hit->isExclusiveTouch() && !m_touches.empty()) return false;
        auto touch = std::make_shared<Touch>();
        touch->m_id = touchId;
        touch->m_location = touch->m_previous = point;
        touch->m_tapCount = tapCount;
        touch->m_timestamp = now;
        touch->m_view = hit;
        touch->m_window = self;
        // Recorded before delivery, so that touchedView and activeTouchCount already know the
        // finger while touchesBegan runs.
        m_touches[touchId] = TouchState{touch, hit, point, hit->isExclusiveTouch()};
        deliver(*hit, TouchPhase::Began, touch);
        return true;
    }
    auto it = m_touches.find(touchId);
    if (it == m_touches.end()) return false;
    TouchState& st = it->second;
    auto touch = st.touch;
    touch->m_previous = touch->m_location;
    touch->m_location = point;
    touch->m_timestamp = now;
    // The target is held weakly between events. If its view has gone, the touch is forgotten and
    // the event reported as not taken; the strong pointer keeps a live one in existence during
    // delivery.
    ViewPtr target = st.target.lock();
    if (!target) {
        m_touches.erase(it);
        return false;
    }
    if (phase == TouchPhase::Moved || phase == TouchPhase::Stationary) {
        if (auto* sv = scrollViewTakingOver(target.get(), point - st.start)) {
            ViewPtr scroll = std::static_pointer_cast<View>(sv->weak_from_this().lock());
            // The scroll view sees the touch from where it began, then the move so far.
            Point current = touch->m_location;
            // Cancelled comes first so that the touched view drops its pressed state before the
            // scroll view hears Began. Sending Began at the start point and then Moved at the
            // current one gives the scroll view the whole distance, including the slop already
            // travelled.
            deliver(*target, TouchPhase::Cancelled, touch);
            st.target = scroll;
            touch->m_location = touch->m_previous = st.start;
            deliver(*scroll, TouchPhase::Began, touch);
            touch->m_location = current;
            deliver(*scroll, TouchPhase::Moved, touch);
            return true;
        }
        deliver(*target, phase, touch);
        return true;
    }
    // Removed before delivery: a handler for Ended or Cancelled finds the finger already up and
    // may start a new touch with the same id. The local shared pointers keep the touch and view
    // alive meanwhile.
    m_touches.erase(it);
    deliver(*target, phase, touch);
    return true;
}

bool Window::tap(Point point) {
    if (!sendTouch(TouchPhase::Began, point)) return false;
    return sendTouch(TouchPhase::Ended, point);
}

bool Window::drag(Point from, Point to, int steps) {
    if (!sendTouch(TouchPhase::Began, from)) return false;
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        double t = double(i) / steps;
        sendTouch(TouchPhase::Moved, {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    }
    return sendTouch(TouchPhase::Ended, to);
}

void Window::cancelAllTouches() {
    // Ids are copied because each cancel erases from m_touches, and a handler may end other
    // touches too; hence the fresh lookup for each id.
    std::vector<int> ids;
    for (auto& [id, st] : m_touches) ids.push_back(id);
    for (int id : ids) {
        auto it = m_touches.find(id);
        if (it == m_touches.end()) continue;
        sendTouch(TouchPhase::Cancelled, it->second.touch->m_location, id);
    }
}

bool Window::pinch(Point centre, double scale, double spread, int steps) {
    if (!(scale > 0) || !(spread > 0)) return false;
    steps = std::max(1, steps);
    double half = spread / 2;
    Point a0{centre.x - half, centre.y}, b0{centre.x + half, centre.y};
    if (!sendTouch(TouchPhase::Began, a0, 0)) return false;
    if (!sendTouch(TouchPhase::Began, b0, 1)) {
        sendTouch(TouchPhase::Cancelled, a0, 0);
        return false;
    }
    Point a = a0, b = b0;
    for (int i = 1; i <= steps; ++i) {
        // Half the distance grows linearly from half to half * scale. With spread 100, scale 2 and
        // 10 steps it goes 55, 60 and so on up to 100, so the fingers end 200 apart.
        double h = half * (1 + (scale - 1) * double(i) / steps);
        a = {centre.x - h, centre.y};
        b = {centre.x + h, centre.y};
        sendTouch(TouchPhase::Moved, a, 0);
        sendTouch(TouchPhase::Moved, b, 1);
    }
    // The fingers lift one after the other, so the view sees a moment with just finger 0 down.
    sendTouch(TouchPhase::Ended, b, 1);
    sendTouch(TouchPhase::Ended, a, 0);
    return true;
}

void Window::sendHover(Point point) {
    ViewPtr tipped;
    for (auto v = hitTest(point); v && !tipped; v = v->superview())
        if (!v->toolTip().empty()) tipped = v;
    // Staying on the same tipped view neither restarts the delay nor hides a tip already up. With
    // no view under the pointer and none remembered, work remains only if a tip is still showing,
    // as when its view was destroyed.
    if (tipped == m_hovered.lock() && (tipped || !m_toolTip)) return;
    hideToolTip();
    m_hovered = tipped;
    if (!tipped) return;
    m_toolTipTimer = foundation::RunLoop::main().after(kToolTipDelay, [this] { showToolTip(); });
}

void Window::endHover() {
    hideToolTip();
    m_hovered.reset();
}

ViewPtr Window::toolTipView() const { return m_toolTip; }

void Window::showToolTip() {
    auto target = m_hovered.lock();
    // This runs from a timer, so the view may have been destroyed or moved to another window since
    // the pointer came to rest.
    if (!target || !target->window() || target->window().get() != this) return;
    auto label = std::make_shared<Label>();
    label->setText(target->toolTip());
    label->setFont(Font::systemFontOfSize(12));
    label->setTextColor(Color(1, 1, 1, 1));
    label->setBackgroundColor(Color(0.15, 0.15, 0.15, 0.92));
    label->setTextAlignment(TextAlignment::Center);
    label->setUserInteractionEnabled(false);
    label->setOutletName("toolTip");
    Size text = label->sizeThatFits({bounds().width(), 40});
    const Size size{std::ceil(text.width) + 12, std::ceil(text.height) + 6};
    // Under the view, centred on it and kept inside the window; above it where there is no room.
    const Rect at = target->convertRectToView(target->bounds(), nullptr);
    // In a window 320 wide, an 80 wide tip for a view centred at 300 would start at 260; the clamp
    // moves it to 238, leaving 2 points at the edge. The inner max keeps the upper limit from
    // falling below the lower one, which std::clamp requires, when the tip is wider than the
    // window.
    double x = std::clamp(at.midX() - size.width / 2, 2.0, std::max(2.0, bounds().width() - size.width - 2));
    double y = at.maxY() + 4;
    if (y + size.height > bounds().height()) y = std::max(0.0, at.minY() - size.height - 4);
    label->setFrame({x, y, size.width, size.height});
    m_toolTip = label;
    addSubview(label);
}

void Window::hideToolTip() {
    m_toolTipTimer.invalidate();
    if (m_toolTip) {
        m_toolTip->removeFromSuperview();
        m_toolTip.reset();
    }
}

void Window::drawOverSubviews(GraphicsContext& context, const Rect& rect) {
    View::drawOverSubviews(context, rect);
    for (const auto& row : keyboardRowRects()) {
        if (!row.intersects(rect)) continue;
        context.saveGState();
        context.setFillColor(kFocusRingColor.withAlpha(0.15));
        context.fillRect(row);
        context.setStrokeColor(kFocusRingColor);
        context.setLineWidth(2);
        // A 2 point line is centred on its path, so insetting by 1 keeps the stroke within the
        // row.
        context.strokeRect(row.insetBy(1, 1));
        context.restoreGState();
    }
    auto ring = focusRingRect();
    if (!ring || !ring->intersects(rect)) return;
    context.saveGState();
    context.setStrokeColor(kFocusRingColor);
    context.setLineWidth(2);
    context.strokeRect(ring->insetBy(1, 1));
    context.restoreGState();
}

namespace {
// Scroll views whose visible part holds `point` (window coordinates), in drawing order.
void scrollViewsAt(View& view, Point point, std::vector<std::shared_ptr<ScrollView>>& found) {
    if (view.isHidden() || view.alpha() < 0.01) return;
    const Point local = view.convertPointFromView(point, nullptr);
    const bool inside = view.bounds().contains(local);
    // Without clipping, subviews may stick out of their parent, so the search continues into them
    // even when the point misses the parent itself.
    if (view.clipsToBounds() && !inside) return;
    if (inside && view.isUserInteractionEnabled())
        if (auto scroll = view.sharedAs<ScrollView>()) found.push_back(scroll);
    for (const auto& sub : view.subviews()) scrollViewsAt(*sub, point, found);
}
}  // namespace

bool Window::sendWheel(Point point, double dx, double dy, bool zoom) {
    if (!(std::isfinite(dx) && std::isfinite(dy)) || (dx == 0 && dy == 0)) return false;
    // Only the frontmost layer under the pointer (a presented sheet, an alert) takes the wheel:
    // what lies under it is out of reach, as it is for a finger.
    ViewPtr front;
    // Subviews are in drawing order, so the last match is the frontmost. The tool tip is left out,
    // or it would block the wheel for the view beneath it.
    for (const auto& sub : subviews())
        if (sub != m_toolTip && !sub->isHidden() && sub->alpha() >= 0.01 && sub->frame().contains(point)) front = sub;
    if (!front || !Application::sharedApplication().visibleAlerts().empty()) return false;
    std::vector<std::shared_ptr<ScrollView>> found;
    scrollViewsAt(*front, point, found);
    // Backwards, because the list is in drawing order: an inner or overlying scroll view gets the
    // first chance, and one that cannot move passes the wheel outwards.
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        auto& scroll = *it;
        if (zoom) {
            if (!scroll->canZoom() || dy == 0) continue;
            scroll->zoomBy(std::pow(ScrollView::kWheelZoomFactor, dy), scroll->convertPointFromView(point, nullptr));
            return true;
        }
        if (scroll->scrollByWheel(dx, dy)) return true;
    }
    return false;
}

namespace {
double area(const Rect& r) { return r.isEmpty() ? 0 : r.width() * r.height(); }
}  // namespace

void Window::invalidateRect(const Rect& rect) {
    // Text and antialiased edges may spill a little past a view's bounds.
    Rect r = rect.standardized().insetBy(-kInvalidMargin, -kInvalidMargin).intersection(bounds());
    if (r.isEmpty()) return;
    // Merge with any rectangle whose union wastes little; a long list costs more to walk and
    // clip than it saves in pixels.
    bool merged = true;
    while (merged) {
        merged = false;
        for (auto it = m_invalid.begin(); it != m_invalid.end(); ++it) {
            if (it->contains(r)) return;
            Rect u = it->unionWith(r);
            // Two 10 by 10 rectangles side by side with a gap of 5 have a union of 250, exactly
            // 1.25 times their 200, and merge; with a gap of 6 the union is 260 and they stay
            // apart. The grown rectangle is then checked against the whole list again, since it
            // may now reach entries it missed before.
            if (area(u) <= (area(*it) + area(r)) * 1.25) {
                r = u;
                m_invalid.erase(it);
                merged = true;
                break;
            }
        }
    }
    m_invalid.push_back(r);
    if (m_invalid.size() > kMaxInvalidRects) {
        Rect all;
        for (auto& x : m_invalid) all = all.unionWith(x);
        m_invalid.assign(1, all);
    }
}

bool Window::isFullyInvalid() const {
    // Deliberately narrow: several rectangles that together cover the window still give false.
    return m_invalid.size() == 1 && m_invalid.front().contains(bounds());
}

std::vector<Rect> Window::takeInvalidRects() {
    std::vector<Rect> out;
    // Swapping leaves the list empty, so changes made while the caller draws are collected for the
    // next round.
    out.swap(m_invalid);
    return out;
}

ViewPtr Window::touchedView(int touchId) const {
    auto it = m_touches.find(touchId);
    return it == m_touches.end() ? nullptr : it->second.target.lock();
}

}  // namespace ui
