#pragma once
// The info page: a modal screen listing the installed info-page content as a table of ordinary
// rows (icon, title, two-line description) and banner rows, alternating dark and light. A tap tells
// the delegate and opens the row's link; Done tells the delegate, which closes the screen.
#include <memory>
#include <optional>
#include <string>

#include "infopages/DynamicInfoPage.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

// Told about the info page; both operations are optional.
class InfoPageDelegate {
public:
    virtual ~InfoPageDelegate() = default;
    // A row was tapped (its position counted from 1), before its link opens.
    virtual void infoPageDidClickThrough(long /*position*/) {}
    // Done was pressed; the delegate closes the screen.
    virtual void infoPageDidHitDismiss(const std::shared_ptr<ui::ViewController>& /*infoPage*/) {}
};

class DynamicInfoPageViewController : public ui::ViewController,
                                      public ui::TableViewDataSource,
                                      public ui::TableViewDelegate {
public:
    static constexpr const char* kNibName = "DynamicInfoPageViewController";
    static constexpr double kRowHeight = 71;

    // Loads its view from the nib named like the class.
    DynamicInfoPageViewController();
    TS_CLASS_NAME(DynamicInfoPageViewController)
    const foundation::OutletTable& outletTable() const override;
    const foundation::ActionTable& actionTable() const override;

    // Built in code with a plain view of that frame, table and content included (no nib).
    static std::shared_ptr<DynamicInfoPageViewController> initWithFrame(const ui::Rect& frame);
    // The same with the frame (0, 0, 320, 439).
    static std::shared_ptr<DynamicInfoPageViewController> init();

    void viewDidLoad() override;

    std::shared_ptr<InfoPageDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<InfoPageDelegate> delegate) { m_delegate = std::move(delegate); }
    const std::shared_ptr<ui::TableView>& contentTableView() const { return m_contentTableView; }
    void setContentTableView(std::shared_ptr<ui::TableView> table) { m_contentTableView = std::move(table); }
    const std::shared_ptr<ui::Image>& tableCellBackgroundLight() const { return m_tableCellBackgroundLight; }
    const std::shared_ptr<ui::Image>& tableCellBackgroundDark() const { return m_tableCellBackgroundDark; }
    const std::shared_ptr<ui::Image>& tableCellImageMaskLight() const { return m_tableCellImageMaskLight; }
    const std::shared_ptr<ui::Image>& tableCellImageMaskDark() const { return m_tableCellImageMaskDark; }
    const std::optional<DIPDisplayContent>& infoContent() const { return m_infoContent; }

    // A bundle picture of type png, read from its file each time (no shared cache).
    static std::shared_ptr<ui::Image> imageNamed(const std::string& name);

    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    // Done: tells the delegate only; the screen does not close itself.
    void dismiss();

private:
    struct CodeBuilt {};
    explicit DynamicInfoPageViewController(CodeBuilt) {}
    void buildTable(const ui::Rect& frame);
    void loadImagesAndContent();

    std::weak_ptr<InfoPageDelegate> m_delegate;
    std::shared_ptr<ui::TableView> m_contentTableView;
    std::shared_ptr<ui::BarButtonItem> m_doneButton;
    std::shared_ptr<ui::Image> m_tableCellBackgroundLight;
    std::shared_ptr<ui::Image> m_tableCellBackgroundDark;
    std::shared_ptr<ui::Image> m_tableCellImageMaskLight;
    std::shared_ptr<ui::Image> m_tableCellImageMaskDark;
    std::optional<DIPDisplayContent> m_infoContent;
};
