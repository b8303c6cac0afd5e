/*
 * Shows one menu entry as a square tile and turns a finger's press into a report to the delegate.
 * The nib supplies the content, and setCategory fills it, again each time the tile is reused for
 * another entry. The tile follows one finger by its identifier: touching turns it grey, lifting
 * inside goes through hitCell to the delegate, and lifting outside or a cancelled touch only fades
 * it back.
 */
#include "menu/MasterViewIPadCell.h"

#include <algorithm>
#include <filesystem>

#include "chrome/Category.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Nib.h"

namespace {
const char* const kCellNibName = "MasterViewCell-iPad";
}  // namespace

// Grey, see-through enough that the tile's plate and icon stay readable while a finger is on it.
ui::Color MasterViewIPadCell::highlightColor() { return ui::Color::fromWhite(0.5, 0.4); }

const foundation::ActionTable& MasterViewIPadCell::actionTable() const {
    static const foundation::ActionTable table = [this] {
        foundation::ActionTable t(&ui::View::actionTable());
        t.add("touchDown:", &MasterViewIPadCell::touchDown);
        t.add("touchUpOutside:", &MasterViewIPadCell::touchUpOutside);
        t.add("hitCell:", &MasterViewIPadCell::hitCell);
        return t;
    }();
    return table;
}

const foundation::OutletTable& MasterViewIPadCell::outletTable() const {
    static const foundation::OutletTable table = [this] {
        foundation::OutletTable t(&ui::View::outletTable());
        t.add("view", &MasterViewIPadCell::m_view);
        t.add("categoryLabel", &MasterViewIPadCell::m_categoryLabel);
        t.add("categoryImageView", &MasterViewIPadCell::m_categoryImageView);
        t.add("imageViewNew", &MasterViewIPadCell::m_imageViewNew);
        return t;
    }();
    return table;
}

std::shared_ptr<MasterViewIPadCell> MasterViewIPadCell::initWithFrame(const ui::Rect& frame) {
    auto cell = std::make_shared<MasterViewIPadCell>(frame);
    auto loaded = ui::Nib::loadNibNamed(kCellNibName, cell);
    // A failed load is only logged and the tile is still returned, possibly with null outlets,
    // which is why setCategory tests each one.
    if (!loaded.ok()) foundation::Log("MasterViewIPadCell: %s", loaded.message().c_str());
    if (cell->m_view) cell->addSubview(cell->m_view);
    return cell;
}

void MasterViewIPadCell::setCategory(const std::shared_ptr<Category>& category) {
    m_category = category;
    // A null category leaves the old text and pictures in place.
    if (!category) return;
    if (m_categoryLabel) m_categoryLabel->setText(category->title());
    // With no icon name, a prefix of abc gives ICON_abc.png; an icon name that is present but
    // empty leads to no picture.
    std::string name = category->iconName().value_or("ICON_" + category->prefix() + ".png");
    // "Icon" may be written with or without ".png"; both name the same picture, and only the
    // full name finds the pad's own variant.
    if (!name.empty() && std::filesystem::path(name).extension().empty()) name += ".png";
    if (m_imageViewNew) m_imageViewNew->setHidden(!category->isNew());
    if (m_categoryImageView) {
        auto image = name.empty() ? nullptr : ui::Image::imageNamed(name);
        m_categoryImageView->setImage(image);
        // Clearing and hiding the view keeps a reused tile from showing the previous entry's icon.
        m_categoryImageView->setHidden(image == nullptr);
    }
}

void MasterViewIPadCell::animateSelection(bool selected) {
    ui::Color target = selected ? highlightColor() : ui::Color::clearColor();
    // No animation starts when the colour is already right, as for untouched tiles when the grid
    // clears its tiles after a drag.
    if (backgroundColor() == target) return;
    ui::View::animate(kSelectionDuration, [this, target] { setBackgroundColor(target); });
}

void MasterViewIPadCell::touchDown(const foundation::ObjectPtr&) { animateSelection(true); }

void MasterViewIPadCell::touchUpOutside(const foundation::ObjectPtr&) { animateSelection(false); }

void MasterViewIPadCell::hitCell(const foundation::ObjectPtr&) {
    // The delegate may replace the screen; the tile stays alive until it has cleared itself.
    auto self = std::static_pointer_cast<MasterViewIPadCell>(shared_from_this());
    if (auto delegate = m_delegate.lock()) delegate->didHitCell(*this);
    animateSelection(false);
}

void MasterViewIPadCell::touchesBegan(const ui::TouchSet& touches) {
    // -1 means no finger is tracked; while one is, further fingers are ignored until it lifts or
    // is cancelled.
    if (m_trackedTouch >= 0 || touches.empty()) return;
    m_trackedTouch = touches.front()->identifier();
    touchDown(nullptr);
}

// The highlight stays while the finger moves; only the point where it lifts decides, in
// touchesEnded.
void MasterViewIPadCell::touchesMoved(const ui::TouchSet&) {}

void MasterViewIPadCell::touchesEnded(const ui::TouchSet& touches) {
    // If finger 3 is tracked, the end of finger 5 finds no match here and changes nothing.
    auto it = std::find_if(touches.begin(), touches.end(),
                           [this](const auto& t) { return t->identifier() == m_trackedTouch; });
    if (it == touches.end()) return;
    m_trackedTouch = -1;
    if (pointInside((*it)->locationInView(this)))
        hitCell(nullptr);
    else
        touchUpOutside(nullptr);
}

void MasterViewIPadCell::touchesCancelled(const ui::TouchSet& touches) {
    auto it = std::find_if(touches.begin(), touches.end(),
                           [this](const auto& t) { return t->identifier() == m_trackedTouch; });
    if (it == touches.end()) return;
    m_trackedTouch = -1;
    // A cancelled touch fades the tile back without going through hitCell, so the delegate hears
    // nothing.
    touchUpOutside(nullptr);
}
