#pragma once
// The share and help module as one modal navigation stack; its first screen is the list. Any part
// of the application may close it by posting "NotifiedDismissShareView".
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"

namespace ui { class NavigationBar; }

class SMShareViewController : public ui::NavigationController {
public:
    SMShareViewController() = default;
    TS_CLASS_NAME(SMShareViewController)
    const foundation::OutletTable& outletTable() const override;

    static std::shared_ptr<SMShareViewController> initWithParentViewController(std::shared_ptr<ui::ViewController> parent);
    // Also reports `track` when it is not empty.
    static std::shared_ptr<SMShareViewController> initWithParentViewController(std::shared_ptr<ui::ViewController> parent,
                                                                                const std::string& track);
    // Also runs the action of the row at `indexPath` as soon as the list is shown.
    static std::shared_ptr<SMShareViewController> initWithParentViewController(std::shared_ptr<ui::ViewController> parent,
                                                                                const ui::IndexPath& indexPath,
                                                                                const std::string& track);

    const std::shared_ptr<ui::ViewController>& superViewController() const { return m_superViewController; }
    const std::optional<std::string>& contentList() const { return m_contentList; }
    void setContentList(std::optional<std::string> fileName) { m_contentList = std::move(fileName); }
    const std::optional<ui::IndexPath>& indexPath() const { return m_indexPath; }
    void setIndexPath(std::optional<ui::IndexPath> indexPath) { m_indexPath = indexPath; }
    const std::shared_ptr<ui::NavigationBar>& blackNavigationBar() const { return m_blackNavigationBar; }

    void viewDidLoad() override;
    // The answer of the top screen.
    unsigned supportedInterfaceOrientations() const override;

private:
    std::shared_ptr<ui::ViewController> m_superViewController;
    std::optional<std::string> m_contentList;
    std::optional<ui::IndexPath> m_indexPath;
    std::shared_ptr<ui::NavigationBar> m_blackNavigationBar;
    foundation::Observation m_dismissObservation;
};
