/*
 * Paints a view tree depth first through a GraphicsContext, skipping what the current clip leaves
 * out. renderView draws into a fresh bitmap, while render keeps one and, for a window, repaints
 * only the invalid rectangles, clipping to each in turn. Both enter through drawRoot, which leaves
 * out the root's own placement; from there drawSubtree and drawView call each other down the tree.
 * Position, alpha and background are taken from the presentation values, so a frame drawn in
 * mid-animation shows the state in flight.
 */
#include "platform/ui/Renderer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/ui/Layer.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// Moves the centre of the bounds to the origin, applies the transform there, then moves it to
// `center`, so rotation and scaling turn about the view's middle. With bounds {0, 0, 100, 50},
// centre (200, 100) and no transform, the corner (0, 0) goes to (-50, -25) and then to (150, 75).
AffineTransform toSuperview(const Rect& bounds, Point center, const AffineTransform& t) {
    Point bc{bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2};
    return AffineTransform::makeTranslation(-bc.x, -bc.y).concat(t).concat(AffineTransform::makeTranslation(center.x, center.y));
}

// Counts views drawn by the current render call (single-threaded: the main thread renders).
int* g_drawCounter = nullptr;

// The part of `bounds` inside the current clip, in the same coordinates.
Rect visiblePart(GraphicsContext& context, const Rect& bounds) {
    return context.clipBoundingBox().intersection(bounds);
}

}  // namespace

// The display flag is cleared before drawRect runs, so a redraw requested while drawing is not
// wiped out afterwards. It is also cleared when nothing is visible, but such a view is not counted
// as drawn.
void Renderer::drawViewContent(View& view, GraphicsContext& context) {
    Rect bounds = view.presentationBounds();
    Rect dirty = visiblePart(context, bounds);
    view.clearNeedsDisplay();
    if (dirty.isEmpty()) return;
    if (g_drawCounter) ++*g_drawCounter;
    // Patterns repeat from the view's own top left, as in a separate backing store.
    context.translateCTM(bounds.origin.x, bounds.origin.y);
    context.setPatternOrigin();
    context.translateCTM(-bounds.origin.x, -bounds.origin.y);
    Color bg = view.presentationBackgroundColor();
    if (!bg.isClear()) {
        context.setFillColor(bg);
        context.fillRect(dirty);
    }
    // Keeps clips, colours and transforms set by drawRect from leaking into the sublayers and
    // subviews.
    context.saveGState();
    view.drawRect(context, dirty);
    context.restoreGState();
    const auto& layer = view.layer();
    if (!layer->sublayers().empty()) {
        auto subs = layer->sublayers();
        for (auto& s : subs) s->render(context);
    }
}

namespace {

// As a group the subtree is drawn opaque and blended once, so a faded parent does not show through
// its subviews. Otherwise alpha multiplies into the context and is not undone here: drawView
// restores the state around this call, and drawRoot asks for a group whenever alpha is below 1.
void drawSubtree(View& view, GraphicsContext& context, double alpha, bool group) {
    if (group)
        context.beginTransparencyLayer(alpha);
    else if (alpha < 1)
        context.setAlpha(context.alpha() * alpha);
    Renderer::drawViewContent(view, context);
    auto subviews = view.subviews();  // drawing must not be upset by a tree that changes meanwhile
    for (auto& s : subviews) Renderer::drawView(*s, context);
    Rect over = visiblePart(context, view.presentationBounds());
    if (!over.isEmpty()) {
        context.saveGState();
        view.drawOverSubviews(context, over);
        context.restoreGState();
    }
    if (group) context.endTransparencyLayer();
}

}  // namespace

// The early returns come before saveGState, so saves and restores stay paired.
void Renderer::drawView(View& view, GraphicsContext& context) {
    if (view.isHidden()) return;
    double alpha = view.presentationAlpha();
    if (alpha < 0.01) return;
    Rect bounds = view.presentationBounds();
    context.saveGState();
    context.concatCTM(toSuperview(bounds, view.presentationCenter(), view.presentationTransform()));
    if (view.snapsToPixels()) {
        // To the nearest whole pixel, rounded as the view's moves are when they decide to redraw.
        const AffineTransform m = context.getCTM();
        // Only an unrotated, unskewed view can be aligned by a shift. At scale 2 an origin at x =
        // 10.3 lies on pixel 20.6, rounds to 21 and needs dx = 0.2 points; dividing by m.a turns
        // that into the view's own units. floor(v + 0.5) rounds halves upwards on both sides of
        // zero, so steps stay even across it.
        if (m.b == 0 && m.c == 0 && m.a != 0 && m.d != 0) {
            const double s = context.scale();
            const Point o = m.apply(bounds.origin);
            const double dx = (std::floor(o.x * s + 0.5) - o.x * s) / s;
            const double dy = (std::floor(o.y * s + 0.5) - o.y * s) / s;
            context.translateCTM(dx / m.a, dy / m.d);
        }
    }
    // A view that clips and lies outside the area being drawn takes its subviews with it.
    if (view.clipsToBounds()) {
        if (visiblePart(context, bounds).isEmpty()) {
            view.clearNeedsDisplay();
            context.restoreGState();
            return;
        }
        context.clipToRect(bounds);
    }
    // A leaf fades by the context's alpha; a view with subviews fades as one group.
    drawSubtree(view, context, alpha, alpha < 1 && !view.subviews().empty());
    context.restoreGState();
}

std::shared_ptr<Image> Renderer::renderView(View& view, double scale) {
    view.layoutIfNeeded();
    Rect bounds = view.bounds();
    GraphicsContext context(bounds.size, scale);
    if (!context.isValid()) return nullptr;
    // Puts the bounds origin at the image's top left: a view scrolled to y = 100 shows that row at
    // the top.
    context.translateCTM(-bounds.origin.x, -bounds.origin.y);
    drawRoot(view, context);
    return context.targetImage();
}

void Renderer::drawRoot(View& view, GraphicsContext& context) {
    if (view.isHidden() || view.presentationAlpha() < 0.01) return;
    double alpha = view.presentationAlpha();
    drawSubtree(view, context, alpha, alpha < 1);
}

foundation::Status Renderer::renderToPNG(View& view, double scale, const std::string& path) {
    auto image = renderView(view, scale);
    if (!image) return foundation::Status::failure("nothing to render");
    return image->writePNG(path);
}

const std::shared_ptr<Image>& Renderer::render(View& view, double scale) {
    // Gives the failure path something that outlives the call, since a reference is returned.
    static const std::shared_ptr<Image> none;
    m_changed.clear();
    m_drawn = 0;
    view.layoutIfNeeded();
    Rect bounds = view.bounds();
    int w = std::max(1, int(std::lround(bounds.size.width * scale)));
    int h = std::max(1, int(std::lround(bounds.size.height * scale)));
    auto* window = dynamic_cast<Window*>(&view);
    std::vector<Rect> invalid;
    // Asked for after layout, so areas that layout invalidates belong to this frame.
    if (window) invalid = window->takeInvalidRects();
    bool whole = !window;
    if (!m_context || m_context->pixelWidth() != w || m_context->pixelHeight() != h || m_context->scale() != scale) {
        m_context = std::make_unique<GraphicsContext>(bounds.size, scale);
        // A new bitmap holds nothing of the previous frame, so the invalid rectangles alone would
        // leave gaps.
        whole = true;
    }
    if (!m_context->isValid()) {
        m_context.reset();
        return none;
    }
    // Invalid rectangles to whole device pixels, so antialiased edges are redrawn completely.
    if (whole) {
        m_changed.push_back({0, 0, w, h});
    } else {
        for (const Rect& r : invalid) {
            // At scale 2 an edge pair of 10.3 and 20.1 points becomes pixels 20 to 41, a width of
            // 21. Clamping cuts off what lies outside the bitmap, and rectangles left empty are
            // dropped.
            int x0 = std::clamp(int(std::floor((r.minX() - bounds.x()) * scale)), 0, w);
            int y0 = std::clamp(int(std::floor((r.minY() - bounds.y()) * scale)), 0, h);
            int x1 = std::clamp(int(std::ceil((r.maxX() - bounds.x()) * scale)), 0, w);
            int y1 = std::clamp(int(std::ceil((r.maxY() - bounds.y()) * scale)), 0, h);
            if (x1 > x0 && y1 > y0) m_changed.push_back({x0, y0, x1 - x0, y1 - y0});
        }
    }
    g_drawCounter = &m_drawn;
    for (const PixelRect& p : m_changed) {
        Rect area{p.x / scale, p.y / scale, p.width / scale, p.height / scale};
        m_context->saveGState();
        m_context->clipToRect(area);
        // Without clearing, translucent content would build up over the last frame. It happens
        // before the translation because `area` is measured from the bitmap's corner, not in the
        // view's bounds coordinates.
        m_context->clearRect(area);
        m_context->translateCTM(-bounds.origin.x, -bounds.origin.y);
        drawRoot(view, *m_context);
        m_context->restoreGState();
    }
    // Stops counting, so a later draw outside render does not write into this renderer's total.
    g_drawCounter = nullptr;
    cairo_surface_flush(m_context->targetImage()->surface());
    return m_context->targetImage();
}

}  // namespace ui
