/*
 * Drives a table in a window from a stub that is both its data source and its delegate, then
 * checks cells, geometry and selection. The table asks the stub for counts, titles and cells, and
 * the stub logs the selection calls it gets back. Tests act through touches, offsets or reloads
 * and read the result from the table and that log. New row counts are set on the stub first and a
 * reload follows, so that the table reads them.
 */
#include <gtest/gtest.h>

#include <set>

#include "ViewSupport.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

using namespace ui;

namespace {

class Source : public TableViewDataSource, public TableViewDelegate {
public:
    // One entry per section. The braces make a list, so this is one section of 100 rows, not 100
    // sections.
    std::vector<int> rows{100};
    std::vector<IndexPath> selected, deselected;
    std::set<TableViewCell*> made;
    int displayed = 0;
    int numberOfSectionsInTableView(TableView&) override { return int(rows.size()); }
    int numberOfRowsInSection(TableView&, int section) override { return rows[size_t(section)]; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& ip) override {
        auto cell = table.dequeueReusableCellWithIdentifier("Cell");
        // A new cell is made just when the pool has none to give, so the size of `made` measures
        // how well scrolling reuses cells.
        if (!cell) {
            cell = TableViewCell::create(TableViewCellStyle::Default, "Cell");
            made.insert(cell.get());
        }
        // Set on reused cells too, since they still carry the text of their former row.
        cell->textLabel()->setText("row " + std::to_string(ip.section) + "." + std::to_string(ip.row));
        return cell;
    }
    std::string titleForHeaderInSection(TableView&, int section) override {
        return section == 1 ? "Second" : "";
    }
    void willDisplayCell(TableView&, const std::shared_ptr<TableViewCell>&, const IndexPath&) override { ++displayed; }
    void didSelectRowAtIndexPath(TableView&, const IndexPath& ip) override { selected.push_back(ip); }
    void didDeselectRowAtIndexPath(TableView&, const IndexPath& ip) override { deselected.push_back(ip); }
};

struct ViewsTable : ::testing::Test {
    testsupport::ManualMainLoop loop{100};
    std::shared_ptr<Window> window = Window::create({0, 0, 320, 480});
    std::shared_ptr<TableView> table = TableView::create({0, 0, 320, 440});
    std::shared_ptr<Source> source = std::make_shared<Source>();
    void SetUp() override {
        window->addSubview(table);
        table->setDataSource(source);
        table->setDelegate(source);
        // Lays the table out now, so the first rows have cells before a test body runs.
        window->layoutIfNeeded();
    }
    std::string textAt(int section, int row) {
        auto c = table->cellForRowAtIndexPath({section, row});
        return c ? c->textLabel()->text() : "<none>";
    }
};

}  // namespace

TEST_F(ViewsTable, OnlyVisibleRowsHaveCellsAndScrollingReusesThem) {
    // 440 points of 44-point rows: exactly ten rows.
    EXPECT_EQ(table->visibleCells().size(), 10u);
    EXPECT_EQ(table->contentSize().height, 4400);
    // Steps of 37 are shorter than a 44-point row, so no row is jumped over. The last offset is
    // 3996, which leaves row 90 (from 3960) as the first in view.
    for (int y = 0; y <= 4000; y += 37) table->setContentOffset({0, double(y)});
    EXPECT_LE(source->made.size(), 12u);  // a screenful plus the rows partly in view
    auto rows = table->indexPathsForVisibleRows();
    // Without this, an empty list would let the loop below pass having checked nothing.
    ASSERT_FALSE(rows.empty());
    for (auto& ip : rows) {
        // A reused cell always shows its new row and sits at that row's place.
        EXPECT_EQ(textAt(0, ip.row), "row 0." + std::to_string(ip.row));
        EXPECT_EQ(table->cellForRowAtIndexPath(ip)->frame(), Rect(0, ip.row * 44.0, 320, 43));  // 1 point of separator
        EXPECT_EQ(table->cellForRowAtIndexPath(ip)->superview().get(), table.get());
    }
    EXPECT_EQ(textAt(0, 0), "<none>");
}

TEST_F(ViewsTable, TapSelectsTheRowAndDragDoesNot) {
    // The table sits at the window's origin and is unscrolled, so y = 142 falls in row 3 (132 to
    // 176).
    window->tap({100, 44 * 3 + 10});
    ASSERT_EQ(source->selected.size(), 1u);
    EXPECT_EQ(source->selected[0], (IndexPath{0, 3}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 3}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 3})->isSelected());

    window->tap({100, 44 * 5 + 10});
    EXPECT_EQ(source->deselected, (std::vector<IndexPath>{{0, 3}}));
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 3})->isSelected());

    // The finger moves up 200 points, so the offset grows by 200 and the count of selections stays
    // at the two taps.
    window->drag({100, 300}, {100, 100});
    EXPECT_EQ(source->selected.size(), 2u);
    EXPECT_EQ(table->contentOffset().y, 200);
    for (auto& c : table->visibleCells()) EXPECT_FALSE(c->isHighlighted());

    table->deselectRowAtIndexPath({0, 5}, true);
    EXPECT_FALSE(table->indexPathForSelectedRow());
    EXPECT_EQ(source->deselected.size(), 1u);  // deselecting in code does not tell the delegate
}

TEST_F(ViewsTable, ReloadingSectionsPicksUpNewCountsAndHeaders) {
    source->rows = {2, 3};
    // Section 0 alone is named, yet the new section 1 must be found as well.
    table->reloadSections({0}, TableViewRowAnimation::Fade);
    EXPECT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->numberOfRowsInSection(1), 3);
    // Plain style: no header without a title; "Second" gets the default 22 points.
    EXPECT_EQ(table->rectForHeaderInSection(0).height(), 0);
    // Two rows of 44 end at 88, the header takes 88 to 110, and row 0 of section 1 starts there.
    // Hence y = 100 below finds no row and y = 120 finds that one.
    EXPECT_EQ(table->rectForHeaderInSection(1), Rect(0, 88, 320, 22));
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}).y(), 110);
    EXPECT_EQ(table->visibleCells().size(), 5u);
    EXPECT_EQ(textAt(1, 2), "row 1.2");
    EXPECT_EQ(table->indexPathForRowAtPoint({5, 100}), std::nullopt);  // the header
    EXPECT_EQ(table->indexPathForRowAtPoint({5, 120}), (IndexPath{1, 0}));
    source->rows = {};
    table->reloadData();
    EXPECT_TRUE(table->visibleCells().empty());
    EXPECT_EQ(table->contentSize().height, 0);
    // The pool keeps the cells for later.
    EXPECT_TRUE(table->dequeueReusableCellWithIdentifier("Cell"));
    EXPECT_FALSE(table->dequeueReusableCellWithIdentifier("Other"));
}

TEST_F(ViewsTable, DataSourceGoneLeavesAnEmptyTable) {
    // The table must not keep its data source alive: once the fixture lets go, a reload has to
    // count zero sections.
    source.reset();
    table->reloadData();
    EXPECT_EQ(table->numberOfSections(), 0);
    EXPECT_TRUE(table->visibleCells().empty());
    window->tap({100, 10});  // no rows: nothing to select, nothing to crash
}
