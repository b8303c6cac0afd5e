#pragma once
// The module's rows: a plain cell made in code, and four cells from nibs that look different at
// the top, in the middle and at the bottom of a section and when alone in it. The provider picks
// the cell for a position and recycles cells by reuse identifier.
#include <array>
#include <memory>
#include <string>

#include "platform/ui/TableView.h"

namespace ui { class Image; class Nib; }

class SMTableViewCell : public ui::TableViewCell {
public:
    SMTableViewCell() = default;
    SMTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
        : ui::TableViewCell(style, std::move(reuseIdentifier)) {}
    TS_CLASS_NAME(SMTableViewCell)

    // Puts the picture into the cell's image view and the text into its label.
    void setIcon(const std::shared_ptr<ui::Image>& image, const std::string& title);
    // The views setIcon fills: the standard ones here, the nib's in the positioned cells.
    virtual std::shared_ptr<ui::ImageView> iconView() { return imageView(); }
    virtual std::shared_ptr<ui::Label> titleLabel() { return textLabel(); }
};

// A cell from a nib whose image view and label carry the tags below.
class SMTableViewCellFromNib : public SMTableViewCell {
public:
    static constexpr int kImageViewTag = 1;
    static constexpr int kTextLabelTag = 2;
    std::shared_ptr<ui::ImageView> iconView() override { return m_imageView; }
    std::shared_ptr<ui::Label> titleLabel() override { return m_textLabel; }
    void awakeFromNib() override;

private:
    std::shared_ptr<ui::ImageView> m_imageView;
    std::shared_ptr<ui::Label> m_textLabel;
};

class SMTableViewCellTop : public SMTableViewCellFromNib {
public:
    TS_CLASS_NAME(SMTableViewCellTop)
};
class SMTableViewCellCenter : public SMTableViewCellFromNib {
public:
    TS_CLASS_NAME(SMTableViewCellCenter)
};
class SMTableViewCellBottom : public SMTableViewCellFromNib {
public:
    TS_CLASS_NAME(SMTableViewCellBottom)
};
class SMTableViewCellSingle : public SMTableViewCellFromNib {
public:
    TS_CLASS_NAME(SMTableViewCellSingle)
};

class SMTableViewCellProvider {
public:
    // Cell types: the index into cellIdentifiers().
    enum : long { kSingle = 0, kTop = 1, kCenter = 2, kBottom = 3, kDefault = 4 };

    // Loads the four cell nibs that exist in the bundle's root folder.
    SMTableViewCellProvider();

    // A reused or new cell for the type; a type outside 0-3, or one whose nib is missing, gets a
    // plain cell.
    std::shared_ptr<SMTableViewCell> cellWithType(long type, ui::TableView& tableView);

    const std::shared_ptr<ui::Nib>& nibTopCell() const { return m_nibs[kTop]; }
    const std::shared_ptr<ui::Nib>& nibCenterCell() const { return m_nibs[kCenter]; }
    const std::shared_ptr<ui::Nib>& nibBottomCell() const { return m_nibs[kBottom]; }
    const std::shared_ptr<ui::Nib>& nibSingleCell() const { return m_nibs[kSingle]; }
    const std::array<std::string, 5>& cellIdentifiers() const { return m_cellIdentifiers; }

    // The type for a row at `row` of a section of `count` rows.
    static long cellTypeFor(int row, int count);

private:
    std::array<std::shared_ptr<ui::Nib>, 4> m_nibs;
    std::array<std::string, 5> m_cellIdentifiers;
};
