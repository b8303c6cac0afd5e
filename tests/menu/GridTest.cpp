// The iPad menu grid: geometry, rows kept around the visible part, tile recycling, rebuilds in
// place, room for the banner, and touches on tiles.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "chrome/Category.h"
#include "menu/MasterViewControllerIPad.h"
#include "menu/MasterViewIPadCell.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/outside/BannerAd.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "tests/support/ShellSupport.h"

namespace {

using Grid = MasterViewControllerIPad;

class GridTest : public shelltest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        setDevice("ipad");
    }

    // A bundle of its own whose catalogue lists `entries` ("Entry 0", "Entry 1", ...).
    void useCatalogue(int entries, const std::string& title = "Entry ") {
        auto bundle = dir() / "bundle";
        if (!std::filesystem::exists(bundle))
            std::filesystem::copy(shelltest::sourceResources(), bundle, std::filesystem::copy_options::recursive);
        foundation::Array list;
        for (int i = 0; i < entries; ++i)
            list.push_back(foundation::Dictionary{{"Title", title + std::to_string(i)}, {"Prefix", "Studio"}});
        ASSERT_TRUE(foundation::writePropertyListAtomically(
                        foundation::Value(foundation::Dictionary{{"Categories", list}}), bundle / "Categories.plist")
                        .ok());
        foundation::Bundle::setMainBundlePath(bundle);
    }

    // The grid as launch shows it: the bottom screen of the navigation controller, in the window.
    std::shared_ptr<Grid> launchGrid() {
        makeRoot();
        m_grid = MasterViewControllerBase::initWithDeviceSensitiveNib<Grid>();
        show(m_grid);
        return m_grid;
    }

    void scrollTo(double y) { m_grid->scrollView()->setContentOffset(ui::Point{0, y}); }

    // Rows whose slots hold tiles; checks on the way that every row is wholly populated or empty
    // and that every tile shows its own slot's entry at its place in the grid.
    std::set<int> populatedRows() {
        std::set<int> rows;
        const auto& cells = m_grid->cells();
        EXPECT_EQ(cells.size(), m_grid->categories().size());
        for (size_t slot = 0; slot < cells.size(); ++slot) {
            const int row = int(slot / 3), column = int(slot % 3);
            const bool rowHasTiles = cells[size_t(row) * 3] != nullptr;
            EXPECT_EQ(cells[slot] != nullptr, rowHasTiles) << "slot " << slot;
            if (!cells[slot]) continue;
            rows.insert(row);
            const auto& tile = cells[slot];
            EXPECT_EQ(tile->category(), m_grid->categories()[slot]) << "slot " << slot;
            EXPECT_EQ(tile->categoryLabel()->text(), m_grid->categories()[slot]->title());
            EXPECT_EQ(tile->superview(), m_grid->scrollView()) << "slot " << slot;
            EXPECT_EQ(tile->frame(), ui::Rect(9 + 250.0 * column, 250.0 * row, 250, 250)) << "slot " << slot;
        }
        return rows;
    }
    static std::set<int> rowRange(int first, int last) {
        std::set<int> rows;
        for (int r = first; r <= last; ++r) rows.insert(r);
        return rows;
    }
    // Every tile the screen holds: on the grid and in the tile cache.
    std::set<const MasterViewIPadCell*> allTiles() {
        std::set<const MasterViewIPadCell*> tiles;
        for (auto& t : m_grid->cells())
            if (t) tiles.insert(t.get());
        for (auto& t : m_grid->tileCache()) tiles.insert(t.get());
        return tiles;
    }
    size_t tilesOnGrid() {
        size_t n = 0;
        for (auto& sub : m_grid->scrollView()->subviews()) n += dynamic_cast<MasterViewIPadCell*>(sub.get()) != nullptr;
        return n;
    }
    std::shared_ptr<MasterViewIPadCell> tileShowing(const std::string& key) {
        for (auto& t : m_grid->cells())
            if (t && t->category()->localizationKey() == key) return t;
        return nullptr;
    }
    ui::Point windowCentre(const ui::View& view) {
        ui::Rect b = view.bounds();
        return view.convertPointToView(ui::Point{b.midX(), b.midY()}, nullptr);
    }

    std::shared_ptr<Grid> m_grid;
};

TEST_F(GridTest, GridGeometryFollowsTheCatalogue) {
    struct Case {
        int entries;
        int rows;
        std::set<int> populated;  // right after loading
        size_t tiles;
    };
    // Row -1 is ignored and rows 0 to 3 are populated, so at most twelve tiles exist at first.
    for (const Case& c : {Case{0, 0, {}, 0}, Case{7, 3, {0, 1, 2}, 7}, Case{12, 4, {0, 1, 2, 3}, 12},
                          Case{30, 10, {0, 1, 2, 3}, 12}}) {
        SCOPED_TRACE(c.entries);
        TearDown();
        SetUp();
        useCatalogue(c.entries);
        launchGrid();
        EXPECT_EQ(Grid::gridLeftEdge(), 9);
        EXPECT_EQ(m_grid->rowCount(), c.rows);
        EXPECT_EQ(m_grid->contentHeight(), 250.0 * c.rows);
        EXPECT_EQ(m_grid->scrollView()->contentSize(), (ui::Size{768, 250.0 * c.rows}));
        EXPECT_EQ(populatedRows(), c.populated);
        EXPECT_EQ(tilesOnGrid(), c.tiles);
        EXPECT_TRUE(m_grid->tileCache().empty());
    }
    // Seven entries: the last row holds one tile, at the left of the grid.
    TearDown();
    SetUp();
    useCatalogue(7);
    launchGrid();
    ASSERT_TRUE(m_grid->cells()[6]);
    EXPECT_EQ(m_grid->cells()[6]->frame(), ui::Rect(9, 500, 250, 250));
}

TEST_F(GridTest, ScreenComesFromThePadNibWithTheMenuChrome) {
    launchGrid();
    EXPECT_EQ(m_grid->nibName(), "MasterViewController-iPad");
    ASSERT_TRUE(m_grid->scrollView());
    EXPECT_EQ(m_grid->scrollView()->delegate().get(), static_cast<ui::ScrollViewDelegate*>(m_grid.get()));
    EXPECT_EQ(m_grid->navigationController()->view()->frame(), ui::Rect(0, 0, 768, 1024));
    auto bar = m_grid->navigationController()->navigationBar();
    EXPECT_EQ(bar->barStyle(), ui::BarStyle::Black);
    EXPECT_FALSE(bar->isTranslucent());
    // Help is the root controller's button; More belongs to the menu.
    auto help = m_grid->navigationItem()->leftBarButtonItem();
    ASSERT_TRUE(help);
    EXPECT_EQ(help->target(), m_root);
    EXPECT_EQ(m_grid->navigationItem()->rightBarButtonItem()->action(), "hitMore:");
}

TEST_F(GridTest, TilesShowTitlesPadIconsAndNewMarks) {
    for (const char* device : {"ipad", "ipad-retina"}) {
        SCOPED_TRACE(device);
        TearDown();
        SetUp();
        setDevice(device);
        launchGrid();
        const double scale = std::string(device) == "ipad" ? 1 : 2;
        ASSERT_EQ(m_grid->categories().size(), 6u);
        for (const auto& tile : m_grid->cells()) {
            ASSERT_TRUE(tile);
            const auto& entry = tile->category();
            // On a pad titles come from the "-iPad" keys.
            EXPECT_EQ(tile->categoryLabel()->text(), entry->title());
            EXPECT_NE(entry->title().find(' '), std::string::npos) << entry->title();
            // Icon given as "ICON_x.png", as "ICON_x" or only by prefix: always the pad's picture.
            auto icon = tile->categoryImageView()->image();
            ASSERT_TRUE(icon) << entry->localizationKey();
            EXPECT_FALSE(tile->categoryImageView()->isHidden());
            EXPECT_EQ(icon->size(), (ui::Size{132, 132})) << entry->localizationKey();
            EXPECT_EQ(icon->scale(), scale);
            EXPECT_EQ(tile->imageViewNew()->isHidden(), !entry->isNew());
        }
        EXPECT_FALSE(tileShowing("c_record_ringtone")->imageViewNew()->isHidden());
        EXPECT_TRUE(tileShowing("c_create_ringtone")->imageViewNew()->isHidden());
    }
    // A missing icon hides the image view; the title stays.
    auto tile = m_grid->cells()[0];
    tile->setCategory(Category::categoryWithDictionary(foundation::Dictionary{{"Title", "c_x"}, {"Icon", "Nothing.png"}}));
    EXPECT_TRUE(tile->categoryImageView()->isHidden());
    EXPECT_EQ(tile->categoryLabel()->text(), "c_x-iPad");
}

TEST_F(GridTest, ScrollingOneRowDownAndBackMovesTheRowsAround) {
    useCatalogue(30);
    launchGrid();
    auto firstTiles = allTiles();
    ASSERT_EQ(firstTiles.size(), 12u);

    scrollTo(100);  // already shows part of row 1: the top row is 1
    EXPECT_EQ(m_grid->lastTopRow(), 1);
    EXPECT_EQ(populatedRows(), rowRange(0, 4));
    scrollTo(500);  // down one more row: the row above the range goes
    EXPECT_EQ(m_grid->lastTopRow(), 2);
    EXPECT_EQ(populatedRows(), rowRange(1, 5));
    EXPECT_EQ(m_grid->lastScrollOffset(), 500);
    // Rows 4 and 5 were filled from the cache, never with new tiles beyond the three of row 5.
    EXPECT_EQ(allTiles().size(), 15u);
    EXPECT_EQ(m_grid->tileCache().size(), 0u);

    scrollTo(250);  // back up one row: the row five below the new top goes, one extra stays
    EXPECT_EQ(m_grid->lastTopRow(), 1);
    EXPECT_EQ(populatedRows(), rowRange(0, 5));
    scrollTo(240);  // within the same top row: nothing moves
    EXPECT_EQ(populatedRows(), rowRange(0, 5));
    EXPECT_EQ(m_grid->lastScrollOffset(), 240);
    scrollTo(0);
    EXPECT_EQ(populatedRows(), rowRange(0, 4));
    EXPECT_EQ(m_grid->tileCache().size(), 3u);
    EXPECT_EQ(allTiles().size(), 18u);
}

TEST_F(GridTest, LongCatalogueRecyclesAFewTilesWhateverTheDistance) {
    useCatalogue(1000);
    launchGrid();
    const double end = m_grid->contentHeight() - m_grid->scrollView()->bounds().height();
    std::set<const MasterViewIPadCell*> ever;
    auto check = [&](double y) {
        scrollTo(y);
        ASSERT_LE(tilesOnGrid(), 18u) << y;
        auto tiles = allTiles();
        ASSERT_LE(tiles.size(), 18u) << y;
        ever.insert(tiles.begin(), tiles.end());
        // The rows on screen always have their tiles.
        const int first = int(y / 250), last = int((y + 979) / 250);
        for (int row = std::max(0, first); row <= std::min(m_grid->rowCount() - 1, last); ++row)
            ASSERT_TRUE(m_grid->cells()[size_t(row) * 3]) << "row " << row << " at " << y;
    };
    for (double y = 0; y <= end; y += 37) check(y);
    for (double y = end; y >= 0; y -= 53) check(y);
    // Jumps (the platform allows any offset) leave no rows behind.
    for (double y : {40000.0, 0.0, end, 20000.0, 20300.0, 0.0}) check(y);
    EXPECT_EQ(populatedRows(), rowRange(0, 3));
    EXPECT_LE(ever.size(), 18u);
}

TEST_F(GridTest, RebuildMidScrollShowsTheNewListAroundTheSameRows) {
    useCatalogue(60);
    launchGrid();
    for (double y = 0; y <= 1250; y += 50) scrollTo(y);  // halfway down, top row 5
    ASSERT_EQ(populatedRows(), rowRange(4, 8));
    const auto tilesBefore = allTiles();

    // A validation switches entries on: the list changes while the user looks at rows 5 to 8.
    useCatalogue(64, "Changed ");
    foundation::NotificationCenter::defaultCenter().post(kNotificationDidValidateCategory);
    EXPECT_EQ(m_grid->categories().size(), 64u);
    EXPECT_EQ(m_grid->categories()[15]->title(), "Changed 15-iPad");
    EXPECT_EQ(m_grid->rowCount(), 22);
    EXPECT_EQ(m_grid->scrollView()->contentSize().height, 22 * 250.0);
    EXPECT_EQ(m_grid->lastTopRow(), 5);
    EXPECT_EQ(m_grid->scrollView()->contentOffset().y, 1250);
    EXPECT_EQ(populatedRows(), rowRange(4, 8));  // titles checked there
    // The same tiles, taken from the cache.
    EXPECT_EQ(allTiles(), tilesBefore);
    // Scrolling on continues from there.
    scrollTo(1500);
    EXPECT_EQ(populatedRows(), rowRange(5, 9));
}

TEST_F(GridTest, GridScrollsFurtherByTheBannerWhileAnAdShows) {
    useCatalogue(30);
    launchGrid();
    auto scroll = m_grid->scrollView();
    const double full = 30 / 3 * 250.0;
    // On screen without an ad: no room kept.
    EXPECT_EQ(scroll->contentSize().height, full);
    EXPECT_EQ(scroll->maximumContentOffset().y, full - 980);

    auto ads = services::AdManager::sharedAdManager();
    ads->adViewDidReceiveAd(*ads->banner());
    const double banner = ads->bannerSize().height;
    ASSERT_GT(banner, 0);
    EXPECT_EQ(scroll->contentSize().height, full + banner);
    EXPECT_EQ(scroll->maximumContentOffset().y, full + banner - 980);
    // A rebuild keeps the room.
    m_grid->rebuildCategories();
    EXPECT_EQ(scroll->contentSize().height, full + banner);

    ads->removeBanner();
    EXPECT_EQ(scroll->contentSize().height, full);
}

TEST_F(GridTest, TappingATileRunsItsEntry) {
    launchGrid();
    auto tile = tileShowing("c_create_texttone");
    ASSERT_TRUE(tile);
    ASSERT_TRUE(m_window->tap(windowCentre(*tile)));
    ASSERT_TRUE(m_root->selectedCategory());
    EXPECT_EQ(m_root->selectedCategory()->localizationKey(), "c_create_texttone");
    EXPECT_EQ(m_root->actions, std::vector<std::string>{"showCreateTextTone:"});
    EXPECT_EQ(tile->backgroundColor(), ui::Color::clearColor());

    // The more-apps tile acts as the More button.
    ASSERT_TRUE(m_window->tap(windowCentre(*tileShowing("c_more_apps"))));
    EXPECT_EQ(m_root->moreHits, 1);
    EXPECT_EQ(m_root->actions.size(), 1u);
}

TEST_F(GridTest, TouchHighlightsATileUntilTheTouchEndsOrTurnsIntoADrag) {
    useCatalogue(30);
    launchGrid();
    auto tile = m_grid->cells()[4];
    const ui::Point centre = windowCentre(*tile);

    // Down: grey. Released away from the tile: clear, and nothing runs.
    ASSERT_TRUE(m_window->sendTouch(ui::TouchPhase::Began, centre));
    EXPECT_EQ(tile->backgroundColor(), MasterViewIPadCell::highlightColor());
    const ui::Color grey = MasterViewIPadCell::highlightColor();
    EXPECT_TRUE(grey.red() == grey.green() && grey.green() == grey.blue() && grey.red() > 0 && grey.red() < 1);
    EXPECT_GT(grey.alpha(), 0);
    m_window->sendTouch(ui::TouchPhase::Ended, ui::Point{centre.x + 300, centre.y});
    EXPECT_EQ(tile->backgroundColor(), ui::Color::clearColor());
    EXPECT_TRUE(m_root->actions.empty());
    EXPECT_FALSE(m_root->selectedCategory());

    // A drag that starts on a tile scrolls the grid and leaves no grey tile behind.
    ASSERT_TRUE(m_window->drag(centre, ui::Point{centre.x, centre.y - 400}, 10));
    foundation::RunLoop::main().advance(3);
    EXPECT_GT(m_grid->scrollView()->contentOffset().y, 300);
    for (auto& t : allTiles()) EXPECT_EQ(t->backgroundColor(), ui::Color::clearColor());
    EXPECT_TRUE(m_root->actions.empty());

    // However the highlight got there, the end of a drag clears it.
    tile = m_grid->cells()[size_t(m_grid->lastTopRow()) * 3];
    tile->touchDown(nullptr);
    m_grid->scrollViewDidEndDragging(*m_grid->scrollView(), false);
    EXPECT_EQ(tile->backgroundColor(), ui::Color::clearColor());
}

}  // namespace
