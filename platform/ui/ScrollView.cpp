#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Window.h"

namespace ui {

ScrollView::ScrollView() = default;
ScrollView::ScrollView(const Rect& frame) : View(frame) {}
ScrollView::~ScrollView() = default;

void ScrollView::setContentSize(Size size) {
    m_contentSize = {std::max(0.0, size.width), std::max(0.0, size.height)};
    setNeedsLayout();
}

void ScrollView::setContentOffset(Point offset, bool) {
    Rect b = bounds();
    if (b.origin == offset) return;
    b.origin = offset;
    setBounds(b);
    didChangeContentOffset();
    if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::setContentInset(const EdgeInsets& insets) { m_contentInset = insets; }

Point ScrollView::minimumContentOffset() const { return {-m_contentInset.left, -m_contentInset.top}; }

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
    scale = std::clamp(scale, m_minimumZoomScale, std::max(m_minimumZoomScale, m_maximumZoomScale));
    if (scale == m_zoomScale) return;
    applyZoom(scale, view);
}

void ScrollView::beginZooming() {
    auto view = zoomView();
    if (!view || m_zooming) return;
    m_zooming = true;
    if (auto d = delegate()) d->scrollViewWillBeginZooming(*this, view.get());
}

void ScrollView::zoomTo(double scale, Point centre) {
    auto view = zoomView();
    if (!view || !(scale > 0)) return;
    scale = std::clamp(scale, m_minimumZoomScale, std::max(m_minimumZoomScale, m_maximumZoomScale));
    if (scale == m_zoomScale) return;
    double f = scale / m_zoomScale;
    Point offset = contentOffset();
    Point visible = centre - offset;  // where the anchor sits on screen
    applyZoom(scale, view);
    setContentOffset(clampedOffset({centre.x * f - visible.x, centre.y * f - visible.y}));
}

void ScrollView::endZooming() {
    if (!m_zooming) return;
    m_zooming = false;
    auto view = zoomView();
    if (auto d = delegate()) d->scrollViewDidEndZooming(*this, view.get(), m_zoomScale);
}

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
    m_tracking = true;
    m_dragging = false;
    m_touchStart = stableLocation(touch, *this);
    m_offsetAtStart = contentOffset();
}

bool ScrollView::dragMoved(const Touch& touch) {
    if (!m_tracking || !m_scrollEnabled) return false;
    Point delta = stableLocation(touch, *this) - m_touchStart;
    bool h = canScrollHorizontally(), v = canScrollVertically();
    if (!m_dragging) {
        bool far = (h && std::abs(delta.x) > Window::kScrollSlop) || (v && std::abs(delta.y) > Window::kScrollSlop);
        if (!far) return false;
        m_dragging = true;
        if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
    }
    Point target = m_offsetAtStart;
    if (h) target.x -= delta.x;
    if (v) target.y -= delta.y;
    Point clamped = clampedOffset(target);
    // Past the edges the content follows the finger at half speed when bouncing.
    if (m_bounces) {
        target.x = clamped.x + (target.x - clamped.x) / 2;
        target.y = clamped.y + (target.y - clamped.y) / 2;
    } else {
        target = clamped;
    }
    setContentOffset(target);
    return true;
}

void ScrollView::dragEnded() {
    bool wasDragging = m_dragging;
    m_tracking = false;
    m_dragging = false;
    if (!wasDragging) return;
    if (auto d = delegate()) d->scrollViewDidEndDragging(*this, false);
    setContentOffset(clampedOffset(contentOffset()));
}

void ScrollView::touchesBegan(const TouchSet& touches) {
    if (!m_scrollEnabled || touches.empty()) return View::touchesBegan(touches);
    dragBegan(*touches.front());
}

void ScrollView::touchesMoved(const TouchSet& touches) {
    if (!m_scrollEnabled || touches.empty()) return View::touchesMoved(touches);
    dragMoved(*touches.front());
}

void ScrollView::touchesEnded(const TouchSet& touches) {
    if (!m_scrollEnabled) return View::touchesEnded(touches);
    dragEnded();
}

void ScrollView::touchesCancelled(const TouchSet& touches) {
    if (!m_scrollEnabled) return View::touchesCancelled(touches);
    dragEnded();
}

void ScrollView::drawRect(GraphicsContext& context, const Rect&) {
    if (!m_dragging) return;
    Rect b = bounds();
    context.setFillColor(Color(0, 0, 0, 0.4));
    if (m_showsVerticalScrollIndicator && m_contentSize.height > b.height() && m_contentSize.height > 0) {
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
