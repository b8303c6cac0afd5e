#pragma once
// What the screens need of the root controller, declared below them so that a feature reaches the
// root through this interface and never includes the process wiring. The application's root
// controller derives from it; a screen test can use it as it is (every operation does nothing).
#include <memory>
#include <string>

#include "chrome/Device.h"
#include "platform/foundation/Object.h"

namespace ui {
class BarButtonItem;
class NavigationController;
}  // namespace ui
class Category;

class RootController : public foundation::Object {
public:
    RootController() = default;
    ~RootController() override;

    // The root controller made shared last; null before launch makes one. Not retained: cleared
    // when that object goes away.
    static std::shared_ptr<RootController> get();

    // The family the device's idiom gave when this controller became shared (ask isIPad(), which
    // also covers the time before launch made a root controller).
    DeviceFamily deviceFamily() const { return m_family; }

    // The menu entry the user selected last; read by the editor screens for title and tone kind.
    const std::shared_ptr<Category>& selectedCategory() const { return m_selectedCategory; }
    void setSelectedCategory(std::shared_ptr<Category> category) { m_selectedCategory = std::move(category); }

    // Runs a catalogue entry's action ("showCreateRingtone:"), a name that data gives: it goes
    // through the named-operation table, and an unknown name is logged and ignored.
    virtual void performEntryAction(const std::string& selector) { performSelector(selector, nullptr); }
    // An entry without an action was picked.
    virtual void didHitCategoryWithCategory(const std::shared_ptr<Category>&) {}

    // The menu's Help button (its target is the root controller); null when there is none.
    virtual std::shared_ptr<ui::BarButtonItem> leftBarButtonItemForMainMenu() { return nullptr; }
    // The More buttons of the menu and the editor screens.
    virtual void didHitMoreButton() {}
    // Ctrl+O on the menu: the create screen, asking for a song file.
    virtual void openFileChooser() {}

    // The navigation controller holding every screen; null when there is none.
    virtual std::shared_ptr<ui::NavigationController> rootNavigationController() const { return nullptr; }

    // Makes this the shared instance and fixes the device family from the platform's idiom.
    void becomeShared();

protected:
    std::shared_ptr<Category> m_selectedCategory;
    DeviceFamily m_family = DeviceFamily::Phone;
};
