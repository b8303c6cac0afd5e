#pragma once
// One row of the iPhone menu: icon, title, disclosure arrow and the new-entry mark.
#include <memory>
#include <string>

#include "menu/MasterViewCellInterface.h"
#include "platform/ui/TableView.h"

class MasterViewTableViewCell : public ui::TableViewCell, public MasterViewCellInterface {
public:
    // Tag of the new-entry mark's image view in the cell nib.
    static constexpr int kNewMarkTag = 7;

    MasterViewTableViewCell() = default;
    TS_CLASS_NAME(MasterViewTableViewCell)

    std::shared_ptr<Category> category() const override { return m_category; }
    void setCategory(const std::shared_ptr<Category>& category) override;

    const std::shared_ptr<ui::Label>& categoryLabel() const { return m_categoryLabel; }
    void setCategoryLabel(std::shared_ptr<ui::Label> v) { m_categoryLabel = std::move(v); }
    const std::shared_ptr<ui::ImageView>& categoryImageView() const { return m_categoryImageView; }
    void setCategoryImageView(std::shared_ptr<ui::ImageView> v) { m_categoryImageView = std::move(v); }
    const std::shared_ptr<ui::ImageView>& disclosureImageView() const { return m_disclosureImageView; }
    void setDisclosureImageView(std::shared_ptr<ui::ImageView> v) { m_disclosureImageView = std::move(v); }
    const std::shared_ptr<ui::ImageView>& imageViewNew() const { return m_imageViewNew; }
    void setImageViewNew(std::shared_ptr<ui::ImageView> v) { m_imageViewNew = std::move(v); }
    const std::shared_ptr<ui::View>& line() const { return m_line; }
    void setLine(std::shared_ptr<ui::View> v) { m_line = std::move(v); }

    // Finds the new-entry mark, which the nib marks by its tag.
    void awakeFromNib() override;

private:
    std::shared_ptr<Category> m_category;
    std::shared_ptr<ui::Label> m_categoryLabel;
    std::shared_ptr<ui::ImageView> m_categoryImageView;
    std::shared_ptr<ui::ImageView> m_disclosureImageView;
    std::shared_ptr<ui::ImageView> m_imageViewNew;
    std::shared_ptr<ui::View> m_line;
};
