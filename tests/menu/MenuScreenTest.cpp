// The iPhone menu: rows and cells, selection, the Help and More buttons and room for the banner.
#include <gtest/gtest.h>

#include <set>

#include "chrome/ButtonItem.h"
#include "chrome/Category.h"
#include "chrome/ColorProvider.h"
#include "menu/MasterViewController.h"
#include "menu/MasterViewTableViewCell.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/outside/BannerAd.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "tests/support/ShellSupport.h"

namespace {

// Drives the phone menu through its own methods and checks what its rows, bar buttons and table
// frame show afterwards. The helpers share m_menu, which launchMenu fills, so a test has to launch
// before it calls cellAt, rowOf or select. Selections end at the root controller, whose recorded
// actions, moreHits and selected entry the tests read back. A derived fixture swaps in a 60-entry
// catalogue before launch to check cell reuse while scrolling.
class MenuScreenTest : public shelltest::ShellTest {
protected:
    // The menu as launch shows it: the bottom screen of the navigation controller, in the window.
    std::shared_ptr<MasterViewController> launchMenu() {
        makeRoot();
        m_menu = MasterViewControllerBase::initWithDeviceSensitiveNib<MasterViewController>();
        show(m_menu);
        // Lay out now, the screen before its table, so that a test can ask for cells without
        // running the loop first.
        m_menu->view()->layoutIfNeeded();
        m_menu->tableView()->layoutIfNeeded();
        return m_menu;
    }
    // Null when the table returns no cell for the row or one of another class.
    std::shared_ptr<MasterViewTableViewCell> cellAt(int row) {
        return std::dynamic_pointer_cast<MasterViewTableViewCell>(
            m_menu->tableView()->cellForRowAtIndexPath(ui::IndexPath::indexPathForRow(row, 0)));
    }
    // Gives the first match, or -1 when the key is not listed. Entries are looked up by key so
    // that tests do not depend on the catalogue's order.
    int rowOf(const std::string& key) {
        const auto& list = m_menu->categories();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i]->localizationKey() == key) return int(i);
        return -1;
    }
    // Calls the table's selection callback directly, without a touch. The ASSERT leaves only this
    // helper when the key is missing; the calling test carries on.
    void select(const std::string& key) {
        int row = rowOf(key);
        ASSERT_GE(row, 0) << key;
        m_menu->didSelectRowAtIndexPath(*m_menu->tableView(), ui::IndexPath::indexPathForRow(row, 0));
    }
    std::shared_ptr<MasterViewController> m_menu;
};

TEST_F(MenuScreenTest, RowsShowTheCatalogueEntries) {
    launchMenu();
    EXPECT_EQ(m_menu->title(), "Tonesmith");
    auto& table = *m_menu->tableView();
    ASSERT_EQ(table.numberOfRowsInSection(0), int(m_menu->categories().size()));
    // Must be fatal: the loop below indexes six entries.
    ASSERT_EQ(m_menu->categories().size(), 6u);
    for (int row = 0; row < 6; ++row) {
        auto cell = cellAt(row);
        ASSERT_TRUE(cell) << row;
        const auto& entry = m_menu->categories()[size_t(row)];
        EXPECT_EQ(cell->category(), entry);
        EXPECT_EQ(cell->reuseIdentifier(), "Cell");
        ASSERT_TRUE(cell->categoryLabel());
        EXPECT_EQ(cell->categoryLabel()->text(), entry->title());
        // Every entry has its icon ("Icon" with or without ".png", or "ICON_" + prefix).
        ASSERT_TRUE(cell->categoryImageView());
        EXPECT_FALSE(cell->categoryImageView()->isHidden()) << entry->localizationKey();
        ASSERT_TRUE(cell->categoryImageView()->image());
        EXPECT_EQ(cell->categoryImageView()->image()->scale(), 2.0);
        ASSERT_TRUE(cell->disclosureImageView());
        EXPECT_EQ(cell->disclosureImageView()->isHidden(), !entry->showDisclosure());
        ASSERT_TRUE(cell->imageViewNew());
        EXPECT_EQ(cell->imageViewNew()->isHidden(), !entry->isNew());
        EXPECT_TRUE(cell->line());
    }
    // The loop compares cells with their entries' own flags, so it would also pass if no entry
    // were new. These two lines pin the marks to known entries.
    EXPECT_FALSE(cellAt(rowOf("c_record_ringtone"))->imageViewNew()->isHidden());
    EXPECT_TRUE(cellAt(rowOf("c_more_apps"))->disclosureImageView()->isHidden());
}

TEST_F(MenuScreenTest, SelectingAnEntryRunsItsActionOnTheRootController) {
    launchMenu();
    select("c_record_ringtone");
    ASSERT_TRUE(m_root->selectedCategory());
    EXPECT_EQ(m_root->selectedCategory()->localizationKey(), "c_record_ringtone");
    EXPECT_EQ(m_root->actions, std::vector<std::string>{"showRecordRingtone:"});
    // Seen for good, though the row keeps its mark until the list is rebuilt.
    EXPECT_TRUE(foundation::UserDefaults::standardUserDefaults().boolForKey(
        "_NSUserDefaults_NewCategorySeenPrefix_Record Ringtone"));
    auto cell = cellAt(rowOf("c_record_ringtone"));
    EXPECT_FALSE(cell->imageViewNew()->isHidden());
    // The row must not stay selected once its action has run.
    EXPECT_FALSE(m_menu->tableView()->indexPathForSelectedRow());
    m_menu->rebuildCategories();
    m_menu->tableView()->layoutIfNeeded();
    // Row and cell are looked up afresh, since the rebuild may have replaced both.
    EXPECT_TRUE(cellAt(rowOf("c_record_ringtone"))->imageViewNew()->isHidden());
}

TEST_F(MenuScreenTest, MoreAppsEntryActsLikeTheMoreButton) {
    launchMenu();
    // Drop what launching logged, so the event found below comes from the selection.
    m_events->clear();
    select("c_more_apps");
    EXPECT_EQ(m_root->selectedCategory()->localizationKey(), "c_more_apps");
    auto names = eventNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "More Button Main Category Page - Selected"), names.end());
    EXPECT_EQ(m_root->moreHits, 1);
    EXPECT_TRUE(m_root->actions.empty());

    // Cleared again, or the event from the row would satisfy the second search as well.
    m_events->clear();
    auto more = std::dynamic_pointer_cast<ButtonItem>(m_menu->navigationItem()->rightBarButtonItem());
    ASSERT_TRUE(more);
    more->sendAction();
    names = eventNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "More Button Main Category Page - Selected"), names.end());
    // The count runs on through the test: one hit from the row and one from the button.
    EXPECT_EQ(m_root->moreHits, 2);
}

// The least that didSelectCell accepts: it holds an entry and has no view, so selection can be
// tested without a table.
class CellStub : public MasterViewCellInterface {
public:
    std::shared_ptr<Category> category() const override { return m_category; }
    void setCategory(const std::shared_ptr<Category>& c) override { m_category = c; }
    std::shared_ptr<Category> m_category;
};

TEST_F(MenuScreenTest, EntryWithoutActionIsSelectedAndSeenOnly) {
    auto root = makeRoot();
    auto menu = MasterViewControllerBase::initWithDeviceSensitiveNib<MasterViewController>();
    CellStub cell;
    // With no "Prefix" given, the seen key checked below ends in the title itself, "c_plain".
    cell.setCategory(Category::categoryWithDictionary(foundation::Dictionary{{"Title", "c_plain"}, {"New", true}}));
    menu->didSelectCell(cell);
    EXPECT_EQ(root->selectedCategory(), cell.category());
    ASSERT_EQ(root->plainEntries.size(), 1u);
    EXPECT_TRUE(root->actions.empty());
    // The entry object loses its mark at once, with no rebuild needed.
    EXPECT_FALSE(cell.category()->isNew());
    EXPECT_TRUE(foundation::UserDefaults::standardUserDefaults().boolForKey("_NSUserDefaults_NewCategorySeenPrefix_c_plain"));
}

TEST_F(MenuScreenTest, BarButtonsAndBarStyle) {
    launchMenu();
    auto item = m_menu->navigationItem();
    auto help = item->leftBarButtonItem();
    ASSERT_TRUE(help);
    EXPECT_EQ(help->title(), "Help");
    // The root controller's button, tinted by the menu.
    EXPECT_EQ(help->target(), m_root);
    EXPECT_EQ(help->tintColor(), ColorProvider::barGreyColor());
    auto more = std::dynamic_pointer_cast<ButtonItem>(item->rightBarButtonItem());
    ASSERT_TRUE(more);
    EXPECT_EQ(more->title(), "More");
    EXPECT_EQ(more->action(), "hitMore:");
    EXPECT_EQ(more->tintColor(), ColorProvider::barGreyColor());
    // The button starts grey and turns white with time, so the grey check has to come before the
    // loop is advanced.
    foundation::RunLoop::main().advance(1.5);
    EXPECT_EQ(more->tintColor(), ui::Color::whiteColor());
    auto bar = m_menu->navigationController()->navigationBar();
    EXPECT_EQ(bar->barStyle(), ui::BarStyle::Black);
    EXPECT_FALSE(bar->isTranslucent());
    EXPECT_FALSE(m_menu->navigationController()->isNavigationBarHidden());
}

TEST_F(MenuScreenTest, TableMakesRoomForTheBannerOnlyWhileAnAdShows) {
    launchMenu();
    // 44 is the height of the navigation bar above the table.
    const double full = ui::Screen::mainScreen().bounds().height() - 44;
    // On screen without an ad: the whole height below the bar.
    EXPECT_EQ(m_menu->tableView()->frame(), ui::Rect(0, 0, 320, full));

    auto ads = services::AdManager::sharedAdManager();
    ASSERT_TRUE(ads->banner());
    // Calls the ad callback by hand, so no ad has to be loaded.
    ads->adViewDidReceiveAd(*ads->banner());
    const double bannerHeight = ads->bannerSize().height;
    // With a height of zero the next check would pass even if the table never moved.
    ASSERT_GT(bannerHeight, 0);
    EXPECT_EQ(m_menu->tableView()->frame(), ui::Rect(0, 0, 320, full - bannerHeight));

    ads->removeBanner();
    EXPECT_EQ(m_menu->tableView()->frame(), ui::Rect(0, 0, 320, full));
}

// A catalogue far longer than the screen, in a bundle of its own.
class LongMenuTest : public MenuScreenTest {
protected:
    void SetUp() override {
        MenuScreenTest::SetUp();
        auto bundle = dir() / "bundle";
        // Copies all the resources, because the menu still needs its nib and icons; only the
        // catalogue is then overwritten.
        std::filesystem::copy(shelltest::sourceResources(), bundle, std::filesystem::copy_options::recursive);
        foundation::Array entries;
        for (int i = 0; i < 60; ++i)
            entries.push_back(foundation::Dictionary{{"Title", "Entry " + std::to_string(i)}, {"Prefix", "Studio"}});
        ASSERT_TRUE(foundation::writePropertyListAtomically(
                        foundation::Value(foundation::Dictionary{{"Categories", entries}}), bundle / "Categories.plist")
                        .ok());
        // Has to happen before launchMenu, which builds the list from the main bundle.
        foundation::Bundle::setMainBundlePath(bundle);
    }
};

TEST_F(LongMenuTest, ScrollingReusesCellsThatShowTheirNewRow) {
    launchMenu();
    auto& table = *m_menu->tableView();
    std::set<const void*> distinct;
    // Rows are 64 points high, so 60 of them make 3840, and the last offset keeps the table within
    // that. A step of 97 passes more than one row and stops at varying places within a row: at 97,
    // row 1 is on top with 33 points scrolled off.
    for (double y = 0; y <= 60 * 64 - table.bounds().height(); y += 97) {
        table.setContentOffset(ui::Point{0, y});
        // Cells for the new offset are in place only after layout.
        table.layoutIfNeeded();
        for (const auto& c : table.visibleCells()) {
            auto cell = std::dynamic_pointer_cast<MasterViewTableViewCell>(c);
            ASSERT_TRUE(cell);
            // Counts cell objects by address, so a reused cell is counted once however many rows
            // it shows.
            distinct.insert(cell.get());
            auto path = table.indexPathForCell(cell.get());
            ASSERT_TRUE(path);
            // Titles carry their row number, so a reused cell still showing its former entry fails
            // here.
            EXPECT_EQ(cell->categoryLabel()->text(), "Entry " + std::to_string(path->row));
        }
    }
    // A screenful of cells, not one per entry.
    EXPECT_LE(distinct.size(), 12u);
}

}  // namespace
