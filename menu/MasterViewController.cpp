/*
 * Shows m_categories as section 0 of a table, one nib-built cell per entry. viewDidLoad loads the
 * cell nib and connects the table. Each new cell is then instantiated with this controller as
 * owner, so its parts arrive in the controller's outlets and are handed to the cell at once.
 * Rebuilding the categories reloads the section, a tap goes to didSelectCell, and the ad callbacks
 * fit the table around the banner.
 */
#include "menu/MasterViewController.h"

#include "chrome/Category.h"
#include "chrome/Device.h"
#include "menu/MasterViewTableViewCell.h"
#include "platform/foundation/Log.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "services/AdManager.h"

namespace {
// Cells from the nib are not given this identifier in code, so the nib must carry the same string
// for them to be recycled.
const char* const kCellIdentifier = "Cell";
}  // namespace

const foundation::OutletTable& MasterViewController::outletTable() const {
    static const foundation::OutletTable table = [this] {
        foundation::OutletTable t(&MasterViewControllerBase::outletTable());
        t.add("tableView", &MasterViewController::m_tableView);
        // This outlet and the three after it are filled by the cell nib, anew for each cell, and
        // are empty between instantiations.
        t.add("tableCellLabel", &MasterViewController::m_tableCellLabel);
        t.add("tableCellImage", &MasterViewController::m_tableCellImage);
        t.add("tableCellLine", &MasterViewController::m_tableCellLine);
        t.add("disclosureArrow", &MasterViewController::m_disclosureArrow);
        return t;
    }();
    return table;
}

void MasterViewController::viewDidLoad() {
    MasterViewControllerBase::viewDidLoad();
    ui::Rect screen = ui::Screen::mainScreen().bounds();
    // Keeps the width and takes the screen's height: a view 320 wide on a screen 568 high becomes
    // 320 x 568.
    view()->setFrame(ui::Rect(screen.origin, ui::Size{view()->frame().width(), screen.height()}));

    // A failure is only logged; m_cellNib stays empty and cellForRowAtIndexPath makes plain cells
    // instead.
    auto cellNib = ui::Nib::nibWithNibName(deviceSensitiveNibName("MasterViewTableCell"));
    if (cellNib.ok())
        m_cellNib = *cellNib;
    else
        foundation::Log("MasterViewController: %s", cellNib.message().c_str());

    if (m_tableView) {
        auto self = sharedAs<MasterViewController>();
        m_tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
        m_tableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    }
    if (auto nav = navigationController()) {
        auto bar = nav->navigationBar();
        bar->setBarStyle(ui::BarStyle::Black);
        bar->setTranslucent(false);
        if (auto chrome = ui::Image::imageNamed("NavigationBar.png")) bar->setBackgroundImage(chrome);
    }
}

void MasterViewController::rebuildCategories() {
    // The base goes first so that the reload reads the new entries.
    MasterViewControllerBase::rebuildCategories();
    if (isViewLoaded() && m_tableView) m_tableView->reloadSections({0}, ui::TableViewRowAnimation::Fade);
}

int MasterViewController::numberOfRowsInSection(ui::TableView&, int) { return int(m_categories.size()); }

std::shared_ptr<ui::TableViewCell> MasterViewController::cellForRowAtIndexPath(ui::TableView& tableView,
                                                                               const ui::IndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<MasterViewTableViewCell>(tableView.dequeueReusableCellWithIdentifier(kCellIdentifier));
    if (!cell && m_cellNib) {
        auto objects = m_cellNib->instantiateWithOwner(shared_from_this());
        // The cell has to be the nib's first top-level object; anything else leaves cell null and
        // leads to the fallback below.
        if (!objects.empty()) cell = std::dynamic_pointer_cast<MasterViewTableViewCell>(objects.front());
        if (cell) {
            // Label, image and line are weak outlets, so they must be locked while objects still
            // keeps the nib's contents alive. The arrow is held strongly and needs no lock.
            cell->setCategoryLabel(m_tableCellLabel.lock());
            cell->setCategoryImageView(m_tableCellImage.lock());
            cell->setDisclosureImageView(m_disclosureArrow);
            cell->setLine(m_tableCellLine.lock());
        }
        // Cleared even when no cell came out, so the next cell cannot be given parts of this one
        // if its nib leaves an outlet unconnected.
        m_tableCellLabel.reset();
        m_tableCellImage.reset();
        m_tableCellLine.reset();
        m_disclosureArrow.reset();
    }
    if (!cell) {
        // A broken cell nib still gives a usable row.
        cell = std::make_shared<MasterViewTableViewCell>();
        cell->setReuseIdentifier(kCellIdentifier);
    }
    if (indexPath.row >= 0 && size_t(indexPath.row) < m_categories.size()) {
        const auto& entry = m_categories[size_t(indexPath.row)];
        // Compares pointers, so a recycled cell already holding this very entry is not filled
        // again.
        if (cell->category() != entry) cell->setCategory(entry);
    }
    cell->setBackgroundColor(ui::Color::clearColor());
    return cell;
}

void MasterViewController::didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) {
    // A table returns no cell for a row that is off screen; the selection is then just cleared.
    if (auto cell = std::dynamic_pointer_cast<MasterViewTableViewCell>(tableView.cellForRowAtIndexPath(indexPath)))
        didSelectCell(*cell);
    tableView.deselectRowAtIndexPath(indexPath, true);
}

void MasterViewController::didShowAd(const foundation::Notification* notification) {
    MasterViewControllerBase::didShowAd(notification);
    if (!m_tableView) return;
    // Starts from the full frame, not the table's current one, so repeated calls do not shrink it
    // further: 416 high with a banner of 50 gives 366 each time.
    ui::Rect frame = resolutionAwareFrame();
    frame.size.height -= services::AdManager::sharedAdManager()->bannerSize().height;
    m_tableView->setFrame(frame);
}

void MasterViewController::didHideAd(const foundation::Notification* notification) {
    MasterViewControllerBase::didHideAd(notification);
    if (m_tableView) m_tableView->setFrame(resolutionAwareFrame());
}
