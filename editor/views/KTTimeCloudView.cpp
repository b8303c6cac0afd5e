#include "editor/views/KTTimeCloudView.h"

KTTimeCloudView::KTTimeCloudView() = default;
KTTimeCloudView::KTTimeCloudView(const ui::Rect& frame) : ui::View(frame) {}
KTTimeCloudView::~KTTimeCloudView() = default;

void KTTimeCloudView::watched() {
    if (!m_watchButton) return;
    setCenter({m_watchButton->center().x + 4, center().y});
}
