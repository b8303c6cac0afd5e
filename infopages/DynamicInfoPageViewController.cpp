/*
 * Feeds the info page's table from one snapshot of the installed content. The table comes either
 * from the nib, wired up in viewDidLoad, or from buildTable. Both ways end in
 * loadImagesAndContent, which fetches the row pictures, takes the snapshot into m_infoContent and
 * reloads the table. Row count, cells and taps are then answered from that snapshot, so a row
 * number means the same entry in each of them. Taps and Done go out through a weakly held
 * delegate.
 */
#include "infopages/DynamicInfoPageViewController.h"

#include "chrome/ImageLookup.h"
#include "infopages/DIPCustomTableViewCell.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"

namespace {
// The reuse identifier is a shade plus, for banners, the suffix: four possible values, such as
// "cellDark" or "cellLightBanner". A recycled cell therefore already has the right class and
// background.
const char* const kDarkIdentifier = "cellDark";
const char* const kLightIdentifier = "cellLight";
const char* const kBannerSuffix = "Banner";
const char* const kBannerPrefix = "banner_";

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
bool endsWith(const std::string& s, const std::string& suffix) {
    // The size test must come first: with a shorter s the unsigned subtraction would wrap and
    // compare would throw out_of_range.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}
}  // namespace

DynamicInfoPageViewController::DynamicInfoPageViewController() : ui::ViewController(kNibName) {}

const foundation::OutletTable& DynamicInfoPageViewController::outletTable() const {
    // Built at the first call and shared by all instances. That works because the entries are
    // pointers to members, not to this object's fields; this is captured only to reach the base's
    // table.
    static const foundation::OutletTable table = [this] {
        foundation::OutletTable t(&ui::ViewController::outletTable());
        t.add("contentTableView", &DynamicInfoPageViewController::m_contentTableView);
        t.add("doneButton", &DynamicInfoPageViewController::m_doneButton);
        return t;
    }();
    return table;
}

const foundation::ActionTable& DynamicInfoPageViewController::actionTable() const {
    static const foundation::ActionTable table = [this] {
        foundation::ActionTable t(&ui::ViewController::actionTable());
        // The Done button made in viewDidLoad names its action with this same string, so the two
        // must change together.
        t.add("dismiss", &DynamicInfoPageViewController::dismiss);
        return t;
    }();
    return table;
}

std::shared_ptr<DynamicInfoPageViewController> DynamicInfoPageViewController::initWithFrame(const ui::Rect& frame) {
    // The shared pointer has to exist before buildTable runs, since that asks for a shared
    // reference to this object. The view must also be set by then, because the table is added to
    // it.
    auto controller = std::shared_ptr<DynamicInfoPageViewController>(new DynamicInfoPageViewController(CodeBuilt{}));
    controller->setView(std::make_shared<ui::View>(frame));
    controller->buildTable(frame);
    controller->loadImagesAndContent();
    return controller;
}

std::shared_ptr<DynamicInfoPageViewController> DynamicInfoPageViewController::init() {
    return initWithFrame(ui::Rect(0, 0, 320, 439));
}

// Needs a view and a shared owner. The frame is in the view's own coordinates, as the table
// becomes its subview.
void DynamicInfoPageViewController::buildTable(const ui::Rect& frame) {
    m_contentTableView = ui::TableView::create(frame, ui::TableViewStyle::Plain);
    m_contentTableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    auto self = sharedAs<DynamicInfoPageViewController>();
    m_contentTableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    m_contentTableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    m_contentTableView->setRowHeight(kRowHeight);
    view()->addSubview(m_contentTableView);
    m_contentTableView->setBackgroundColor(ui::Color(152.0 / 255, 152.0 / 255, 156.0 / 255, 1));
}

void DynamicInfoPageViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // A table connected by the nib, or set beforehand, is kept; otherwise one is built to fill the
    // view.
    if (!m_contentTableView) {
        buildTable(view()->bounds());
    } else {
        // The nib's table: this screen feeds it.
        auto self = sharedAs<DynamicInfoPageViewController>();
        m_contentTableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
        m_contentTableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
        m_contentTableView->setRowHeight(kRowHeight);
        m_contentTableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    }
    // The nib's bar gets its item and the Done button that sends dismiss.
    for (const auto& sub : view()->subviews()) {
        // Only direct subviews are searched, so a bar nested deeper stays as it is.
        auto bar = std::dynamic_pointer_cast<ui::NavigationBar>(sub);
        if (!bar) continue;
        // Guarantees that topItem() is not null when the right button is set below.
        if (!bar->topItem()) bar->pushNavigationItem(std::make_shared<ui::NavigationItem>());
        if (!m_doneButton) {
            // The button gets a weak target because this controller owns the button; a strong one
            // would keep both alive for good.
            m_doneButton = std::make_shared<ui::BarButtonItem>("", ui::BarButtonItemStyle::Done,
                                                               weakAs<foundation::Object>(), "dismiss");
        }
        // Set outside the creation branch so that a button from the nib gets the localized title
        // too.
        m_doneButton->setTitle(foundation::NSLocalizedString("Done"));
        if (!bar->topItem()->rightBarButtonItem()) bar->topItem()->setRightBarButtonItem(m_doneButton);
    }
    loadImagesAndContent();
}

void DynamicInfoPageViewController::loadImagesAndContent() {
    // The pictures have to be in place before the reload, because new cells take their frame and
    // background from them.
    m_tableCellBackgroundLight = imageNamed("DIP_tvc_backgroundLight");
    m_tableCellBackgroundDark = imageNamed("DIP_tvc_backgroundDark");
    m_tableCellImageMaskLight = imageNamed("DIP_iconMaskLight");
    m_tableCellImageMaskDark = imageNamed("DIP_iconMaskDark");
    // Read once: an update installed while the page is open shows the next time it opens.
    m_infoContent = DynamicInfoPage::source()->content();
    if (m_contentTableView) m_contentTableView->reloadData();
}

std::shared_ptr<ui::Image> DynamicInfoPageViewController::imageNamed(const std::string& name) {
    // The device's own picture first: a pad's rows are wider than a phone's.
    return retina4ImageNamed(name + ".png");
}

int DynamicInfoPageViewController::numberOfRowsInSection(ui::TableView&, int) {
    // Without content there are no rows, which is why cellForRowAtIndexPath can use m_infoContent
    // without testing it.
    return m_infoContent ? static_cast<int>(m_infoContent->entries().size()) : 0;
}

std::shared_ptr<ui::TableViewCell> DynamicInfoPageViewController::cellForRowAtIndexPath(ui::TableView& tableView,
                                                                                        const ui::IndexPath& indexPath) {
    // Row 3 with the file name "banner_a.png" is odd, so it starts as "cellLight" and becomes
    // "cellLightBanner"; row 0 with "a.png" stays "cellDark".
    const int row = indexPath.row;
    std::string identifier = row % 2 == 0 ? kDarkIdentifier : kLightIdentifier;
    const auto& entries = m_infoContent->entries();
    const foundation::Value& entry = entries.at(static_cast<size_t>(row));
    if (startsWith(entry["Filename"].asString(), kBannerPrefix)) identifier += kBannerSuffix;
    // Read back from the identifier rather than from the row, so the look of a cell cannot differ
    // from the key it is recycled under.
    const bool light = startsWith(identifier, kLightIdentifier);
    const bool banner = endsWith(identifier, kBannerSuffix);

    auto cell = tableView.dequeueReusableCellWithIdentifier(identifier);
    if (!cell) {
        auto background = ui::ImageView::withImage(light ? m_tableCellBackgroundLight : m_tableCellBackgroundDark);
        if (banner)
            cell = std::make_shared<DIPCustomTableViewBannerCell>(background->frame(), identifier);
        else
            cell = std::make_shared<DIPCustomTableViewCell>(background->frame(), identifier);
        // Done for new cells only; a recycled one keeps its background, whose shade is part of its
        // identifier.
        cell->setBackgroundView(background);
    }
    const size_t index = static_cast<size_t>(row);
    // An unreadable picture is passed on as null, which also replaces the picture a recycled cell
    // had from its previous row.
    auto image = index < m_infoContent->images.size() ? m_infoContent->images[index] : nullptr;
    if (auto bannerCell = std::dynamic_pointer_cast<DIPCustomTableViewBannerCell>(cell)) {
        bannerCell->setBanner(image);
    } else if (auto rowCell = std::dynamic_pointer_cast<DIPCustomTableViewCell>(cell)) {
        rowCell->setName(entry["Name"].asString());
        rowCell->setDescription(entry["Description"].asString());
        rowCell->setIcon(image);
        rowCell->setMask(light ? m_tableCellImageMaskLight : m_tableCellImageMaskDark);
    }
    return cell;
}

void DynamicInfoPageViewController::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
    // Sent before the checks below, so a tap is reported even when the row has no link that can be
    // opened. Row 0 is reported as 1.
    if (auto d = delegate()) d->infoPageDidClickThrough(indexPath.row + 1);
    if (!m_infoContent || indexPath.row < 0 || size_t(indexPath.row) >= m_infoContent->entries().size()) return;
    const auto& entry = m_infoContent->entries()[size_t(indexPath.row)];
    // Links come from the content server: only web addresses are handed on.
    if (auto url = DynamicInfoPage::webURL(entry["Link"].asString())) ui::Application::sharedApplication().openURL(*url);
}

// If the delegate is unset or already gone, Done has no effect.
void DynamicInfoPageViewController::dismiss() {
    if (auto d = delegate()) d->infoPageDidHitDismiss(sharedAs<ui::ViewController>());
}
