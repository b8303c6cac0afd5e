#pragma once
// The info page's two row kinds: an ordinary row (icon under a frame, title, two-line description)
// and a banner row that shows one picture left-aligned and centred on the row background.
#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

class DIPCustomTableViewCell : public ui::TableViewCell {
public:
    DIPCustomTableViewCell() { setup(); }
    DIPCustomTableViewCell(const ui::Rect& frame, const std::string& reuseIdentifier);
    TS_CLASS_NAME(DIPCustomTableViewCell)

    void setIcon(std::shared_ptr<ui::Image> image) { m_iconImageView->setImage(std::move(image)); }
    void setMask(std::shared_ptr<ui::Image> image) { m_iconMaskView->setImage(std::move(image)); }
    void setName(const std::string& name) { m_nameLabel->setText(name); }
    void setDescription(const std::string& description) { m_descriptionLabel->setText(description); }
    // A tapped row flashes and fades back at once.
    void setSelected(bool selected, bool animated) override;

    const std::shared_ptr<ui::ImageView>& iconImageView() const { return m_iconImageView; }
    const std::shared_ptr<ui::ImageView>& iconMaskView() const { return m_iconMaskView; }
    const std::shared_ptr<ui::Label>& nameLabel() const { return m_nameLabel; }
    const std::shared_ptr<ui::Label>& descriptionLabel() const { return m_descriptionLabel; }

private:
    void setup();
    std::shared_ptr<ui::ImageView> m_iconImageView;
    std::shared_ptr<ui::ImageView> m_iconMaskView;
    std::shared_ptr<ui::Label> m_nameLabel;
    std::shared_ptr<ui::Label> m_descriptionLabel;
};

class DIPCustomTableViewBannerCell : public ui::TableViewCell {
public:
    DIPCustomTableViewBannerCell() { setup(); }
    DIPCustomTableViewBannerCell(const ui::Rect& frame, const std::string& reuseIdentifier);
    TS_CLASS_NAME(DIPCustomTableViewBannerCell)

    // Left-aligned and centred vertically on the row background.
    void setBanner(std::shared_ptr<ui::Image> image);
    void setSelected(bool selected, bool animated) override;

    const std::shared_ptr<ui::ImageView>& bannerImage() const { return m_bannerImage; }
    void setBannerImage(std::shared_ptr<ui::ImageView> view) { m_bannerImage = std::move(view); }

private:
    void setup();
    std::shared_ptr<ui::ImageView> m_bannerImage;
};
