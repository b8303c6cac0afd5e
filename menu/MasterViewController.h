#pragma once
// The iPhone menu: a table with one row per catalogue entry, cells made from the
// "MasterViewTableCell" nib and reused while scrolling.
#include <memory>
#include <string>

#include "menu/MasterViewControllerBase.h"
#include "platform/ui/TableView.h"

namespace ui { class Nib; }

class MasterViewController : public MasterViewControllerBase,
                             public ui::TableViewDataSource,
                             public ui::TableViewDelegate {
public:
    MasterViewController() = default;
    TS_CLASS_NAME(MasterViewController)
    const foundation::OutletTable& outletTable() const override;

    void viewDidLoad() override;
    void rebuildCategories() override;
    void didShowAd(const foundation::Notification* notification) override;
    void didHideAd(const foundation::Notification* notification) override;

    const std::shared_ptr<ui::TableView>& tableView() const { return m_tableView; }

    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

private:
    std::shared_ptr<ui::TableView> m_tableView;
    std::shared_ptr<ui::Nib> m_cellNib;
    // Filled by the cell nib each time it is instantiated, handed to the new cell, then cleared.
    std::weak_ptr<ui::Label> m_tableCellLabel;
    std::weak_ptr<ui::ImageView> m_tableCellImage;
    std::weak_ptr<ui::View> m_tableCellLine;
    std::shared_ptr<ui::ImageView> m_disclosureArrow;
};
