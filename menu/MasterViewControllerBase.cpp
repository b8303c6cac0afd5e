/*
 * Builds the list of menu entries from the catalogue and carries out the one the user picks, for
 * both menu layouts. Set-up fills the list; loading the view adds the Help and More buttons and
 * listens for category validation, which triggers a rebuild through a virtual call. A selected
 * cell hands over its entry, which goes to the root controller as a selector action or as a
 * category to open. Ad notifications end in two virtual hooks, empty here, which a layout
 * overrides to adjust its content.
 */
#include "menu/MasterViewControllerBase.h"

#include "chrome/ButtonItem.h"
#include "chrome/Category.h"
#include "chrome/ColorProvider.h"
#include "chrome/Device.h"
#include "chrome/RootController.h"
#include "menu/MasterViewCellInterface.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "services/ActionTracker.h"
#include "services/AdManager.h"

namespace {
const char* const kMoreAppsKey = "c_more_apps";
constexpr double kMoreBlinkPeriod = 1.5;
}  // namespace

MasterViewControllerBase::~MasterViewControllerBase() {
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

const foundation::ActionTable& MasterViewControllerBase::actionTable() const {
    static const foundation::ActionTable table = [this] {
        foundation::ActionTable t(&PortraitViewController::actionTable());
        t.add("hitMore:", &MasterViewControllerBase::hitMore);
        // A lambda is needed because rebuildCategories has no sender parameter; the call is
        // virtual, so the subclass version runs.
        t.add("rebuildCategories", [](foundation::Object& self, const foundation::ObjectPtr&) {
            static_cast<MasterViewControllerBase&>(self).rebuildCategories();
        });
        return t;
    }();
    return table;
}

std::string MasterViewControllerBase::deviceSensitiveMenuNibName() {
    return deviceSensitiveNibName("MasterViewController");
}

void MasterViewControllerBase::initWithNibName(const std::string& nibName) {
    setNibName(nibName);
    setTitle(foundation::NSLocalizedString("MASTER TITLE"));
    m_hideSecrets = false;
    rebuildCategories();
    // sharedAs needs an object already owned by a shared_ptr, so this cannot move into the
    // constructor. The observers capture only a weak pointer, so their callbacks do not keep the
    // menu alive.
    std::weak_ptr<MasterViewControllerBase> weak = sharedAs<MasterViewControllerBase>();
    auto& center = foundation::NotificationCenter::defaultCenter();
    center.addObserver(weak, services::AdManagerDidShowAdNotification, nullptr, [weak](const foundation::Notification& n) {
        if (auto self = weak.lock()) self->didShowAd(&n);
    });
    center.addObserver(weak, services::AdManagerDidHideAdNotification, nullptr, [weak](const foundation::Notification& n) {
        if (auto self = weak.lock()) self->didHideAd(&n);
    });
}

void MasterViewControllerBase::viewDidLoad() {
    PortraitViewController::viewDidLoad();
    auto item = navigationItem();
    if (auto root = RootController::get()) {
        auto help = root->leftBarButtonItemForMainMenu();
        ColorProvider::tintBarButton(help, "Main_Help");
        item->setLeftBarButtonItem(help);
    }
    auto more = std::make_shared<ButtonItem>(foundation::NSLocalizedString("More"), ui::BarButtonItemStyle::Plain,
                                             weakAs<foundation::Object>(), "hitMore:");
    ColorProvider::tintBarButton(more, "Main_++");
    item->setRightBarButtonItem(more);
    more->changeColor(kMoreBlinkPeriod);

    // A reloaded view must not rebuild twice per validation.
    auto& center = foundation::NotificationCenter::defaultCenter();
    // Only this notification is dropped, by name, so the ad observers from initWithNibName stay
    // registered.
    center.removeObserver(this, kNotificationDidValidateCategory);
    std::weak_ptr<MasterViewControllerBase> weak = sharedAs<MasterViewControllerBase>();
    center.addObserver(weak, kNotificationDidValidateCategory, nullptr, [weak](const foundation::Notification&) {
        if (auto self = weak.lock()) self->rebuildCategories();
    });
}

void MasterViewControllerBase::viewWillAppear(bool animated) {
    // Shown again when coming back from a screen that hid the bar.
    if (auto nav = navigationController()) nav->setNavigationBarHidden(false, animated);
    PortraitViewController::viewWillAppear(animated);
}

void MasterViewControllerBase::viewDidAppear(bool animated) {
    PortraitViewController::viewDidAppear(animated);
    services::AdManager::sharedAdManager()->showBanner();
    // Called directly so that the layout makes room for the banner at once, without waiting for a
    // notification.
    didShowAd(nullptr);
}

void MasterViewControllerBase::rebuildCategories() {
    m_categories = categoriesFromCatalogue(m_hideSecrets);
    ++m_rebuildCount;
}

void MasterViewControllerBase::rebuildCategoriesHideSecrets(bool hideSecrets) {
    // The flag is stored, so later rebuilds, such as those after a validation, keep the same
    // choice.
    m_hideSecrets = hideSecrets;
    rebuildCategories();
}

void MasterViewControllerBase::didSelectCell(MasterViewCellInterface& cell) {
    // This shared_ptr keeps the entry alive even if the calls below cause the list to be rebuilt.
    std::shared_ptr<Category> entry = cell.category();
    if (!entry) return;
    auto root = RootController::get();
    if (root) root->setSelectedCategory(entry);
    // The More entry returns before setSeen, so selecting it does not mark it as seen, and hitMore
    // tracks it just like the button.
    if (entry->localizationKey() == kMoreAppsKey) {
        hitMore(nullptr);
        return;
    }
    // The cell keeps its mark until the list is next rebuilt.
    entry->setSeen();
    // Without a root controller the entry still counts as seen, but nothing opens. A non-empty
    // selector takes precedence over opening the category.
    if (!root) return;
    if (!entry->selector().empty())
        root->performEntryAction(entry->selector());
    else
        root->didHitCategoryWithCategory(entry);
}

bool MasterViewControllerBase::handleKeyCommand(const ui::KeyCommand& command) {
    if (command.is("ctrl+o")) {
        if (auto root = RootController::get()) root->openFileChooser();
        // Ctrl+O counts as handled even with no root controller, so it is not passed on to the
        // parent class.
        return true;
    }
    return PortraitViewController::handleKeyCommand(command);
}

void MasterViewControllerBase::hitMore(const foundation::ObjectPtr&) {
    services::ActionTracker::track("More Button Main Category Page - Selected");
    if (auto root = RootController::get()) root->didHitMoreButton();
}

void MasterViewControllerBase::didShowAd(const foundation::Notification*) {}
void MasterViewControllerBase::didHideAd(const foundation::Notification*) {}

ui::Rect MasterViewControllerBase::resolutionAwareFrame() {
    ui::Rect screen = ui::Screen::mainScreen().bounds();
    // Stays 0 with no navigation controller, which gives the full screen height; a 44-point bar on
    // a 568-point screen leaves 524 points.
    double barHeight = 0;
    if (auto nav = navigationController()) barHeight = nav->navigationBar()->frame().height();
    return ui::Rect(screen.origin, ui::Size{view()->frame().width(), screen.height() - barHeight});
}
