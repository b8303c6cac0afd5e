/*
 * Strokes a cell's standard accessory at fixed coordinates, x 4 to 16 and y 5 to 15, whatever the
 * view's bounds: a blue tick for Checkmark, a grey right-pointing chevron for other types.
 */
#include "platform/ui/TableViewInternal.h"

#include "platform/ui/GraphicsContext.h"

namespace ui {

void AccessoryMark::drawRect(GraphicsContext& c, const Rect&) {
    c.setLineWidth(2.5);
    c.setLineCap(LineCap::Round);
    c.setLineJoin(LineJoin::Round);
    c.beginPath();
    if (m_type == TableViewCellAccessoryType::Checkmark) {
        c.setStrokeColor(Color(0.2, 0.4, 0.8, 1));
        c.moveTo({4, 10});
        c.addLineTo({8, 15});
        c.addLineTo({16, 5});
    } else {
        c.setStrokeColor(Color(0.5, 0.5, 0.5, 1));
        c.moveTo({7, 5});
        c.addLineTo({13, 10});
        c.addLineTo({7, 15});
    }
    c.strokePath();
}

}  // namespace ui
