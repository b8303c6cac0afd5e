/*
 * Builds the info page's two row kinds in code, with fixed positions measured for a 320-point-wide
 * row. Each constructor ends in a setup step that creates the subviews once and applies the shared
 * row style, so the setters can rely on those views being there. Selection is undone as soon as it
 * is set, so a row does not stay highlighted.
 */
#include "infopages/DIPCustomTableViewCell.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Font.h"

namespace {
void commonSetup(ui::TableViewCell& cell) {
    cell.setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    cell.setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
}
}  // namespace

DIPCustomTableViewCell::DIPCustomTableViewCell(const ui::Rect& frame, const std::string& reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier) {
    // The frame must be set before setup, which reads the row's width to size the labels and does
    // so only once.
    setFrame(frame);
    setup();
}

void DIPCustomTableViewCell::setup() {
    // The icon view doubles as the "already built" mark; a second pass would stack another set of
    // views.
    if (m_iconImageView) return;
    m_iconImageView = ui::ImageView::create(ui::Rect(11, 5, 57, 57));
    m_iconMaskView = ui::ImageView::create(ui::Rect(8, 2, 65, 64));
    // The texts take the row's width less the icon and the disclosure mark: a pad's rows are wider.
    const double extra = std::max(0.0, bounds().size.width - 320);
    // At 320 points the title ends at 83 + 206 = 289; at 768, extra is 448 and it ends at 737,
    // leaving 31 points both times.
    m_nameLabel = std::make_shared<ui::Label>(ui::Rect(83, 5, 206 + extra, 23));
    m_nameLabel->setTextColor(ui::Color::blackColor());
    m_nameLabel->setFont(ui::Font::boldSystemFontOfSize(16));
    m_nameLabel->setBackgroundColor(ui::Color::clearColor());
    m_nameLabel->setShadowColor(ui::Color(1, 1, 1, 0.5));
    m_nameLabel->setShadowOffset(ui::Size{1, 1});
    m_nameLabel->setNumberOfLines(1);
    m_descriptionLabel = std::make_shared<ui::Label>(ui::Rect(83, 27, 207 + extra, 32));
    m_descriptionLabel->setTextColor(ui::Color(0.1, 0.1, 0.1, 1));
    m_descriptionLabel->setFont(ui::Font::systemFontOfSize(12));
    m_descriptionLabel->setBackgroundColor(ui::Color::clearColor());
    m_descriptionLabel->setShadowColor(ui::Color(1, 1, 1, 0.3));
    m_descriptionLabel->setShadowOffset(ui::Size{1, 1});
    // Two lines at most; a longer description ends in an ellipsis, never mid-sentence.
    m_descriptionLabel->setLineBreakMode(ui::LineBreakMode::TruncateTail);
    m_descriptionLabel->setNumberOfLines(2);
    // The order matters: the mask is added after the icon and so lies over it.
    for (const ui::ViewPtr& v : {ui::ViewPtr(m_iconImageView), ui::ViewPtr(m_iconMaskView), ui::ViewPtr(m_nameLabel),
                                 ui::ViewPtr(m_descriptionLabel)})
        contentView()->addSubview(v);
    commonSetup(*this);
}

void DIPCustomTableViewCell::setSelected(bool selected, bool animated) {
    ui::TableViewCell::setSelected(selected, animated);
    // The nested call passes false, so the recursion stops after one level.
    if (selected) setSelected(false, true);
}

DIPCustomTableViewBannerCell::DIPCustomTableViewBannerCell(const ui::Rect& frame, const std::string& reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier) {
    setFrame(frame);
    setup();
}

void DIPCustomTableViewBannerCell::setup() {
    if (m_bannerImage) return;
    m_bannerImage = ui::ImageView::create(ui::Rect());
    contentView()->addSubview(m_bannerImage);
    commonSetup(*this);
}

void DIPCustomTableViewBannerCell::setBanner(std::shared_ptr<ui::Image> image) {
    m_bannerImage->setImage(image);
    // Without an image the size is zero and the view collapses to nothing.
    const ui::Size size = image ? image->size() : ui::Size{0, 0};
    auto background = backgroundView();
    const double rowHeight = background ? background->frame().height() : frame().height();
    // Rounding down keeps y whole: a 50-point picture in a 67-point row gives 8.5, so 8. A picture
    // taller than the row gets a negative y and overhangs both edges.
    m_bannerImage->setFrame(ui::Rect(0, std::floor(rowHeight / 2 - size.height / 2), size.width, size.height));
}

void DIPCustomTableViewBannerCell::setSelected(bool selected, bool animated) {
    ui::TableViewCell::setSelected(selected, animated);
    if (selected) setSelected(false, true);
}
