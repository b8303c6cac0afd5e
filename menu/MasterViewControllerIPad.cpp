/*
 * Lays menu entries out as a scrolling grid and keeps tiles only for the rows near the visible
 * part. Slot numbers tie everything together: slot i of m_cells shows entry i of m_categories, and
 * its row is i divided by the tiles per row. Scrolling changes the top row, which sends tiles of
 * rows left behind to the cache and takes tiles from it for new rows. Taps and keys both end in
 * the base class's didSelectCell. m_contentHeight holds the grid alone, and the banner's height is
 * added on top of it.
 */
#include "menu/MasterViewControllerIPad.h"

#include <algorithm>
#include <cmath>

#include "chrome/Category.h"
#include "platform/ui/Focus.h"
#include "platform/ui/Image.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "services/AdManager.h"

const foundation::OutletTable& MasterViewControllerIPad::outletTable() const {
    static const foundation::OutletTable table = [this] {
        foundation::OutletTable t(&MasterViewControllerBase::outletTable());
        t.add("scrollView", &MasterViewControllerIPad::m_scrollView);
        return t;
    }();
    return table;
}

double MasterViewControllerIPad::gridLeftEdge() {
    return (ui::Screen::mainScreen().bounds().width() - kGridWidth) * 0.5;
}

void MasterViewControllerIPad::initWithNibName(const std::string& nibName) {
    MasterViewControllerBase::initWithNibName(nibName);
    m_tileCache.clear();
    m_tileCache.reserve(kInitialTileCacheCapacity);
}

void MasterViewControllerIPad::viewDidLoad() {
    MasterViewControllerBase::viewDidLoad();
    if (m_scrollView) m_scrollView->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(sharedAs<MasterViewControllerIPad>()));
    // This sets the plain grid height; the banner's room is added once viewDidAppear calls
    // didShowAd.
    _reloadCells();
    if (auto nav = navigationController()) {
        nav->view()->setFrame(ui::Screen::mainScreen().bounds());
        auto bar = nav->navigationBar();
        bar->setBarStyle(ui::BarStyle::Black);
        bar->setTranslucent(false);
        if (auto chrome = ui::Image::imageNamed("NavigationBar.png")) bar->setBackgroundImage(chrome);
    }
}

void MasterViewControllerIPad::viewDidUnload() {
    // Tiles still in m_cells are kept, and the next viewDidLoad moves them to the cache through
    // _reloadCells. Until then banner changes do nothing here and a rebuild skips the layout.
    m_scrollView.reset();
    MasterViewControllerBase::viewDidUnload();
}

void MasterViewControllerIPad::rebuildCategories() {
    // Must run before the base class replaces the list, while m_rowCount and m_cells still
    // describe the old grid.
    for (int row = 0; row < m_rowCount; ++row) _removeCellsForRowIndex(row);
    MasterViewControllerBase::rebuildCategories();
    if (!m_scrollView) return;
    _reloadCells();
    // The new content keeps the room the banner needs (none while no ad shows).
    didShowAd(nullptr);
}

void MasterViewControllerIPad::_reloadCells() {
    const size_t n = m_categories.size();
    // Rounded up so that a partly filled last row counts: 7 entries give 3 rows and a height of
    // 750.
    m_rowCount = int(std::ceil(double(n) / kTilesPerRow));
    m_contentHeight = m_rowCount * kRowHeight;
    if (m_scrollView) m_scrollView->setContentSize(ui::Size{m_scrollView->frame().width(), m_contentHeight});
    // Tiles still in the old slots go to the cache, so none is lost when the list is replaced.
    for (auto& tile : m_cells) {
        if (!tile) continue;
        tile->removeFromSuperview();
        tile->setDelegate({});
        m_tileCache.push_back(std::move(tile));
    }
    m_cells.assign(n, nullptr);
    // m_lastTopRow outlives the rebuild, so tiles come back around the last known scroll position;
    // rows outside the new grid are skipped by _addCellsForRowIndex.
    for (int row = m_lastTopRow - 1; row <= m_lastTopRow + 3; ++row) _addCellsForRowIndex(row);
}

bool MasterViewControllerIPad::isRowPopulated(int row) const {
    // Testing the first slot is enough, since a row is filled and emptied as a whole. The row must
    // not be negative, as the cast to size_t would wrap; the caller checks that first.
    size_t first = size_t(row) * kTilesPerRow;
    return first < m_cells.size() && m_cells[first] != nullptr;
}

void MasterViewControllerIPad::_addCellsForRowIndex(int row) {
    if (row < 0 || row >= m_rowCount || isRowPopulated(row)) return;
    const double x0 = gridLeftEdge();
    const double y = row * kRowHeight;
    auto delegate = std::static_pointer_cast<MasterViewIPadCellDelegate>(sharedAs<MasterViewControllerIPad>());
    for (int column = 0; column < kTilesPerRow; ++column) {
        size_t slot = size_t(row) * kTilesPerRow + size_t(column);
        // The last row may be short: with 7 entries, row 2 fills slot 6 and stops at slot 7.
        if (slot >= m_cells.size() || slot >= m_categories.size()) break;
        ui::Rect frame(x0 + column * kTileSize, y, kTileSize, kTileSize);
        std::shared_ptr<MasterViewIPadCell> tile;
        if (!m_tileCache.empty()) {
            tile = std::move(m_tileCache.front());
            m_tileCache.erase(m_tileCache.begin());
            tile->setFrame(frame);
        } else {
            tile = MasterViewIPadCell::initWithFrame(frame);
        }
        tile->setDelegate(delegate);
        m_cells[slot] = tile;
        tile->setCategory(m_categories[slot]);
        if (m_scrollView) m_scrollView->addSubview(tile);
    }
}

void MasterViewControllerIPad::_removeCellsForRowIndex(int row) {
    if (row < 0 || row >= m_rowCount) return;
    for (int column = 0; column < kTilesPerRow; ++column) {
        size_t slot = size_t(row) * kTilesPerRow + size_t(column);
        if (slot >= m_cells.size()) break;
        auto tile = std::move(m_cells[slot]);
        m_cells[slot] = nullptr;
        if (!tile) continue;
        tile->removeFromSuperview();
        tile->setDelegate({});
        m_tileCache.push_back(std::move(tile));
    }
}

void MasterViewControllerIPad::scrollViewDidScroll(ui::ScrollView& scrollView) {
    const double y = scrollView.contentOffset().y;
    // Rounded up, so at offset 300 the top is 2, and row 1, still partly visible, is covered
    // because the range starts at top - 1. Tiles change only when this number does.
    const int top = int(std::ceil(y / kRowHeight));
    if (top != m_lastTopRow) {
        // The rows the old range held that the new one does not: the row left behind on a step
        // (the one above while scrolling down, the one five below the new top while scrolling
        // up), and every row passed over on a jump, so tiles never pile up.
        for (int row = m_lastTopRow - 1; row <= m_lastTopRow + 4; ++row)
            if (row < top - 1 || row > top + 4) _removeCellsForRowIndex(row);
        // Rows are removed before others are added, so the freed tiles can be reused at once.
        // Going from top 1 to 2 gives up row 0 and fills row 5.
        for (int row = top - 1; row <= top + 3; ++row) _addCellsForRowIndex(row);
        m_lastTopRow = top;
    }
    m_lastScrollOffset = y;
}

void MasterViewControllerIPad::scrollViewDidEndDragging(ui::ScrollView& scrollView, bool) {
    // A touch that turned into a drag leaves no grey tile behind.
    auto subviews = scrollView.subviews();
    for (auto& sub : subviews)
        if (auto tile = std::dynamic_pointer_cast<MasterViewIPadCell>(sub); tile)
            tile->touchUpOutside(nullptr);
}

void MasterViewControllerIPad::didHitCell(MasterViewIPadCell& cell) { didSelectCell(cell); }

bool MasterViewControllerIPad::handleKeyCommand(const ui::KeyCommand& command) {
    const auto focus = ui::focusedView();
    // Empty slots hold null, so a missing focus could match one of them; the test of focus below
    // rules that out.
    const auto at = std::find(m_cells.begin(), m_cells.end(), focus);
    const long current = (focus && at != m_cells.end()) ? long(at - m_cells.begin()) : -1;
    if (current >= 0 && (command.is("return") || command.is("space"))) {
        didSelectCell(*m_cells[size_t(current)]);
        return true;
    }
    long step = 0;
    if (command.is("left")) step = -1;
    else if (command.is("right")) step = 1;
    else if (command.is("up")) step = -kTilesPerRow;
    else if (command.is("down")) step = kTilesPerRow;
    if (step == 0 || m_cells.empty() || !m_scrollView)
        return MasterViewControllerBase::handleKeyCommand(command);
    const long last = long(m_cells.size()) - 1;
    // With no tile focused, an arrow starts at slot 0. Otherwise the move is clamped to the list:
    // with 7 entries, down from slot 5 gives 8, which becomes 6.
    const long slot = current < 0 ? 0 : std::clamp(current + step, 0L, last);
    const int row = int(slot / kTilesPerRow);
    // Bring the row on screen first: scrolling gives it its tiles.
    m_scrollView->scrollRectToVisible(ui::Rect{0, row * kRowHeight, kGridWidth, kRowHeight});
    // Does nothing if scrolling has already filled the row; otherwise it creates the tile that is
    // to take the focus.
    _addCellsForRowIndex(row);
    if (const auto& tile = m_cells[size_t(slot)]) ui::setFocusedView(tile);
    return true;
}

void MasterViewControllerIPad::didShowAd(const foundation::Notification* notification) {
    MasterViewControllerBase::didShowAd(notification);
    if (!m_scrollView) return;
    double banner = services::AdManager::sharedAdManager()->bannerSize().height;
    // The sum starts from m_contentHeight and not from the current content size, so repeated calls
    // do not pile up banner heights.
    m_scrollView->setContentSize(ui::Size{m_scrollView->contentSize().width, m_contentHeight + banner});
}

void MasterViewControllerIPad::didHideAd(const foundation::Notification* notification) {
    MasterViewControllerBase::didHideAd(notification);
    if (m_scrollView) m_scrollView->setContentSize(ui::Size{m_scrollView->contentSize().width, m_contentHeight});
}
