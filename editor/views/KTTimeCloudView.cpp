#include "editor/views/KTTimeCloudView.h"

#include <algorithm>

KTTimeCloudView::KTTimeCloudView() = default;
KTTimeCloudView::KTTimeCloudView(const ui::Rect& frame) : ui::View(frame) {}
KTTimeCloudView::~KTTimeCloudView() = default;

void KTTimeCloudView::watched() {
    if (!m_watchButton) return;
    double x = m_watchButton->center().x + 4;
    // A marker near an edge of the strip keeps the whole bubble on screen.
    if (auto parent = superview()) {
        const double half = frame().width() / 2;
        const double width = parent->bounds().width();
        if (width >= 2 * half) x = std::clamp(x, half, width - half);
    }
    setCenter({x, center().y});
}
