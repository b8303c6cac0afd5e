#include "platform/ui/Renderer.h"

#include <cairo.h>

#include <cmath>

#include "platform/ui/Layer.h"

namespace ui {

namespace {

AffineTransform toSuperview(const Rect& bounds, Point center, const AffineTransform& t) {
    Point bc{bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2};
    return AffineTransform::makeTranslation(-bc.x, -bc.y).concat(t).concat(AffineTransform::makeTranslation(center.x, center.y));
}

}  // namespace

void Renderer::drawViewContent(View& view, GraphicsContext& context) {
    Rect bounds = view.presentationBounds();
    // Patterns repeat from the view's own top left, as in a separate backing store.
    context.translateCTM(bounds.origin.x, bounds.origin.y);
    context.setPatternOrigin();
    context.translateCTM(-bounds.origin.x, -bounds.origin.y);
    Color bg = view.presentationBackgroundColor();
    if (!bg.isClear()) {
        context.setFillColor(bg);
        context.fillRect(bounds);
    }
    context.saveGState();
    view.drawRect(context, bounds);
    context.restoreGState();
    view.clearNeedsDisplay();
    const auto& layer = view.layer();
    if (!layer->sublayers().empty()) {
        auto subs = layer->sublayers();
        for (auto& s : subs) s->render(context);
    }
}

void Renderer::drawView(View& view, GraphicsContext& context) {
    if (view.isHidden()) return;
    double alpha = view.presentationAlpha();
    if (alpha < 0.01) return;
    Rect bounds = view.presentationBounds();
    context.saveGState();
    context.concatCTM(toSuperview(bounds, view.presentationCenter(), view.presentationTransform()));
    if (view.clipsToBounds()) context.clipToRect(bounds);
    // A leaf fades by the context's alpha; a view with subviews fades as one group.
    bool group = alpha < 1 && !view.subviews().empty();
    if (group)
        context.beginTransparencyLayer(alpha);
    else if (alpha < 1)
        context.setAlpha(context.alpha() * alpha);
    drawViewContent(view, context);
    auto subviews = view.subviews();  // drawing must not be upset by a tree that changes meanwhile
    for (auto& s : subviews) drawView(*s, context);
    if (group) context.endTransparencyLayer();
    context.restoreGState();
}

std::shared_ptr<Image> Renderer::renderView(View& view, double scale) {
    view.layoutIfNeeded();
    Rect bounds = view.bounds();
    GraphicsContext context(bounds.size, scale);
    context.translateCTM(-bounds.origin.x, -bounds.origin.y);
    drawRoot(view, context);
    return context.targetImage();
}

void Renderer::drawRoot(View& view, GraphicsContext& context) {
    if (view.isHidden() || view.presentationAlpha() < 0.01) return;
    double alpha = view.presentationAlpha();
    bool group = alpha < 1;
    if (group) context.beginTransparencyLayer(alpha);
    drawViewContent(view, context);
    auto subviews = view.subviews();
    for (auto& s : subviews) drawView(*s, context);
    if (group) context.endTransparencyLayer();
}

foundation::Status Renderer::renderToPNG(View& view, double scale, const std::string& path) {
    auto image = renderView(view, scale);
    if (!image) return foundation::Status::failure("nothing to render");
    return image->writePNG(path);
}

const std::shared_ptr<Image>& Renderer::render(View& view, double scale) {
    view.layoutIfNeeded();
    Rect bounds = view.bounds();
    int w = std::max(1, int(std::lround(bounds.size.width * scale)));
    int h = std::max(1, int(std::lround(bounds.size.height * scale)));
    if (!m_context || m_context->pixelWidth() != w || m_context->pixelHeight() != h || m_context->scale() != scale)
        m_context = std::make_unique<GraphicsContext>(bounds.size, scale);
    m_context->clearRect({0, 0, bounds.size.width, bounds.size.height});
    m_context->saveGState();
    m_context->translateCTM(-bounds.origin.x, -bounds.origin.y);
    drawRoot(view, *m_context);
    m_context->restoreGState();
    cairo_surface_flush(m_context->targetImage()->surface());
    return m_context->targetImage();
}

}  // namespace ui
