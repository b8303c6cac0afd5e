/*
 * Fills a table row from its menu entry and hides the picture, arrow or mark that does not apply,
 * so a reused row does not keep them from its previous entry.
 */
#include "menu/MasterViewTableViewCell.h"

#include "chrome/Category.h"
#include "chrome/ImageLookup.h"

void MasterViewTableViewCell::awakeFromNib() {
    ui::TableViewCell::awakeFromNib();
    // An outlet that is already set wins; a tagged view that is not an image view gives null.
    if (!m_imageViewNew) m_imageViewNew = std::dynamic_pointer_cast<ui::ImageView>(viewWithTag(kNewMarkTag));
}

void MasterViewTableViewCell::setCategory(const std::shared_ptr<Category>& category) {
    m_category = category;
    if (!category) return;
    if (m_categoryLabel) m_categoryLabel->setText(category->title());
    if (m_categoryImageView) {
        std::string name = category->iconName().value_or("ICON_" + category->prefix());
        // "Icon" may be written with or without ".png"; both name the same picture.
        auto dot = name.rfind('.');
        // Cuts an ending only after the last slash: news.png becomes news, while a.b/news stays
        // whole. The ending .png is added back below.
        if (dot != std::string::npos && name.find('/', dot) == std::string::npos) name.erase(dot);
        auto image = name.empty() ? nullptr : retina4ImageNamed(name + ".png");
        m_categoryImageView->setImage(image);
        m_categoryImageView->setHidden(image == nullptr);
    }
    if (m_disclosureImageView) m_disclosureImageView->setHidden(!category->showDisclosure());
    if (m_imageViewNew) m_imageViewNew->setHidden(!category->isNew());
}
