/*
 * Keeps a tree of rectangles and paints it. Parents own their sublayers while children point back
 * weakly, so no ownership cycle forms. A change climbs to the root layer and invalidates the view
 * hosting it; without a host it is just stored. Painting runs the other way: render places, fades
 * and clips a layer, draws its content, then renders its sublayers in order, later ones on top.
 */
#include "platform/ui/Layer.h"

#include <algorithm>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/View.h"

namespace ui {

void Layer::invalidateHost() {
    const Layer* l = this;
    for (auto p = l->superlayer(); p; p = p->superlayer()) l = p.get();
    if (l->m_hostView) l->m_hostView->setNeedsDisplay();
}

void Layer::setNeedsDisplay() {
    m_needsDisplay = true;
    ++m_displayRequests;
    invalidateHost();
}

void Layer::setFrame(const Rect& frame) {
    if (frame == m_frame) return;
    m_frame = frame;
    // The host view's own layer follows the view's size; the view has invalidated itself.
    if (!m_hostView) invalidateHost();
}

void Layer::setHidden(bool hidden) {
    if (hidden == m_hidden) return;
    m_hidden = hidden;
    invalidateHost();
}

void Layer::setOpacity(double opacity) {
    if (opacity == m_opacity) return;
    m_opacity = opacity;
    invalidateHost();
}

void Layer::setBackgroundColor(const Color& color) {
    m_backgroundColor = color;
    invalidateHost();
}

void Layer::setMasksToBounds(bool masks) {
    if (masks == m_masksToBounds) return;
    m_masksToBounds = masks;
    invalidateHost();
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) { insertSublayer(layer, m_sublayers.size()); }

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, size_t index) {
    if (!layer || layer.get() == this) return;
    // A cycle would make the climb in invalidateHost and the descent in render endless.
    for (auto p = superlayer(); p; p = p->superlayer())
        if (p == layer) return;  // a layer cannot contain its ancestor
    auto keep = layer;
    layer->removeFromSuperlayer();
    // The index is clamped after the removal, which may have shortened this same list: moving the
    // first of 3 sublayers to index 3 finds 2 left and appends.
    m_sublayers.insert(m_sublayers.begin() + std::min(index, m_sublayers.size()), layer);
    layer->m_superlayer = weak_from_this();
    invalidateHost();
}

void Layer::removeFromSuperlayer() {
    auto parent = m_superlayer.lock();
    // This must run before the link is cleared, since the way to the host view leads through it.
    if (parent) invalidateHost();
    m_superlayer.reset();
    if (!parent) return;
    auto& list = parent->m_sublayers;
    auto it = std::find_if(list.begin(), list.end(), [this](const std::shared_ptr<Layer>& l) { return l.get() == this; });
    if (it != list.end()) list.erase(it);
}

void Layer::drawInContext(GraphicsContext& context) {
    if (!m_backgroundColor.isClear()) {
        context.setFillColor(m_backgroundColor);
        context.fillRect(bounds());
    }
    if (auto d = m_delegate.lock()) d->drawLayer(*this, context);
    m_needsDisplay = false;
}

void Layer::render(GraphicsContext& context) {
    if (m_hidden || m_opacity < 0.01) return;
    context.saveGState();
    context.translateCTM(m_frame.origin.x, m_frame.origin.y);
    bool group = m_opacity < 1;
    // The group fades the layer and its sublayers as one picture, so overlapping parts do not show
    // through each other.
    if (group) context.beginTransparencyLayer(m_opacity);
    if (m_masksToBounds) context.clipToRect(bounds());
    context.setPatternOrigin();
    // The inner save keeps state changed by the delegate, such as a clip or transform, away from
    // the sublayers.
    context.saveGState();
    drawInContext(context);
    context.restoreGState();
    // Looping over a copy keeps the iteration valid if drawing adds or removes sublayers.
    auto subs = m_sublayers;
    for (auto& s : subs) s->render(context);
    if (group) context.endTransparencyLayer();
    context.restoreGState();
}

}  // namespace ui
