/*
 * Builds the module's list screen from a loaded description and turns taps into actions. Both
 * factories construct the screen first and call setUp second, because the notification handlers
 * need a weak pointer to an object that is already shared. The table's questions about sections,
 * rows, headers and cells are answered from m_info, so an index path counts the rows kept at
 * loading, not the entries of the file. A screen made by an action comes back through a
 * notification and is shown on the navigation controller around this screen.
 */
#include "share/SMMainViewController.h"

#include "platform/foundation/Bundle.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "share/SMAction.h"
#include "share/SMWebViewController.h"

// Built on the first call and then shared by all instances, which works because the entries are
// member pointers rather than addresses inside one object. The parent's table is handed over by
// address, so its outlets need no repeating here.
const foundation::OutletTable& SMMainViewController::outletTable() const {
    static const foundation::OutletTable table = [this] {
        foundation::OutletTable t(&SMPortraitViewController::outletTable());
        t.add("tableView", &SMMainViewController::m_tableView);
        t.add("navigationBar", &SMMainViewController::m_navigationBar);
        return t;
    }();
    return table;
}

const foundation::ActionTable& SMMainViewController::actionTable() const {
    static const foundation::ActionTable table = [this] {
        foundation::ActionTable t(&SMPortraitViewController::actionTable());
        t.add("hitClose:", &SMMainViewController::hitClose);
        return t;
    }();
    return table;
}

std::shared_ptr<SMMainViewController> SMMainViewController::initWithNibName(const std::string& nibName) {
    auto screen = std::make_shared<SMMainViewController>(nibName);
    screen->setUp(std::make_shared<SMShareModuleInfo>());
    return screen;
}

std::shared_ptr<SMMainViewController> SMMainViewController::initWithList(const std::string& fileName) {
    auto screen = std::make_shared<SMMainViewController>("SMMainViewController");
    screen->setUp(SMShareModuleInfo::initWithAlternateList(fileName));
    return screen;
}

// Needs a non-null `info`, as the title is read from it at once. A screen constructed without this
// call has no description, observations or cell provider, and its table shows zero sections.
void SMMainViewController::setUp(std::shared_ptr<SMShareModuleInfo> info) {
    m_info = std::move(info);
    setTitle(m_info->title());
    auto& center = foundation::NotificationCenter::defaultCenter();
    std::weak_ptr<SMMainViewController> weak = weakAs<SMMainViewController>();
    // Wraps a member function into a callback that holds the screen only weakly: a post arriving
    // after the screen is gone does nothing, and during a call the locked pointer keeps it alive.
    auto handler = [weak](void (SMMainViewController::*fn)(const foundation::Notification&)) {
        return [weak, fn](const foundation::Notification& n) {
            if (auto self = weak.lock()) (self.get()->*fn)(n);
        };
    };
    // Observing starts here, before the view loads, so that an action performed at the end of
    // viewDidLoad already finds its listener.
    m_presentObservation = center.addObserver(SMPresentModalVC, nullptr, handler(&SMMainViewController::presentModal));
    m_dismissObservation = center.addObserver(SMDismissModalVC, nullptr, handler(&SMMainViewController::dismissModal));
    m_pushObservation = center.addObserver(SMPushVC, nullptr, handler(&SMMainViewController::push));
    m_cellProvider = std::make_shared<SMTableViewCellProvider>();
}

void SMMainViewController::viewDidLoad() {
    SMPortraitViewController::viewDidLoad();
    ui::Rect frame = ui::Screen::mainScreen().bounds();
    // Leaves room for the navigation bar above the view: on a screen 480 high, a bar of 44 would
    // leave 436.
    frame.size.height -= ui::NavigationBar::DefaultHeight;
    view()->setFrame(frame);
    if (m_tableView) {
        m_tableView->setFrame({0, 0, frame.width(), frame.height()});
        m_tableView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
    }
    if (m_info && m_info->backgroundImage()) {
        auto background = ui::ImageView::withImage(m_info->backgroundImage());
        background->setFrame(view()->bounds());
        background->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
        // Index 0 puts the picture behind the table, which is made clear below so that it shows
        // through.
        view()->insertSubview(background, 0);
    }
    if (m_tableView) {
        m_tableView->setBackgroundColor(ui::Color::clearColor());
        // The screen owns the table, so strong pointers back to the screen would form a cycle.
        m_tableView->setDataSource(weakAs<SMMainViewController>());
        m_tableView->setDelegate(weakAs<SMMainViewController>());
    }
    m_buttonClose = SMMakeCloseButton(sharedAs<foundation::Object>());
    // From iOS 7 bars are translucent by default and content may run beneath them; an opaque bar
    // suits the height worked out above.
    if (ui::Device::currentDevice().systemMajorVersion() >= 7) {
        if (auto nav = navigationController()) {
            nav->navigationBar()->setBarStyle(ui::BarStyle::Black);
            nav->navigationBar()->setTranslucent(false);
        }
    }
    navigationItem()->setRightBarButtonItem(m_buttonClose);
    if (m_tableView) m_tableView->reloadData();
    // Performs a preset row as if it had been tapped, so the path must be set before the view
    // loads. A path outside the kept rows finds no item and is ignored.
    if (m_startWithIndexPath && m_info) {
        if (auto item = m_info->itemForIndexPath(*m_startWithIndexPath); item && item->action()) item->action()->perform();
    }
}

void SMMainViewController::hitClose(const foundation::ObjectPtr&) { SMCloseModule(*this); }

int SMMainViewController::numberOfSectionsInTableView(ui::TableView&) { return m_info ? m_info->numberOfSections() : 0; }

int SMMainViewController::numberOfRowsInSection(ui::TableView&, int section) {
    auto s = m_info ? m_info->sectionWithID(section) : nullptr;
    return s ? s->numberOfItems() : 0;
}

std::string SMMainViewController::titleForHeaderInSection(ui::TableView&, int section) {
    auto s = m_info ? m_info->sectionWithID(section) : nullptr;
    return s ? s->title() : std::string();
}

ui::ViewPtr SMMainViewController::viewForHeaderInSection(ui::TableView& tableView, int section) {
    std::string title = titleForHeaderInSection(tableView, section);
    // No view at all for an untitled section, rather than an empty strip.
    if (title.empty()) return nullptr;
    // The header reads over the module's dark background.
    auto header = ui::View::create({0, 0, tableView.bounds().width(), tableView.sectionHeaderHeight()});
    // Leaves 20 on each side: a table 320 wide gives a label of 280. Flexible width keeps those
    // margins when the header is resized.
    auto label = ui::Label::create({20, 0, tableView.bounds().width() - 40, tableView.sectionHeaderHeight()});
    label->setText(title);
    label->setFont(ui::Font::boldSystemFontOfSize(15));
    label->setTextColor(ui::Color::fromRGB255(225, 228, 235));
    label->setShadowColor(ui::Color(0, 0, 0, 0.5));
    label->setShadowOffset({0, 1});
    label->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    header->addSubview(label);
    return header;
}

std::shared_ptr<ui::TableViewCell> SMMainViewController::cellForRowAtIndexPath(ui::TableView& tableView,
                                                                               const ui::IndexPath& indexPath) {
    // m_info needs no null test here: without it the section count is zero and there is no row to
    // ask for.
    auto section = m_info->sectionWithID(indexPath.section);
    int count = section ? section->numberOfItems() : 0;
    // The cell's type depends on where the row stands, hence the count beside the index: the last
    // of three rows is passed as (2, 3).
    auto cell = m_cellProvider->cellWithType(SMTableViewCellProvider::cellTypeFor(indexPath.row, count), tableView);
    if (auto item = section ? section->itemWithID(indexPath.row) : nullptr) cell->setIcon(item->image(), item->title());
    cell->setBackgroundColor(ui::Color::clearColor());
    return cell;
}

void SMMainViewController::didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) {
    auto item = m_info->itemForIndexPath(indexPath);
    // The result is ignored, since the action shows its own outcome. An online action may still be
    // waiting for its network check when the row is deselected.
    if (item && item->action()) item->action()->perform();
    tableView.deselectRowAtIndexPath(indexPath, true);
}

void SMMainViewController::presentModal(const foundation::Notification& n) {
    // The screen has to be taken during delivery, as it travels beside the post only that long.
    auto screen = SMViewControllerOf(n);
    auto nav = navigationController();
    if (screen && nav) nav->presentViewController(screen, true);
}

void SMMainViewController::dismissModal(const foundation::Notification&) {
    auto nav = navigationController();
    // Only what the module presents: the module itself stays.
    if (nav && nav->presentedViewController()) nav->presentedViewController()->dismissViewControllerAnimated(true);
}

void SMMainViewController::push(const foundation::Notification& n) {
    auto screen = SMViewControllerOf(n);
    auto nav = navigationController();
    if (screen && nav) nav->pushViewController(screen, true);
}
