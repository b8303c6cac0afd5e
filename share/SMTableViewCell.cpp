/*
 * Supplies the list's cells by position in a section. The provider loads the nibs once in its
 * constructor; cellTypeFor turns a row and a count into a type, and cellWithType turns the type
 * into a recycled or new cell. When a positioned cell cannot be had, a plain one takes its place,
 * so the caller gets a cell either way. The type number indexes both the nib array and the
 * identifier array.
 */
#include "share/SMTableViewCell.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Nib.h"

void SMTableViewCell::setIcon(const std::shared_ptr<ui::Image>& image, const std::string& title) {
    // Either view may be null, as when a nib lacks the tagged view; that half is then skipped.
    if (auto iv = iconView()) iv->setImage(image);
    if (auto label = titleLabel()) label->setText(title);
}

void SMTableViewCellFromNib::awakeFromNib() {
    SMTableViewCell::awakeFromNib();
    // The cast gives null when the tag is missing or belongs to another kind of view.
    m_imageView = std::dynamic_pointer_cast<ui::ImageView>(viewWithTag(kImageViewTag));
    m_textLabel = std::dynamic_pointer_cast<ui::Label>(viewWithTag(kTextLabelTag));
}

// The identifiers must stand in the order of the type enum, single first and default last, because
// cellWithType indexes them by type.
SMTableViewCellProvider::SMTableViewCellProvider()
    : m_cellIdentifiers{"SMSingleTableViewCell", "SMTopTableViewCell", "SMCenterTableViewCell", "SMBottomTableViewCell",
                        "SMDefaultTableViewCell"} {
    const std::pair<long, const char*> files[] = {
        {kTop, "SMTopTableViewCell"}, {kCenter, "SMCenterTableViewCell"}, {kBottom, "SMBottomTableViewCell"}, {kSingle, "SMSingleTableViewCell"}};
    auto root = foundation::Bundle::mainBundle().bundlePath();
    for (auto [type, name] : files) {
        std::error_code ec;
        // The error code overload keeps a failed file check from throwing. A skipped nib leaves
        // its slot null, which cellWithType reads as "use the plain cell".
        if (!std::filesystem::is_regular_file(root / (std::string(name) + ".nib"), ec)) continue;
        auto nib = ui::Nib::nibWithNibName(name);
        if (nib) m_nibs[size_t(type)] = *nib;
        else foundation::LogString("share: " + nib.message());
    }
}

long SMTableViewCellProvider::cellTypeFor(int row, int count) {
    // A lone row is both first and last, so this test comes first. With three rows, 0, 1 and 2
    // give top, center and bottom; with two, top and bottom.
    if (count < 2) return kSingle;
    if (row == 0) return kTop;
    if (row == count - 1) return kBottom;
    return kCenter;
}

std::shared_ptr<SMTableViewCell> SMTableViewCellProvider::cellWithType(long type, ui::TableView& tableView) {
    // Compared unsigned, so a negative type counts as a large one.
    if (static_cast<unsigned long>(type) <= kBottom && m_nibs[size_t(type)]) {
        const std::string& identifier = m_cellIdentifiers[size_t(type)];
        if (auto reused = std::dynamic_pointer_cast<SMTableViewCell>(tableView.dequeueReusableCellWithIdentifier(identifier)))
            return reused;
        auto objects = m_nibs[size_t(type)]->instantiateWithOwner(nullptr);
        if (!objects.empty())
            if (auto cell = std::dynamic_pointer_cast<SMTableViewCell>(objects.front())) {
                // A nib cell without an identifier gets the one the lookup above asks for; without
                // it that lookup could not find the cell again.
                if (cell->reuseIdentifier().empty()) cell->setReuseIdentifier(identifier);
                return cell;
            }
        foundation::LogString("share: the nib for cells of type " + std::to_string(type) + " holds no cell first");
    }
    // Reached for the default type, a type out of range, a missing nib, or a nib whose first
    // object is no cell.
    const std::string& identifier = m_cellIdentifiers[kDefault];
    if (auto reused = std::dynamic_pointer_cast<SMTableViewCell>(tableView.dequeueReusableCellWithIdentifier(identifier)))
        return reused;
    return std::make_shared<SMTableViewCell>(ui::TableViewCellStyle::Default, identifier);
}
