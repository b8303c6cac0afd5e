// The info page screen over installed content: row kinds, dark and light rows, banner placement,
// taps and Done.
#include <gtest/gtest.h>

#include "infopages/DIPCustomTableViewCell.h"
#include "infopages/DynamicInfoPageViewController.h"
#include "infopages/InfoPageClasses.h"
#include "platform/ui/Application.h"
#include "tests/infopages/InfoPageTestSupport.h"

namespace {

using namespace infopagetest;

// Keeps what the page reports. Along with each tap it notes how many links had been opened by
// then, which lets a test prove that the report comes before the opening.
class RecordingInfoDelegate : public InfoPageDelegate {
public:
    void infoPageDidClickThrough(long position) override {
        clicks.push_back(position);
        openedAtClick.push_back(ui::Application::sharedApplication().openedURLs().size());
    }
    void infoPageDidHitDismiss(const std::shared_ptr<ui::ViewController>& page) override { dismissed = page; }
    std::vector<long> clicks;
    std::vector<size_t> openedAtClick;
    std::shared_ptr<ui::ViewController> dismissed;
};

class InfoPageScreenTest : public InfoPageTest {
protected:
    void SetUp() override {
        InfoPageTest::SetUp();
        registerInfoPageClasses();
    }
    // Puts content where the page looks for it: blank pictures 10 wide with the given heights,
    // then the property list naming them. An entry whose picture is not in the map gets a row with
    // a missing file, which is how the tests make one.
    void install(const Array& entries, const std::map<std::string, int>& pictureHeights) {
        fs::create_directories(updateImages());
        for (const auto& [name, height] : pictureHeights)
            EXPECT_TRUE(ui::Image::blank(10, height)->writePNG((updateImages() / name).string()));
        EXPECT_TRUE(foundation::writePropertyListAtomically(Value(list(5, entries)), updateFolder() / "_DIP_Content.plist"));
    }
    std::shared_ptr<DynamicInfoPageViewController> open() {
        auto page = std::make_shared<DynamicInfoPageViewController>();
        page->setDelegate(m_info);
        // Asking for the view loads it, and with it the table that the tests use. The delegate is
        // set first so that it is in place from the start.
        page->view();
        return page;
    }
    std::shared_ptr<ui::TableViewCell> cell(DynamicInfoPageViewController& page, int row) {
        // Asks the page for the cell directly, as the table would, so no window or layout is
        // needed and the row need not be visible.
        return page.cellForRowAtIndexPath(*page.contentTableView(), ui::IndexPath::indexPathForRow(row, 0));
    }
    std::shared_ptr<RecordingInfoDelegate> m_info = std::make_shared<RecordingInfoDelegate>();
};

TEST_F(InfoPageScreenTest, RowsAlternateDarkAndLightAndTapsReportTheirPositionBeforeTheLinkOpens) {
    // The second entry lacks a picture and has a script link, so one row covers both the missing
    // icon and the link that must not open.
    install({entry("a.png", 0, "A", "https://example.org/a"), entry("b.png", 0, "B", "javascript:alert(1)"),
             entry("c.png", 0, "C", "https://example.org/c")},
            {{"a.png", 57}, {"c.png", 57}});
    auto page = open();
    auto table = page->contentTableView();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->rowHeight(), 71);
    EXPECT_EQ(page->numberOfRowsInSection(*table, 0), 3);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        auto c = std::dynamic_pointer_cast<DIPCustomTableViewCell>(cell(*page, row));
        ASSERT_TRUE(c);
        // Rows start dark and alternate, so of rows 0, 1 and 2 only the middle one is light.
        // Background, mask and reuse identifier have to agree, or a reused cell would show the
        // wrong shade.
        const bool light = row == 1;
        EXPECT_EQ(c->reuseIdentifier(), light ? "cellLight" : "cellDark");
        auto background = std::dynamic_pointer_cast<ui::ImageView>(c->backgroundView());
        ASSERT_TRUE(background);
        EXPECT_EQ(background->image(), light ? page->tableCellBackgroundLight() : page->tableCellBackgroundDark());
        EXPECT_EQ(c->iconMaskView()->image(), light ? page->tableCellImageMaskLight() : page->tableCellImageMaskDark());
        EXPECT_EQ(c->nameLabel()->text(), std::string(1, char('A' + row)));
        EXPECT_EQ(c->descriptionLabel()->numberOfLines(), 2);
        // The middle picture is missing: its row shows no icon.
        EXPECT_EQ(c->iconImageView()->image() == nullptr, row == 1);
        EXPECT_EQ(c->accessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator);
    }
    for (int row = 0; row < 3; ++row) page->didSelectRowAtIndexPath(*table, ui::IndexPath::indexPathForRow(row, 0));
    // Positions count from 1, so row 0 reports 1.
    EXPECT_EQ(m_info->clicks, (std::vector<long>{1, 2, 3}));
    // The first tap is reported with nothing opened yet. The second sees the first link; the third
    // still sees one, since the script link added nothing and its own link opens only after the
    // report.
    EXPECT_EQ(m_info->openedAtClick, (std::vector<size_t>{0, 1, 1}));
    std::vector<std::string> opened;
    for (const auto& url : ui::Application::sharedApplication().openedURLs()) opened.push_back(url.absoluteString());
    // The script link is reported as a tap but never opened.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/a", "https://example.org/c"}));

    // A tapped row flashes and is not left selected.
    auto first = cell(*page, 0);
    // The cell drops the selection within the call itself, so there is no need to run the loop
    // before checking.
    first->setSelected(true, false);
    EXPECT_FALSE(first->isSelected());
}

TEST_F(InfoPageScreenTest, BannerRowShowsOnlyItsPictureCentredOnTheRow) {
    // The banner and an ordinary row share one list, which shows that the kind of cell is chosen
    // for each entry and not for the whole page.
    install({entry("banner_top.png", 0), entry("b.png", 0, "B")}, {{"banner_top.png", 40}, {"b.png", 57}});
    auto page = open();
    auto banner = std::dynamic_pointer_cast<DIPCustomTableViewBannerCell>(cell(*page, 0));
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->reuseIdentifier(), "cellDarkBanner");
    ASSERT_TRUE(banner->bannerImage()->image());
    // 71-point row, 40-point picture: floor(35.5 - 20).
    EXPECT_EQ(banner->bannerImage()->frame(), ui::Rect(0, 15, 10, 40));
    EXPECT_TRUE(std::dynamic_pointer_cast<DIPCustomTableViewCell>(cell(*page, 1)));
}

// Row pictures follow the device: a pad gets its wider rows, and the texts widen with them.
TEST_F(InfoPageScreenTest, RowPicturesAreTheDevicesOwn) {
    install({entry("a.png", 0, "A"), entry("b.png", 0, "B")}, {{"a.png", 57}, {"b.png", 57}});
    struct Case {
        const char* device;
        const char* background;
        const char* mask;
        double width;
    };
    const Case cases[] = {
        {"iphone-3.5", "DIP_tvc_backgroundDark.png", "DIP_iconMaskDark.png", 320},
        {"iphone-3.5-retina", "DIP_tvc_backgroundDark@2x.png", "DIP_iconMaskDark@2x.png", 320},
        {"iphone-4in", "DIP_tvc_backgroundDark-568h@2x.png", "DIP_iconMaskDark-568h@2x.png", 320},
        {"ipad", "DIP_tvc_backgroundDark-iPad.png", "DIP_iconMaskDark-iPad.png", 540},
        {"ipad-retina", "DIP_tvc_backgroundDark-iPad@2x.png", "DIP_iconMaskDark-iPad@2x.png", 540},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        // The device is set before the page is opened, and each case opens a new page, so no
        // picture chosen for the previous device is carried over.
        setDevice(c.device);
        auto page = open();
        auto row = std::dynamic_pointer_cast<DIPCustomTableViewCell>(cell(*page, 0));
        ASSERT_TRUE(row);
        auto background = std::dynamic_pointer_cast<ui::ImageView>(row->backgroundView());
        ASSERT_TRUE(background && background->image());
        EXPECT_EQ(background->image()->name(), c.background);
        // Sizes are in points: the @2x picture has to report the same width as the plain one, 320
        // on the phones and 540 on the pads.
        EXPECT_EQ(background->image()->size().width, c.width);
        EXPECT_EQ(row->frame().size.width, c.width);
        ASSERT_TRUE(row->iconMaskView()->image());
        EXPECT_EQ(row->iconMaskView()->image()->name(), c.mask);
        // The name ends 31 points before the row's right edge, at 289 in a 320-point row and at
        // 509 in a 540-point one.
        EXPECT_EQ(row->nameLabel()->frame().maxX(), c.width - 31);
    }
}

TEST_F(InfoPageScreenTest, DoneOnlyTellsTheDelegateAndNoContentMeansNoRows) {
    // Nothing has been installed in this test, so the page must load without a content file and
    // show an empty table.
    auto page = open();
    EXPECT_EQ(page->numberOfRowsInSection(*page->contentTableView(), 0), 0);
    // Called by name, the way a button's action reaches it. The page hands itself to the delegate,
    // and closing it is left to that side.
    page->performSelector("dismiss");
    EXPECT_EQ(m_info->dismissed, page);
    // This page is made without open(), which would have given it the recording delegate.
    auto alone = std::make_shared<DynamicInfoPageViewController>();
    alone->view();
    alone->dismiss();  // no delegate: nothing happens

    // Built in code: a plain view of the default frame holding the grey table.
    auto coded = DynamicInfoPageViewController::init();
    EXPECT_EQ(coded->view()->frame(), ui::Rect(0, 0, 320, 439));
    ASSERT_TRUE(coded->contentTableView());
    EXPECT_EQ(coded->contentTableView()->backgroundColor(), ui::Color(152.0 / 255, 152.0 / 255, 156.0 / 255, 1));
}

}  // namespace
