#pragma once
// What the iPhone and iPad menus share: the list of catalogue entries and its rebuilding, the Help
// and blinking More buttons, selection, the More action and the reactions to the banner.
#include <memory>
#include <string>
#include <vector>

#include "chrome/PortraitViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Geometry.h"

class Category;
class MasterViewCellInterface;

class MasterViewControllerBase : public PortraitViewController {
public:
    MasterViewControllerBase() = default;
    ~MasterViewControllerBase() override;
    TS_CLASS_NAME(MasterViewControllerBase)
    const foundation::ActionTable& actionTable() const override;

    // A new menu of class T from the device-sensitive "MasterViewController" nib.
    template <class T>
    static std::shared_ptr<T> initWithDeviceSensitiveNib() {
        auto screen = std::make_shared<T>();
        screen->initWithNibName(deviceSensitiveMenuNibName());
        return screen;
    }
    static std::string deviceSensitiveMenuNibName();

    // Set-up: title, the list, the banner observers. Called once, right after creation.
    virtual void initWithNibName(const std::string& nibName);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    const std::vector<std::shared_ptr<Category>>& categories() const { return m_categories; }
    // A fresh list from the catalogue; subclasses also refresh their view.
    virtual void rebuildCategories();
    void rebuildCategoriesHideSecrets(bool hideSecrets);
    // How many times the list was rebuilt (each validation change costs exactly one).
    int rebuildCount() const { return m_rebuildCount; }

    // Runs the entry of a tapped cell.
    void didSelectCell(MasterViewCellInterface& cell);
    void hitMore(const foundation::ObjectPtr& sender);
    // Ctrl+O opens a song file in the ringtone editor.
    bool handleKeyCommand(const ui::KeyCommand& command) override;

    // Banner reactions; `notification` is null when called directly.
    virtual void didShowAd(const foundation::Notification* notification);
    virtual void didHideAd(const foundation::Notification* notification);

    // Screen origin, this view's width, the screen height less the navigation bar.
    ui::Rect resolutionAwareFrame();

protected:
    std::vector<std::shared_ptr<Category>> m_categories;
    bool m_hideSecrets = false;
    int m_rebuildCount = 0;
};
