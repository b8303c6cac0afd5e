#pragma once
// What the table's cell and the table share inside ui, kept out of the public header.
#include <string>

#include "platform/ui/TableView.h"

namespace ui {

// The standard accessories, drawn rather than loaded so that the platform needs no pictures.
class AccessoryMark : public View {
public:
    explicit AccessoryMark(TableViewCellAccessoryType type) : View(Rect{0, 0, 20, 20}), m_type(type) {
        setUserInteractionEnabled(false);
    }
    std::string className() const override { return "View"; }
    void drawRect(GraphicsContext& c, const Rect&) override;

private:
    TableViewCellAccessoryType m_type;
};

}  // namespace ui
