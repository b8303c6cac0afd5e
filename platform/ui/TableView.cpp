/*
 * Shows rows in sections while keeping cells only for the rows that meet the bounds.
 * rebuildGeometry asks the data source and delegate for counts, titles, views and heights and
 * caches where everything lies; row rectangles, hit testing and separators read that cache, and
 * ensureGeometry refills it once a setter has marked it stale. Scrolling and layout both lead to
 * tileCells, which sends cells that left the view to a pool keyed by reuse identifier, requests
 * cells for the rows that came in and then places headers and footers. Taps and the keyboard row
 * share selectFromTouch, so the delegate hears the same sequence from either.
 */
#include "platform/ui/TableView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Accessibility.h"
#include "platform/ui/Focus.h"
#include "platform/ui/GraphicsContext.h"

namespace ui {

namespace {

// Builds the label for a section title when the delegate supplies no view. The leading spaces
// serve as the text's left margin.
std::shared_ptr<View> headerForTitle(const std::string& title, TableViewStyle style, double width, double height) {
    auto label = std::make_shared<Label>(Rect{0, 0, width, height});
    label->setText(style == TableViewStyle::Plain ? " " + title : "  " + title);
    if (style == TableViewStyle::Plain) {
        label->setBackgroundColor(Color(0.55, 0.6, 0.65, 0.9));
        label->setTextColor(Color::whiteColor());
        label->setFont(Font::boldSystemFontOfSize(18));
    } else {
        label->setTextColor(Color(0.3, 0.34, 0.42, 1));
        label->setFont(Font::boldSystemFontOfSize(17));
    }
    return label;
}

}  // namespace

TableView::TableView() : TableView(Rect{}, TableViewStyle::Plain) {}

TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), m_style(style) {
    setAlwaysBounceVertical(true);
    setBackgroundColor(style == TableViewStyle::Plain ? Color::whiteColor() : Color(0.85, 0.87, 0.9, 1));
    if (style == TableViewStyle::Grouped) {
        m_sectionHeaderHeight = 10;
        m_sectionFooterHeight = 10;
        m_separatorStyle = TableViewCellSeparatorStyle::SingleLineEtched;
    }
}

TableView::~TableView() = default;

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource) {
    m_dataSource = std::move(dataSource);
    invalidateAll();
}

// The delegate is kept twice: the base class holds it as a ScrollViewDelegate for the scrolling
// callbacks, this class under its full type for the table's own. Both are weak, so the table does
// not keep it alive.
void TableView::setDelegate(std::weak_ptr<TableViewDelegate> delegate) {
    std::weak_ptr<ScrollViewDelegate> scroll = delegate.lock();
    ScrollView::setDelegate(scroll);
    m_tableDelegate = std::move(delegate);
    invalidateAll();
}

void TableView::setRowHeight(double height) {
    m_rowHeight = height;
    invalidateAll();
}

void TableView::setSectionHeaderHeight(double height) {
    m_sectionHeaderHeight = height;
    invalidateAll();
}

void TableView::setSectionFooterHeight(double height) {
    m_sectionFooterHeight = height;
    invalidateAll();
}

// The view's height at the next rebuild decides where the first section starts; its width is then
// set to the table's.
void TableView::setTableHeaderView(ViewPtr view) {
    if (m_tableHeaderView) m_tableHeaderView->removeFromSuperview();
    m_tableHeaderView = std::move(view);
    if (m_tableHeaderView) addSubview(m_tableHeaderView);
    invalidateAll();
}

void TableView::setTableFooterView(ViewPtr view) {
    if (m_tableFooterView) m_tableFooterView->removeFromSuperview();
    m_tableFooterView = std::move(view);
    if (m_tableFooterView) addSubview(m_tableFooterView);
    invalidateAll();
}

void TableView::setBackgroundView(ViewPtr view) {
    if (m_backgroundView) m_backgroundView->removeFromSuperview();
    m_backgroundView = std::move(view);
    if (m_backgroundView) insertSubview(m_backgroundView, 0);
    setNeedsLayout();
}

// Only marks the cache stale and asks for a layout, so several setters in a row cost one rebuild.
void TableView::invalidateAll() {
    m_geometryValid = false;
    setNeedsLayout();
}

// A cell without a reuse identifier is not pooled; it only leaves the view tree.
void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell) {
    cell->removeFromSuperview();
    if (!cell->reuseIdentifier().empty()) m_reusePool[cell->reuseIdentifier()].push_back(cell);
}

// Lays everything out from top to bottom: table header, sections, table footer. Section tops are
// content coordinates, row offsets are relative to their section. With a 22-point header, three
// 44-point rows and no footer, the offsets are 22, 66 and 110, the section is 154 high and the
// next one starts 154 lower.
void TableView::rebuildGeometry() {
    for (auto& s : m_sections) {
        if (s.headerView) s.headerView->removeFromSuperview();
        if (s.footerView) s.footerView->removeFromSuperview();
    }
    m_sections.clear();
    // Set before the data source and delegate are called, so that a query they make on this table
    // does not start a second rebuild inside this one. Such a query sees only the sections
    // finished so far.
    m_geometryValid = true;
    auto ds = dataSource();
    auto dl = tableDelegate();
    double width = bounds().width();
    double y = m_tableHeaderView ? m_tableHeaderView->frame().height() : 0;
    m_contentTop = y;
    int n = ds ? std::max(0, ds->numberOfSectionsInTableView(*this)) : 0;
    for (int section = 0; section < n; ++section) {
        SectionInfo info;
        info.top = y;
        info.headerTitle = ds->titleForHeaderInSection(*this, section);
        info.footerTitle = ds->titleForFooterInSection(*this, section);
        info.headerView = dl ? dl->viewForHeaderInSection(*this, section) : nullptr;
        info.footerView = dl ? dl->viewForFooterInSection(*this, section) : nullptr;
        double hh = dl ? dl->heightForHeaderInSection(*this, section) : TableViewDelegate::automaticDimension;
        // A negative height leaves the choice to the table. In a grouped table with a header
        // height of 10, a section with a title gets max(10, 36) = 36 and one without gets 10; in a
        // plain table a section without a title or view gets 0.
        if (hh < 0) {
            bool content = info.headerView || !info.headerTitle.empty();
            hh = content ? std::max(m_sectionHeaderHeight, m_style == TableViewStyle::Grouped ? 36.0 : 0.0)
                         : (m_style == TableViewStyle::Grouped ? m_sectionHeaderHeight : 0);
        }
        double fh = dl ? dl->heightForFooterInSection(*this, section) : TableViewDelegate::automaticDimension;
        if (fh < 0) {
            bool content = info.footerView || !info.footerTitle.empty();
            fh = content ? m_sectionFooterHeight : (m_style == TableViewStyle::Grouped ? m_sectionFooterHeight : 0);
        }
        info.headerHeight = hh;
        info.footerHeight = fh;
        // A view from the delegate wins over the title, and a height of zero suppresses the label
        // altogether.
        if (!info.headerView && !info.headerTitle.empty() && hh > 0)
            info.headerView = headerForTitle(info.headerTitle, m_style, width, hh);
        // Footers take the Grouped look in both styles, so a plain table's footer has no coloured
        // band.
        if (!info.footerView && !info.footerTitle.empty() && fh > 0)
            info.footerView = headerForTitle(info.footerTitle, TableViewStyle::Grouped, width, fh);
        int rows = std::max(0, ds->numberOfRowsInSection(*this, section));
        // Offsets start below the header; indexPathForRowAtPoint relies on this to tell a header
        // from the first row.
        double ry = hh;
        for (int row = 0; row < rows; ++row) {
            double h = dl ? dl->heightForRowAtIndexPath(*this, {section, row}) : TableViewDelegate::automaticDimension;
            if (h < 0) h = m_rowHeight;
            info.rowOffsets.push_back(ry);
            info.rowHeights.push_back(h);
            ry += h;
        }
        info.height = ry + fh;
        y += info.height;
        m_sections.push_back(std::move(info));
    }
    if (m_tableFooterView) {
        Rect f = m_tableFooterView->frame();
        m_tableFooterView->setFrame({0, y, width, f.height()});
        y += f.height();
    }
    if (m_tableHeaderView) {
        Rect f = m_tableHeaderView->frame();
        m_tableHeaderView->setFrame({0, 0, width, f.height()});
    }
    setContentSize({width, y});
    // Selection is remembered by position, so it survives a rebuild as long as that position
    // exists, even if another item now sits there. The section is tested first because the row
    // test indexes with it.
    if (m_selected && (m_selected->section >= int(m_sections.size()) ||
                       m_selected->row >= int(m_sections[size_t(m_selected->section)].rowHeights.size())))
        m_selected.reset();
}

// Queries are const but fill the cache on demand, hence the cast. Even a plain count or rectangle
// query can therefore call out to the data source and delegate.
void TableView::ensureGeometry() const {
    if (!m_geometryValid) const_cast<TableView*>(this)->rebuildGeometry();
}

int TableView::numberOfSections() const {
    ensureGeometry();
    return int(m_sections.size());
}

int TableView::numberOfRowsInSection(int section) const {
    ensureGeometry();
    if (section < 0 || section >= int(m_sections.size())) return 0;
    return int(m_sections[size_t(section)].rowHeights.size());
}

// In content coordinates; an empty rectangle for a row that does not exist, which
// scrollToRowAtIndexPath uses as its test. Grouped rows are inset by 10 on each side: in a table
// 320 wide they start at 10 and are 300 wide.
Rect TableView::rectForRowAtIndexPath(const IndexPath& ip) const {
    ensureGeometry();
    if (ip.section < 0 || ip.section >= int(m_sections.size())) return {};
    const auto& s = m_sections[size_t(ip.section)];
    if (ip.row < 0 || ip.row >= int(s.rowHeights.size())) return {};
    double inset = m_style == TableViewStyle::Grouped ? 10 : 0;
    return {inset, s.top + s.rowOffsets[size_t(ip.row)], bounds().width() - 2 * inset, s.rowHeights[size_t(ip.row)]};
}

Rect TableView::rectForSection(int section) const {
    ensureGeometry();
    if (section < 0 || section >= int(m_sections.size())) return {};
    const auto& s = m_sections[size_t(section)];
    return {0, s.top, bounds().width(), s.height};
}

Rect TableView::rectForHeaderInSection(int section) const {
    ensureGeometry();
    if (section < 0 || section >= int(m_sections.size())) return {};
    const auto& s = m_sections[size_t(section)];
    return {0, s.top, bounds().width(), s.headerHeight};
}

Rect TableView::rectForFooterInSection(int section) const {
    ensureGeometry();
    if (section < 0 || section >= int(m_sections.size())) return {};
    const auto& s = m_sections[size_t(section)];
    return {0, s.top + s.height - s.footerHeight, bounds().width(), s.footerHeight};
}

// Only the vertical position counts, so a point in the side margin of a grouped table still finds
// its row. Headers, footers and the space outside the sections give nullopt.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const {
    ensureGeometry();
    for (size_t si = 0; si < m_sections.size(); ++si) {
        const auto& s = m_sections[si];
        if (p.y < s.top || p.y >= s.top + s.height) continue;
        double local = p.y - s.top;
        // Finds the first row that starts after the point; the one before it is the candidate.
        // With offsets 22, 66 and 110, a local position of 70 stops at 110 and yields row 1, while
        // 10 stops at the first offset and is in the header. A row of zero height shares its
        // offset with the next one and is passed over.
        auto it = std::upper_bound(s.rowOffsets.begin(), s.rowOffsets.end(), local);
        if (it == s.rowOffsets.begin()) return std::nullopt;
        size_t row = size_t(it - s.rowOffsets.begin()) - 1;
        if (local < s.rowOffsets[row] + s.rowHeights[row]) return IndexPath{int(si), int(row)};
        return std::nullopt;
    }
    return std::nullopt;
}

// Hands out the cell pooled last and removes it from the pool. Null means that the data source has
// to create one.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    auto it = m_reusePool.find(identifier);
    if (it == m_reusePool.end() || it->second.empty()) return nullptr;
    auto cell = it->second.back();
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

// Null also for a valid row that is out of view; no cell is made here.
std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& ip) const {
    auto it = m_visible.find(ip);
    return it == m_visible.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (auto& [ip, cell] : m_visible) out.push_back(cell);
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> out;
    for (auto& [ip, cell] : m_visible) out.push_back(ip);
    return out;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
    for (auto& [ip, c] : m_visible)
        if (c.get() == cell) return ip;
    return std::nullopt;
}

// Attaches the headers and footers that meet the bounds and detaches the others. Views already
// attached are only moved, which keeps their place among the subviews. Reads m_sections directly,
// so the geometry must be current, as it is when tileCells calls it.
void TableView::placeSupplementaryViews() {
    Rect visible = bounds();
    for (size_t si = 0; si < m_sections.size(); ++si) {
        auto& s = m_sections[si];
        auto place = [&](const ViewPtr& v, Rect r) {
            if (!v) return;
            if (r.height() > 0 && r.intersects(visible)) {
                v->setFrame(r);
                if (v->superviewRaw() != this) addSubview(v);
            } else if (v->superviewRaw() == this) {
                v->removeFromSuperview();
            }
        };
        place(s.headerView, rectForHeaderInSection(int(si)));
        place(s.footerView, rectForFooterInSection(int(si)));
    }
}

Rect TableView::cellFrame(const IndexPath& ip) const {
    // The separator takes the row's last point, below the cell, as on the platform.
    Rect r = rectForRowAtIndexPath(ip);
    if (m_separatorStyle != TableViewCellSeparatorStyle::None && r.height() > 1) r.size.height -= 1;
    return r;
}

void TableView::tileCells() {
    // The data source or delegate may scroll or reload while cells are being made, which leads
    // back here; a nested pass would change m_visible under the loops below.
    if (m_inLayout) return;
    m_inLayout = true;
    ensureGeometry();
    // The origin of the bounds is the scroll offset, so this is the visible band in content
    // coordinates.
    Rect visible = bounds();
    // Rows in view, by walking the sections that meet the visible band.
    std::vector<IndexPath> wanted;
    for (size_t si = 0; si < m_sections.size(); ++si) {
        const auto& s = m_sections[si];
        if (s.top + s.height <= visible.minY() || s.top >= visible.maxY()) continue;
        // A row that merely touches an edge is not wanted: for a band from 100 to 580, a row
        // ending at 100 is skipped and one starting at 580 ends the loop, since later rows lie
        // lower still.
        for (size_t r = 0; r < s.rowHeights.size(); ++r) {
            double top = s.top + s.rowOffsets[r];
            if (top + s.rowHeights[r] <= visible.minY()) continue;
            if (top >= visible.maxY()) break;
            if (s.rowHeights[r] <= 0) continue;
            wanted.push_back({int(si), int(r)});
        }
    }
    // Cells that left the view go back to the pool first so the new rows can reuse them.
    for (auto it = m_visible.begin(); it != m_visible.end();) {
        // The search needs wanted to be sorted, which holds because it was filled by ascending
        // section and row.
        if (!std::binary_search(wanted.begin(), wanted.end(), it->first)) {
            enqueue(it->second);
            it = m_visible.erase(it);
        } else {
            it->second->setFrame(cellFrame(it->first));
            ++it;
        }
    }
    auto ds = dataSource();
    auto dl = tableDelegate();
    for (const auto& ip : wanted) {
        // Rows that kept their cell are not asked for again. A row for which the data source gave
        // null is not in m_visible, so it is requested anew on the next pass.
        if (m_visible.count(ip) || !ds) continue;
        ++m_cellsRequested;
        auto cell = ds->cellForRowAtIndexPath(*this, ip);
        if (!cell) continue;  // a data source that gives no cell leaves a gap rather than crashing
        cell->setFrame(cellFrame(ip));
        // A reused cell may still carry the state of its former row, so both flags are set
        // outright.
        cell->setSelected(m_selected && *m_selected == ip);
        cell->setHighlighted(false);
        // Entered before willDisplayCell so that the delegate can already find the cell through
        // cellForRowAtIndexPath.
        m_visible[ip] = cell;
        if (dl) dl->willDisplayCell(*this, cell, ip);
        // Cells go in at the bottom, just above the background view if there is one, so headers
        // and footers added at the end stay on top of them.
        size_t index = m_backgroundView ? 1 : 0;
        insertSubview(cell, index);
        cell->layoutIfNeeded();
    }
    placeSupplementaryViews();
    m_inLayout = false;
}

// Works at once instead of waiting for a layout. The old cells are pooled first so that tileCells
// can hand them out again.
void TableView::reloadData() {
    for (auto& [ip, cell] : m_visible) enqueue(cell);
    m_visible.clear();
    rebuildGeometry();
    tileCells();
}

void TableView::reloadSections(const std::vector<int>&, TableViewRowAnimation) {
    // Row counts may change anywhere below the sections, so the geometry is rebuilt whole.
    reloadData();
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation) {
    // With a delegate the new content may bring new heights, which shift all that follows, so
    // everything is reloaded. Without one the geometry stands and only the named cells on screen
    // are replaced.
    bool heightsMayChange = m_tableDelegate.lock() != nullptr;
    if (heightsMayChange) return reloadData();
    for (const auto& ip : indexPaths) {
        auto it = m_visible.find(ip);
        if (it == m_visible.end()) continue;
        enqueue(it->second);
        m_visible.erase(it);
    }
    tileCells();
}

// Selection from code: the delegate's selection callbacks are not called here, selectFromTouch
// adds them. The old row is cleared before the new one is checked, so a null or nonexistent path
// simply deselects.
void TableView::selectRowAtIndexPath(const std::optional<IndexPath>& ip, bool, TableViewScrollPosition position) {
    if (m_selected) {
        if (auto old = cellForRowAtIndexPath(*m_selected)) old->setSelected(false);
    }
    m_selected.reset();
    if (!ip || ip->section < 0 || ip->row < 0 || ip->row >= numberOfRowsInSection(ip->section)) return;
    m_selected = ip;
    // Scrolling comes after m_selected is set and before the cell is looked up, so a cell created
    // on the way in is already marked as selected.
    if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath(*ip, position, false);
    if (auto cell = cellForRowAtIndexPath(*ip)) cell->setSelected(true);
}

void TableView::deselectRowAtIndexPath(const IndexPath& ip, bool animated) {
    if (auto cell = cellForRowAtIndexPath(ip)) cell->setSelected(false, animated);
    if (m_selected && *m_selected == ip) m_selected.reset();
}

// A row near either end may not reach the requested position, because the offset is clamped. In a
// view 480 high, Middle for a row from 440 to 484 gives 462 - 240 = 222; for a row from 0 to 44 it
// gives -218, which clamping brings back to the top.
void TableView::scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition position, bool animated) {
    Rect r = rectForRowAtIndexPath(ip);
    if (r.height() <= 0 && r.width() <= 0) return;
    Rect b = bounds();
    Point o = b.origin;
    switch (position) {
        case TableViewScrollPosition::Top: o.y = r.minY(); break;
        case TableViewScrollPosition::Middle: o.y = r.midY() - b.height() / 2; break;
        case TableViewScrollPosition::Bottom: o.y = r.maxY() - b.height(); break;
        // Moves the least distance, and not at all when the row is fully in view.
        case TableViewScrollPosition::None:
            if (r.minY() < b.minY()) o.y = r.minY();
            else if (r.maxY() > b.maxY()) o.y = r.maxY() - b.height();
            break;
    }
    setContentOffset(clampedOffset(o), animated);
}

void TableView::didChangeContentOffset() { tileCells(); }

void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    // Taking the bounds with their origin puts the background over the visible part, whatever the
    // scroll offset.
    if (m_backgroundView) m_backgroundView->setFrame(bounds());
    // With stale geometry an index path may stand for a different row, so no cell is kept in
    // place; tileCells then rebuilds and requests them afresh.
    if (!m_geometryValid) {
        for (auto& [ip, cell] : m_visible) enqueue(cell);
        m_visible.clear();
    }
    tileCells();
}

void TableView::drawRect(GraphicsContext& context, const Rect& rect) {
    if (m_separatorStyle != TableViewCellSeparatorStyle::None && !m_visible.empty()) {
        context.setFillColor(m_separatorColor);
        for (auto& [ip, cell] : m_visible) {
            // Uses the full row rectangle rather than the cell's frame: a 44-point row has a
            // 43-point cell, and the line fills the point left below it.
            Rect f = rectForRowAtIndexPath(ip);
            context.fillRect({f.x(), f.maxY() - 1, f.width(), 1});
        }
    }
    ScrollView::drawRect(context, rect);
}

std::optional<IndexPath> TableView::keyboardRow() const {
    // A reload may have taken the row away (a filter narrowed the list).
    if (!m_keyboardRow || m_keyboardRow->section >= numberOfSections() ||
        m_keyboardRow->row >= numberOfRowsInSection(m_keyboardRow->section))
        return std::nullopt;
    return m_keyboardRow;
}

// Puts the rows of all sections in one list so that a step crosses section borders. With sections
// of 2 and 3 rows, one step down from {0, 1} is index 2, {1, 0}; ten steps stop at {1, 2}. Without
// a current row, a negative delta starts at the last row and any other at the first. At an end it
// still returns true; false means there are no rows.
bool TableView::moveKeyboardRow(int delta) {
    std::vector<IndexPath> rows;
    for (int s = 0; s < numberOfSections(); ++s)
        for (int r = 0; r < numberOfRowsInSection(s); ++r) rows.push_back(IndexPath{s, r});
    if (rows.empty()) return false;
    size_t at = 0;
    if (auto current = keyboardRow()) {
        auto it = std::find(rows.begin(), rows.end(), *current);
        long moved = long(it - rows.begin()) + delta;
        at = size_t(std::clamp(moved, 0L, long(rows.size()) - 1));
    } else if (delta < 0) {
        at = rows.size() - 1;
    }
    return setKeyboardRow(rows[at]);
}

// Moves the keyboard's mark only; m_selected stays as it is and no selection callback is made. A
// path outside the table changes nothing.
bool TableView::setKeyboardRow(const IndexPath& indexPath) {
    if (indexPath.section < 0 || indexPath.section >= numberOfSections() || indexPath.row < 0 ||
        indexPath.row >= numberOfRowsInSection(indexPath.section))
        return false;
    m_keyboardRow = indexPath;
    scrollRectToVisible(rectForRowAtIndexPath(indexPath), false);
    focusRingChanged();
    postAccessibilityNotification(AccessibilityNotification::SelectionChanged, this);
    return true;
}

// True means that there was a row to act on, not that it got selected: the delegate may still
// refuse it.
bool TableView::selectKeyboardRow() {
    auto row = keyboardRow();
    if (!row || !m_allowsSelection) return false;
    // A tap finds its row's cell on screen; so does the key, before any frame was drawn.
    scrollRectToVisible(rectForRowAtIndexPath(*row), false);
    layoutIfNeeded();
    selectFromTouch(*row);
    return true;
}

// The delegate's willSelectRowAtIndexPath may refuse by returning nullopt or redirect to another
// row. The order is then didDeselect for the old row, followed by didSelect for the new one.
// Tapping the selected row again sends no didDeselect but does repeat didSelect.
void TableView::selectFromTouch(const IndexPath& tapped) {
    if (!m_allowsSelection) return;
    auto dl = tableDelegate();
    std::optional<IndexPath> ip = tapped;
    if (dl) ip = dl->willSelectRowAtIndexPath(*this, tapped);
    if (!ip) return;
    if (m_selected && *m_selected != *ip) {
        IndexPath old = *m_selected;
        deselectRowAtIndexPath(old, false);
        if (dl) dl->didDeselectRowAtIndexPath(*this, old);
    }
    selectRowAtIndexPath(*ip, false, TableViewScrollPosition::None);
    if (dl) dl->didSelectRowAtIndexPath(*this, *ip);
}

// Remembers the row under the finger and highlights its cell; nothing is selected until the finger
// lifts.
void TableView::touchesBegan(const TouchSet& touches) {
    if (touches.empty()) return;
    dragBegan(*touches.front());
    m_touchRow = indexPathForRowAtPoint(touches.front()->locationInView(this));
    m_touchMovedAway = false;
    if (m_touchRow && m_allowsSelection) {
        if (auto cell = cellForRowAtIndexPath(*m_touchRow)) cell->setHighlighted(true);
    }
}

void TableView::touchesMoved(const TouchSet& touches) {
    if (touches.empty()) return;
    // Once the touch drags the content, the row is given up for good: returning to it before
    // lifting does not select it.
    if (dragMoved(*touches.front()) && m_touchRow) {
        if (auto cell = cellForRowAtIndexPath(*m_touchRow)) cell->setHighlighted(false);
        m_touchRow.reset();
        m_touchMovedAway = true;
    }
}

void TableView::touchesEnded(const TouchSet& touches) {
    auto row = m_touchRow;
    m_touchRow.reset();
    // Read before dragEnded, which closes the drag; the answer decides whether this touch may
    // still count as a tap.
    bool dragged = isDragging();
    dragEnded();
    if (!row || dragged || touches.empty()) return;
    if (auto cell = cellForRowAtIndexPath(*row)) cell->setHighlighted(false);
    // Selecting only when the finger lifts over the row it went down on.
    auto lifted = indexPathForRowAtPoint(touches.front()->locationInView(this));
    if (lifted && *lifted == *row) selectFromTouch(*row);
}

// Takes back the highlight and ends the drag without selecting anything.
void TableView::touchesCancelled(const TouchSet&) {
    if (m_touchRow) {
        if (auto cell = cellForRowAtIndexPath(*m_touchRow)) cell->setHighlighted(false);
    }
    m_touchRow.reset();
    dragEnded();
}

// Styles are accepted by name or by number, for instance "grouped" or 1. An unknown style or an
// unreadable colour returns false and leaves the setting alone; keys not handled here go to the
// scroll view.
bool TableView::setNibProperty(const std::string& key, const foundation::Value& value) {
    if (key == "style") {
        std::string s = value.asString();
        if (s == "grouped" || (value.isNumber() && value.asInteger() == 1)) m_style = TableViewStyle::Grouped;
        else if (s == "plain" || (value.isNumber() && value.asInteger() == 0)) m_style = TableViewStyle::Plain;
        else return false;
        return true;
    }
    if (key == "rowHeight") {
        setRowHeight(value.asReal(44));
    } else if (key == "sectionHeaderHeight") {
        setSectionHeaderHeight(value.asReal(22));
    } else if (key == "sectionFooterHeight") {
        setSectionFooterHeight(value.asReal(22));
    } else if (key == "separatorStyle") {
        std::string s = value.asString();
        if (s == "none" || (value.isNumber() && value.asInteger() == 0)) setSeparatorStyle(TableViewCellSeparatorStyle::None);
        else if (s == "singleLine" || (value.isNumber() && value.asInteger() == 1)) setSeparatorStyle(TableViewCellSeparatorStyle::SingleLine);
        else if (s == "singleLineEtched" || (value.isNumber() && value.asInteger() == 2)) setSeparatorStyle(TableViewCellSeparatorStyle::SingleLineEtched);
        else return false;
    } else if (key == "separatorColor") {
        auto c = Color::fromNibValue(value);
        if (!c) return false;
        setSeparatorColor(*c);
    } else if (key == "allowsSelection") {
        setAllowsSelection(value.asBool(true));
    } else {
        return ScrollView::setNibProperty(key, value);
    }
    return true;
}

}  // namespace ui
