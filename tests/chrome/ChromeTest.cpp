// Device-sensitive image names, tiling, the colour table, bar-button tinting and blinking, and the
// self-localising label.
#include <gtest/gtest.h>

#include <cairo.h>

#include "chrome/ButtonItem.h"
#include "chrome/ColorProvider.h"
#include "chrome/CustomLabel.h"
#include "chrome/ImageLookup.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Nib.h"
#include "tests/support/ChromeSupport.h"

namespace {

using ShellTest = chrometest::ChromeTest;

// Checks the chrome code for image names, tiled images, the colour table and nib labels. Plain
// tests call the image functions directly, while the fixture tests build files in a scratch
// folder, choose a device or system version with setDevice and then look at the result. Device,
// image cache, main bundle path and run loop are shared by the tests in the process, so a test
// sets the ones it depends on before it looks anything up. Blinking runs on the main run loop,
// which the tests advance by hand instead of waiting.
struct NameCase {
    const char* name;
    double height;
    double scale;
    const char* expected;
};

TEST(ImageNameTest, DeviceSensitiveNames) {
    // The device suffix goes before "@2x", and a name that already has "@2x" keeps a single one,
    // even at scale 1. A height of 568 at scale 1 adds nothing.
    const NameCase cases[] = {
        {"Back.png", 568, 2, "Back-568h@2x.png"},
        {"Back@2x.png", 568, 2, "Back-568h@2x.png"},
        {"ICON_x.png", 1024, 1, "ICON_x-iPad.png"},
        {"Back.png", 480, 2, "Back@2x.png"},
        {"Icon.png", 480, 1, "Icon.png"},
        {"Icon", 1024, 2, "Icon-iPad@2x"},
        {"Icon@2x.png", 480, 1, "Icon@2x.png"},
        {"Icon@2x.png", 480, 2, "Icon@2x.png"},
        {"Icon@2x.png", 1024, 1, "Icon-iPad@2x.png"},
        {"Icon", 568, 1, "Icon"},
        // Only the first "." counts.
        {"wave.strip.png", 480, 2, "wave@2x.strip.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(retina4ImageName(c.name, c.height, c.scale), c.expected)
            << c.name << " at height " << c.height << " scale " << c.scale;
}

// A bundle of its own with a few picture variants.
class ImageLookupTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        m_bundle = dir() / "bundle";
        std::filesystem::create_directories(m_bundle);
        // The four heights 10, 20, 24 and 6 all differ, so the height of a loaded image tells
        // which file it came from.
        writePNG("Back.png", 10, 10);
        writePNG("Back@2x.png", 20, 20);
        writePNG("Back-568h@2x.png", 20, 24);
        writePNG("Only.png", 6, 6);
        foundation::Bundle::setMainBundlePath(m_bundle);
        // Cleared after the bundle path is switched, so that names already loaded by earlier tests
        // are looked up afresh in this bundle.
        ui::Image::clearCache();
    }
    // Pictures loaded from this temporary bundle must not answer for the same names in later
    // tests.
    void TearDown() override {
        ui::Image::clearCache();
        ShellTest::TearDown();
    }
    // ASSERT_TRUE needs a function returning void and leaves only this helper: a failed write is
    // reported, but SetUp carries on with the next picture.
    void writePNG(const std::string& name, int w, int h) {
        auto image = ui::Image::blank(w, h);
        ASSERT_TRUE(image->writePNG((m_bundle / name).string()).ok());
    }
    std::filesystem::path m_bundle;
};

TEST_F(ImageLookupTest, PrefersDeviceFilesAndFallsBackToThePlainName) {
    struct Case {
        const char* device;
        const char* name;
        int pixelHeight;  // 0: no image
        double scale;
    };
    const Case cases[] = {
        {"iphone-4in", "Back.png", 24, 2},             // tall variant, loaded from its file
        {"iphone-3.5-retina", "Back.png", 20, 2},      // "@2x"
        {"iphone-3.5", "Back.png", 10, 1},             // unchanged
        {"ipad", "Back.png", 10, 1},                   // no "-iPad" file: the plain name
        {"iphone-4in", "Only.png", 6, 1},              // no variants at all
        {"iphone-4in", "Missing.png", 0, 0},
    };
    for (const auto& c : cases) {
        setDevice(c.device);
        // "Back.png" is asked for under four devices in turn; an image kept from the case before
        // would hide which file this device picks.
        ui::Image::clearCache();
        auto image = ui::Image::imageNamed(c.name);  // every lookup by name goes through the rules
        if (c.pixelHeight == 0) {
            EXPECT_EQ(image, nullptr) << c.device << " " << c.name;
            // Without an image there is nothing to measure, so the scale in such a row is not
            // compared.
            continue;
        }
        ASSERT_TRUE(image) << c.device << " " << c.name;
        EXPECT_EQ(image->pixelHeight(), c.pixelHeight) << c.device << " " << c.name;
        EXPECT_EQ(image->scale(), c.scale) << c.device << " " << c.name;
    }
}

// A source whose first column is red and the rest blue, so each copy's left edge shows.
std::shared_ptr<ui::Image> stripe(int width, int height) {
    // At scale 1 a unit is a pixel, so the red column painted over the blue is exactly one pixel
    // wide.
    ui::GraphicsContext context(ui::Size{double(width), double(height)}, 1.0);
    context.setFillColor(ui::Color::blueColor());
    context.fillRect(ui::Rect(0, 0, width, height));
    context.setFillColor(ui::Color::redColor());
    context.fillRect(ui::Rect(0, 0, 1, height));
    return context.imageFromContext();
}

TEST(ImageTilingTest, CopiesSideBySideAndCutsTheLast) {
    // The width is cut to whole units, 100.7 to 100. With a source 30 wide the copies start at 0,
    // 30, 60 and 90, and the last one keeps only 10 columns.
    auto tiled = cloneImageFromOriginal(stripe(30, 8), 100.7);
    ASSERT_TRUE(tiled);
    EXPECT_EQ(tiled->pixelWidth(), 100);
    EXPECT_EQ(tiled->pixelHeight(), 8);
    EXPECT_EQ(tiled->scale(), 1.0);
    for (int x = 0; x < 100; ++x) {
        bool copyStart = x % 30 == 0;
        ui::Color c = tiled->colorAt(x, 4);
        EXPECT_NEAR(c.red(), copyStart ? 1.0 : 0.0, 0.02) << "x = " << x;
        EXPECT_NEAR(c.blue(), copyStart ? 0.0 : 1.0, 0.02) << "x = " << x;
    }
}

TEST(ImageTilingTest, StripLongerThanAnyBitmapIsTiledNotAllocated) {
    // An hour-long song's strip at the largest zoom is far past the bitmap side limit.
    auto tiled = cloneImageFromOriginal(stripe(30, 8), 250000.0);
    ASSERT_TRUE(tiled);
    // The result is not held as one bitmap, yet it must still report its full width and give the
    // colour at a position.
    EXPECT_FALSE(tiled->isBitmap());
    EXPECT_EQ(tiled->pixelWidth(), 250000);
    EXPECT_NEAR(tiled->colorAt(249990, 4).red(), 1.0, 0.02);  // 249990 = 8333 copies of 30
    // The second column of the last, cut copy: blue here and red one pixel earlier show that the
    // copies have not drifted over 8333 repeats.
    EXPECT_NEAR(tiled->colorAt(249991, 4).blue(), 1.0, 0.02);
}

TEST(ImageTilingTest, RefusesWhatCannotBeTiled) {
    EXPECT_EQ(cloneImageFromOriginal(nullptr, 100), nullptr);
    EXPECT_EQ(cloneImageFromOriginal(stripe(30, 8), 0), nullptr);
    EXPECT_EQ(cloneImageFromOriginal(stripe(30, 8), -5), nullptr);
    // Half a unit wide (one pixel at double scale).
    auto narrow = ui::Image::blank(1, 8, 2.0);
    EXPECT_EQ(cloneImageFromOriginal(narrow, 100), nullptr);
}

class ColorTableTest : public ShellTest {};

TEST_F(ColorTableTest, EntriesBecomeOpaqueColours) {
    auto file = dir() / "Colors.plist";
    // Components run from 0 to 255 and may be numbers or numeric strings; both kinds are covered.
    foundation::Dictionary table{
        {"Orange", foundation::Dictionary{{"R", 255}, {"G", 128}, {"B", 0}}},
        {"Strings", foundation::Dictionary{{"R", "51"}, {"G", "102"}, {"B", "204"}}},
    };
    ASSERT_TRUE(foundation::writePropertyListAtomically(foundation::Value(table), file).ok());
    ColorProvider provider(file);
    auto orange = provider.opaqueColorForKey("Orange");
    ASSERT_TRUE(orange);
    EXPECT_DOUBLE_EQ(orange->red(), 1.0);
    // 128 / 255 = 0.50196, and in the string entry 204 / 255 = 0.8.
    EXPECT_NEAR(orange->green(), 0.50196, 1e-5);
    EXPECT_DOUBLE_EQ(orange->blue(), 0.0);
    EXPECT_DOUBLE_EQ(orange->alpha(), 1.0);
    auto strings = provider.opaqueColorForKey("Strings");
    ASSERT_TRUE(strings);
    EXPECT_NEAR(strings->blue(), 0.8, 1e-9);
    // The raw entry keeps the table's own number, 255, not the scaled 1.0.
    EXPECT_EQ(provider.rawColorForKey("Orange")["R"], foundation::Value(255));
    EXPECT_FALSE(provider.opaqueColorForKey("Missing"));
    EXPECT_TRUE(provider.rawColorForKey("Missing").isNull());
    // A missing file gives a provider without colours, so a lookup comes back empty as for an
    // unknown key.
    EXPECT_FALSE(ColorProvider(dir() / "absent.plist").opaqueColorForKey("Orange"));
}

TEST_F(ColorTableTest, BundleTableHasEveryKeyTheScreensUse) {
    for (const char* key : {"Main_Help", "Main_++", "Create_Back", "Create_More", "Record_Back", "Record_More"})
        EXPECT_TRUE(ColorProvider::colorForKey(key)) << key;
}

TEST_F(ColorTableTest, TintingDependsOnTheSystemVersion) {
    // One item serves both versions, and version 6 has to come first: the check that no font is
    // set would fail once version 7 had set one.
    auto item = std::make_shared<ui::BarButtonItem>("More", ui::BarButtonItemStyle::Plain,
                                                    std::weak_ptr<foundation::Object>(), "hitMore:");
    setDevice("iphone-4in", 6);
    ColorProvider::tintBarButton(item, "Main_++");
    EXPECT_EQ(item->tintColor(), ColorProvider::colorForKey("Main_++"));
    EXPECT_FALSE(item->titleTextAttributes().font);
    // The item still carries the "Main_++" colour here, so an empty tint proves that an unknown
    // key clears the old one.
    ColorProvider::tintBarButton(item, "No such key");
    EXPECT_FALSE(item->tintColor());  // the default tint

    setDevice("iphone-4in", 7);
    ColorProvider::tintBarButton(item, "Main_++");
    // From version 7 the key's own colour gives way to the bar grey, and the title gets a bold
    // 18-point font.
    EXPECT_EQ(item->tintColor(), ColorProvider::barGreyColor());
    ASSERT_TRUE(item->titleTextAttributes().font);
    EXPECT_TRUE(item->titleTextAttributes().font->isBold());
    EXPECT_EQ(item->titleTextAttributes().font->pointSize(), 18);
    ColorProvider::tintBarButton(nullptr, "Main_++");  // nothing to tint
}

TEST_F(ColorTableTest, MoreButtonBlinksOnTheClockFromVersionSeven) {
    // Returns the tint before blinking and the tints after 1.5, 3, 4.5 and 6 seconds. Each run
    // makes its own item, which is released on return, so the version 6 button does not blink on
    // into the version 7 run.
    auto blink = [&](int version) {
        setDevice("iphone-4in", version);
        auto item = std::make_shared<ButtonItem>("More", ui::BarButtonItemStyle::Plain,
                                                 std::weak_ptr<foundation::Object>(), "hitMore:");
        ColorProvider::tintBarButton(item, "Main_++");
        auto start = item->tintColor();
        item->changeColor(1.5);
        std::vector<std::optional<ui::Color>> seen;
        for (int i = 0; i < 4; ++i) {
            foundation::RunLoop::main().advance(1.5);
            seen.push_back(item->tintColor());
        }
        return std::make_pair(start, seen);
    };
    auto [start6, seen6] = blink(6);
    for (const auto& c : seen6) EXPECT_EQ(c, start6);  // no blinking before version 7

    auto [start7, seen7] = blink(7);
    EXPECT_EQ(start7, ColorProvider::barGreyColor());
    const ui::Color white = ui::Color::whiteColor(), grey = ColorProvider::barGreyColor();
    // Each sample falls at the end of a period, before the next fade has moved the tint. The
    // comparison is exact, so a fade must finish on precisely white or grey.
    std::vector<std::optional<ui::Color>> expected{white, grey, white, grey};
    EXPECT_EQ(seen7, expected);

    // Halfway through the short fade the tint is on its way, eased out: past the middle; then it
    // holds white for the rest of the period.
    setDevice("iphone-4in", 7);
    auto item = std::make_shared<ButtonItem>();
    // This item never goes through tintBarButton, so its starting grey is set by hand.
    item->setTintColor(grey);
    item->changeColor(1.5);
    foundation::RunLoop::main().advance(0.15);
    ASSERT_TRUE(item->tintColor());
    // More than 60 percent of the way from grey to white, where a linear fade would be at 50. For
    // a grey of 0.5 the bound would be 0.5 + 0.6 * 0.5 = 0.8.
    EXPECT_GT(item->tintColor()->red(), grey.red() + 0.6 * (1 - grey.red()));
    EXPECT_LT(item->tintColor()->red(), 1.0);
    // Now 0.45 seconds in: past the fade but well inside the 1.5-second period.
    foundation::RunLoop::main().advance(0.3);
    EXPECT_EQ(item->tintColor(), white);
    // A button that goes away stops blinking without harm.
    item.reset();
    // Two full periods pass with the item gone, so a blink still scheduled would come due here.
    foundation::RunLoop::main().advance(3.0);
}

TEST_F(ColorTableTest, CustomLabelLocalisesItsNibText) {
    auto nib = ui::Nib::nibWithContents(foundation::Dictionary{
        {"objects", foundation::Array{foundation::Dictionary{{"class", "CustomLabel"}, {"text", "c_more_apps"}},
                                      foundation::Dictionary{{"class", "CustomLabel"}, {"text", "No such key"}}}}});
    ASSERT_TRUE(nib.ok());
    auto objects = (*nib)->instantiateWithOwner(nullptr);
    // Stops the test on a wrong count, because both positions are indexed below.
    ASSERT_EQ(objects.size(), 2u);
    auto label = std::dynamic_pointer_cast<CustomLabel>(objects[0]);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "More Apps");
    // Text with no translation stays as the nib gave it rather than becoming empty.
    EXPECT_EQ(std::dynamic_pointer_cast<CustomLabel>(objects[1])->text(), "No such key");

    // Made in code it keeps its text as given.
    auto plain = std::make_shared<CustomLabel>(ui::Rect(0, 0, 100, 20));
    plain->setText("MASTER TITLE");
    EXPECT_EQ(plain->text(), "MASTER TITLE");
}

}  // namespace
