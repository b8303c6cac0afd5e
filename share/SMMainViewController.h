#pragma once
// The module's list: its sections and rows from the description file, drawn with positioned
// cells; a tap performs the row's action. The screens the actions post are presented, dismissed or
// pushed here, on the module's navigation stack.
#include <memory>
#include <optional>
#include <string>

#include "chrome/PortraitViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TableView.h"
#include "share/SMShareModuleInfo.h"
#include "share/SMTableViewCell.h"

namespace ui { class BarButtonItem; class NavigationBar; }

class SMMainViewController : public SMPortraitViewController,
                             public ui::TableViewDataSource,
                             public ui::TableViewDelegate {
public:
    SMMainViewController() = default;
    explicit SMMainViewController(std::string nibName) : SMPortraitViewController(std::move(nibName)) {}
    TS_CLASS_NAME(SMMainViewController)
    const foundation::OutletTable& outletTable() const override;
    const foundation::ActionTable& actionTable() const override;

    // The screen from its nib, with the module's default description file.
    static std::shared_ptr<SMMainViewController> initWithNibName(const std::string& nibName);
    // The screen from the nib "SMMainViewController", with another description file.
    static std::shared_ptr<SMMainViewController> initWithList(const std::string& fileName);

    const std::shared_ptr<ui::TableView>& tableView() const { return m_tableView; }
    const std::shared_ptr<ui::BarButtonItem>& buttonClose() const { return m_buttonClose; }
    const std::shared_ptr<SMShareModuleInfo>& info() const { return m_info; }
    const std::shared_ptr<SMTableViewCellProvider>& cellProvider() const { return m_cellProvider; }
    const std::optional<ui::IndexPath>& startWithIndexPath() const { return m_startWithIndexPath; }
    void setStartWithIndexPath(std::optional<ui::IndexPath> indexPath) { m_startWithIndexPath = indexPath; }

    void viewDidLoad() override;
    void hitClose(const foundation::ObjectPtr& sender);

    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::string titleForHeaderInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    ui::ViewPtr viewForHeaderInSection(ui::TableView& tableView, int section) override;

private:
    // Title, observations and the cell provider, once `info` is built.
    void setUp(std::shared_ptr<SMShareModuleInfo> info);
    void presentModal(const foundation::Notification& n);
    void dismissModal(const foundation::Notification& n);
    void push(const foundation::Notification& n);

    std::shared_ptr<ui::TableView> m_tableView;
    std::shared_ptr<ui::NavigationBar> m_navigationBar;
    std::shared_ptr<ui::BarButtonItem> m_buttonClose;
    std::shared_ptr<SMShareModuleInfo> m_info;
    std::shared_ptr<SMTableViewCellProvider> m_cellProvider;
    std::optional<ui::IndexPath> m_startWithIndexPath;
    foundation::Observation m_presentObservation, m_dismissObservation, m_pushObservation;
};
