/*
 * Paints the selected span of the wave strip from two stored x positions and moves the attached
 * views along with it. New positions arrive through setFirstBtnX, which shifts those views at once
 * but requests no redraw, so the caller must mark the layer for display. Each draw places them
 * again.
 */
#include "editor/views/DrawLayer.h"

#include <cmath>

#include "chrome/Device.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

namespace {

// A pattern colour of the named picture; a plain stand-in when the bundle lacks it, so the
// selection still shows.
ui::Color patternColor(const char* name, const ui::Color& fallback) {
    auto image = ui::Image::imageNamed(name);
    return image ? ui::Color::withPatternImage(image) : fallback;
}

}  // namespace

DrawLayer::DrawLayer() : m_canvasHeight(isIPad() ? 377 : 157) {}

void DrawLayer::setFirstBtnX(float first, float second) {
    m_xPosFirstBtn = first;
    m_xPosSecondBtn = second;
    placeRiders();
}

void DrawLayer::placeRiders() {
    const double f = m_xPosFirstBtn, s = m_xPosSecondBtn;
    // Frame sizes are halved because only centres are set: a 46 point wide left shadow with f =
    // 100 is centred at 77, so its right edge touches the marker position.
    if (m_shadowLeftImg)
        m_shadowLeftImg->setCenter({f - m_shadowLeftImg->frame().size.width / 2, m_shadowLeftImg->center().y});
    if (m_shadowRightImg)
        m_shadowRightImg->setCenter({s + m_shadowRightImg->frame().size.width / 2, m_shadowRightImg->center().y});
    if (m_fadeBtn) m_fadeBtn->setCenter({f + m_fadeBtn->frame().size.width / 2 + 3, m_fadeBtn->center().y});
}

void DrawLayer::drawLayer(ui::Layer&, ui::GraphicsContext& context) {
    if (m_changeColor) {
        m_fillingColor = patternColor(kFillingImageName, ui::Color::fromWhite(1, 0.22));
        m_endColor = patternColor(kEndImageName, ui::Color::fromWhite(1, 0.9));
        m_changeColor = false;
    }
    const double f = m_xPosFirstBtn, s = m_xPosSecondBtn, h = m_canvasHeight;
    context.setLineWidth(1);
    // The width loses its fraction: 10.25 and 50 give 39, so the wash stops at 49.25 while the
    // edge line stays at 50.
    const ui::Rect selection{f, 0, std::trunc(std::fabs(f - s)), h};
    context.setStrokeColor(m_fillingColor);
    context.strokeRect(selection);
    context.setFillColor(m_fillingColor);
    context.fillRect(selection);
    context.setStrokeColor(m_endColor);
    context.strokeLine({f, 0}, {f, h});
    context.strokeLine({s, 0}, {s, h});
    placeRiders();
}
