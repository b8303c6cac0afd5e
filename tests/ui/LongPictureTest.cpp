#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "ViewSupport.h"
#include "platform/foundation/Log.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "tests/support/LogCapture.h"

using namespace ui;

namespace {

// A 10 x 8 pixel tile: a red column at x 0, the rest grey; repeated, every tenth pixel is red.
std::shared_ptr<Image> stripTile() {
    GraphicsContext c({10, 8}, 1);
    c.setFillColor(Color(0.5, 0.5, 0.5, 1));
    c.fillRect({0, 0, 10, 8});
    c.setFillColor(Color::redColor());
    c.fillRect({0, 0, 1, 8});
    return c.imageFromContext();
}

bool isRed(std::uint32_t p) { return p == 0xffff0000u; }
// Mostly red: scaled drawing blends the red column with its grey neighbours.
bool isReddish(std::uint32_t p) { return ((p >> 16) & 255) > 170 && ((p >> 8) & 255) < 110; }

// Peak resident memory of this process in kilobytes, after forgetting earlier peaks (earlier
// tests in the same process are not this test's business).
long peakKilobytes() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A PNG header (signature and IHDR) claiming the given size; nothing after it.
foundation::Data pngHeader(std::uint32_t w, std::uint32_t h) {
    foundation::Data d = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t v : {w, h})
        for (int shift : {24, 16, 8, 0}) d.push_back(std::uint8_t(v >> shift));
    for (std::uint8_t b : {8, 6, 0, 0, 0, 0, 0, 0, 0}) d.push_back(b);
    return d;
}

}  // namespace

TEST(ViewsLongPicture, BitmapsBeyondTheLimitsAreRefusedWithAMessage) {
    testsupport::LogCapture log;
    EXPECT_EQ(Image::blank(40000, 10), nullptr);
    EXPECT_EQ(Image::blank(30000, 30000), nullptr);  // within the side limit, far too many pixels
    EXPECT_TRUE(log.contains("refusing a bitmap of 40000 x 10"));
    GraphicsContext huge({212000, 157}, 2);
    EXPECT_FALSE(huge.isValid());
    huge.setFillColor(Color::redColor());
    huge.fillRect({0, 0, 212000, 157});  // drawing into it is harmless
    EXPECT_EQ(huge.imageFromContext(), nullptr);
    EXPECT_EQ(huge.targetImage(), nullptr);
    EXPECT_TRUE(log.contains("cannot make a bitmap"));
    // A view too large for one picture renders to nothing instead of crashing.
    auto wide = View::create({0, 0, 50000, 10});
    EXPECT_EQ(Renderer::renderView(*wide, 1), nullptr);
    EXPECT_FALSE(Renderer::renderToPNG(*wide, 1, "/nonexistent/never.png"));
}

TEST(ViewsLongPicture, PicturesFromDataAreRefusedAboveSixteenMegapixelsBeforeDecoding) {
    testsupport::LogCapture log;
    struct Case {
        std::uint32_t w, h;
    } refused[] = {{5000, 5000}, {40000, 2}, {2, 40000}, {0x7fffffff, 0x7fffffff}};
    for (auto c : refused) {
        EXPECT_EQ(Image::imageWithData(pngHeader(c.w, c.h)), nullptr) << c.w << "x" << c.h;
        EXPECT_TRUE(log.contains("refusing to decode a picture from data of " + std::to_string(c.w) + " x " +
                                 std::to_string(c.h)));
    }
    // A real picture below the limit still decodes.
    auto png = stripTile()->pngData();
    ASSERT_TRUE(png);
    auto decoded = Image::imageWithData(*png);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->pixelWidth(), 10);
}

TEST(ViewsLongPicture, ATiledPictureBehavesAsOneLongImage) {
    auto tile = stripTile();
    auto strip = Image::tiled(tile, 212000);
    ASSERT_NE(strip, nullptr);
    EXPECT_FALSE(strip->isBitmap());
    EXPECT_EQ(strip->size(), (Size{212000, 8}));
    EXPECT_TRUE(isRed(strip->pixelAt(0, 3)));
    EXPECT_TRUE(isRed(strip->pixelAt(211990, 3)));
    EXPECT_FALSE(isRed(strip->pixelAt(211995, 3)));
    EXPECT_EQ(strip->pixelAt(212001, 3), 0u);  // past the end
    // A part of it as a bitmap, and the whole of it refused as one.
    auto part = strip->bitmapOfPart({100000, 0, 30, 8});
    ASSERT_NE(part, nullptr);
    EXPECT_TRUE(isRed(part->pixelAt(0, 0)));
    EXPECT_TRUE(isRed(part->pixelAt(20, 7)));
    EXPECT_FALSE(strip->pngData());
    EXPECT_EQ(Image::tiled(nullptr, 100), nullptr);
    EXPECT_EQ(Image::tiled(tile, 0), nullptr);

    // Drawn on demand: the callback is asked only for what shows.
    std::vector<Rect> asked;
    auto drawn = Image::drawnOnDemand({300000, 10}, 1, [&](GraphicsContext& c, const Rect& r) {
        asked.push_back(r);
        c.setFillColor(Color::redColor());
        c.fillRect(r);
    });
    GraphicsContext c({100, 10}, 1);
    c.drawImage(*drawn, Rect{-150000, 0, 300000, 10});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (Rect{150000, 0, 100, 10}));
    EXPECT_TRUE(isRed(c.targetImage()->pixelAt(50, 5)));
}

TEST(ViewsLongPicture, AnHourLongStripAtTheLargestPadZoomScrollsAndZoomsInFlatMemory) {
    resetPeak();
    testsupport::ManualMainLoop loop{100};
    // The pad's strip: one pixel per 17 ms at the largest zoom (5), so an hour is 3 600 000 / 17
    // pixels, shown at a fifth of that width at zoom 1.
    const double stripPixels = 3600000.0 / 17;
    const double indent = 36;
    auto window = Window::create({0, 0, 768, 1024});
    window->setBackgroundColor(Color::whiteColor());
    auto scroll = ScrollView::create({0, 300, 768, 157});
    auto strip = ImageView::create();
    strip->setImage(Image::tiled(stripTile(), stripPixels));
    strip->setFrame({0, 0, stripPixels / 5, 157});
    scroll->addSubview(strip);
    scroll->setContentSize(strip->frame().size);
    scroll->setContentInset({0, indent, 0, indent});
    scroll->setMinimumZoomScale(1);
    scroll->setMaximumZoomScale(5);
    struct Zoomer : ScrollViewDelegate {
        ViewPtr view;
        ViewPtr viewForZoomingInScrollView(ScrollView&) override { return view; }
    };
    auto zoomer = std::make_shared<Zoomer>();
    zoomer->view = strip;
    scroll->setDelegate(zoomer);
    window->addSubview(scroll);

    Renderer renderer;
    ASSERT_NE(renderer.render(*window, 2), nullptr);
    // Pinched with two fingers up to the largest zoom, then scrolled to the end and back.
    ASSERT_TRUE(window->pinch({384, 380}, 6, 100));
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 5);
    EXPECT_NEAR(scroll->contentSize().width, stripPixels, 1);
    for (double x : {0.0, 100000.0, scroll->maximumContentOffset().x, 5.0}) {
        scroll->setContentOffset({x, 0});
        auto frame = renderer.render(*window, 2);
        ASSERT_NE(frame, nullptr);
        // At zoom 5 every tenth strip pixel is red again, so a red column shows in every 20 pixels at 2x.
        int red = 0;
        for (int px = 0; px < 40; ++px) red += isReddish(frame->pixelAt(800 + px, 2 * 380));
        EXPECT_GE(red, 2) << "offset " << x;
    }
    scroll->setZoomScale(1);
    scroll->setContentOffset({-indent, 0});
    ASSERT_NE(renderer.render(*window, 2), nullptr);
    auto shot = Renderer::renderView(*window, 2);
    ASSERT_NE(shot, nullptr);
    // The inset shows the window behind; the strip starts after it.
    EXPECT_EQ(shot->pixelAt(2 * int(indent) - 4, 2 * 380), 0xffffffffu);
    EXPECT_NE(shot->pixelAt(2 * int(indent) + 4, 2 * 380), 0xffffffffu);
    EXPECT_EQ(shot->pixelAt(2 * int(indent) + 4, 2 * 380) >> 24, 0xffu);

    long peak = peakKilobytes();
    ASSERT_GT(peak, 0);
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's shadow memory and quarantine are not ours
    EXPECT_LT(peak, 100 * 1024) << "peak resident memory in kB";
#endif
}
