// The strip drawn from peaks, rendered through the window's renderer and read back: known columns
// show bars as tall as their peaks, unknown ones the stock picture, bars cover whole device
// pixels at every zoom and scale, and a chunk invalidates only the part of the strip it covers.
#include <cmath>

#include "EditorViewsTestSupport.h"
#include "editor/views/KTWaveformStrip.h"
#include "platform/ui/Renderer.h"

using namespace editorviews;

namespace {

class WaveformStripTest : public EditorViewsTest {
protected:
    static constexpr double kMsPerPoint = 41;  // the phone's strip at the largest zoom
    static constexpr double kSongMs = 60000;

    void SetUp() override {
        EditorViewsTest::SetUp();
        tile = ui::Image::imageNamed("Nav_Wave_Ringtone.png");
        ASSERT_TRUE(tile);
        strip = std::make_unique<KTWaveformStrip>(tile, kMsPerPoint);
        columns = std::int64_t(std::ceil(kSongMs / KTWaveformStrip::kMsPerColumn));
        strip->setLength(columns);
        window = ui::Window::create({0, 0, 320, 157});
        stripView = ui::ImageView::create();
        window->addSubview(stripView);
        showAtZoom(1);
    }

    // The strip's picture in its view as the create screen lays it out: squeezed fivefold at zoom
    // 1, stretched by the zoom, scrolled by `offset` points.
    void showAtZoom(double zoom, double offset = 0) {
        auto image = strip->makeImage(kSongMs / kMsPerPoint);
        ASSERT_TRUE(image);
        stripView->setImage(image);
        stripView->setTransform(ui::AffineTransform::identity());
        stripView->setFrame({-offset, 0, image->size().width / 5, image->size().height});
        stripView->setTransform(ui::AffineTransform::makeScale(zoom, 1));
        strip->setImageView(stripView);
        ui::Rect f = stripView->frame();
        f.origin.x = -offset;
        stripView->setFrame(f);
    }

    void deliver(std::int64_t first, std::int64_t end, WavePeak peak) {
        strip->addChunk({first, std::vector<WavePeak>(std::size_t(end - first), peak)});
    }

    // Covered pixels in one device column.
    static int coveredRows(const ui::Image& image, int x) {
        int n = 0;
        for (int y = 0; y < image.pixelHeight(); ++y) n += (image.pixelAt(x, y) >> 24) > 0;
        return n;
    }

    std::shared_ptr<ui::Image> tile;
    std::unique_ptr<KTWaveformStrip> strip;
    std::int64_t columns = 0;
    std::shared_ptr<ui::ImageView> stripView;
};

}  // namespace

TEST(WaveformStripLevel, TheLevelWhoseColumnIsClosestToOnePixel) {
    struct Case {
        double columnsPerPixel;
        int level;
    } cases[] = {{0.2, 0}, {1.0, 0}, {1.4, 0}, {1.5, 1}, {2.9, 2}, {17.6, 4}, {24, 5}, {1e15, WavePeakPyramid::kMaxLevel}};
    for (const auto& c : cases) EXPECT_EQ(KTWaveformStrip::levelForPixel(c.columnsPerPixel), c.level) << c.columnsPerPixel;
}

TEST_F(WaveformStripTest, KnownColumnsShowTheirPeaksTheOthersTheStockPicture) {
    // Loud first quarter, quiet second quarter; the rest unknown.
    const std::int64_t quarter = columns / 4;
    deliver(0, quarter, {-120, 120});
    deliver(quarter, 2 * quarter, {-12, 12});
    auto image = ui::Renderer::renderView(*window, 2);
    ASSERT_TRUE(image);
    const double stripPx = stripView->frame().width() * 2;  // device pixels of the whole song
    const int loud = coveredRows(*image, int(stripPx * 0.12));
    const int quiet = coveredRows(*image, int(stripPx * 0.37));
    EXPECT_NEAR(loud, 314 * 0.9 * 120 / 127, 4);
    EXPECT_NEAR(quiet, 314 * 0.9 * 12 / 127, 4);

    // The unknown half looks as the stock strip does.
    auto waveform = stripView->image();
    stripView->setImage(ui::Image::tiled(tile, std::trunc(kSongMs / kMsPerPoint)));
    auto plain = ui::Renderer::renderView(*window, 2);
    stripView->setImage(waveform);
    for (double at : {0.6, 0.77, 0.93}) {
        const int x = int(stripPx * at);
        for (int y = 0; y < image->pixelHeight(); y += 7) EXPECT_EQ(image->pixelAt(x, y), plain->pixelAt(x, y)) << x << "," << y;
    }
    EXPECT_EQ(strip->imageName(), "waveform " + std::to_string(2 * quarter) + "/" + std::to_string(columns));
}

TEST_F(WaveformStripTest, BarsCoverWholeDevicePixelsAtEveryZoomAndScale) {
    // A ramp, so neighbouring bars differ in height.
    std::vector<WavePeak> ramp;
    for (std::int64_t c = 0; c < columns; ++c) {
        const auto v = std::int8_t(c % 120);
        ramp.push_back({std::int8_t(-v), v});
    }
    strip->addChunk({0, ramp});
    for (double zoom : {1.0, 2.3, 5.0})
        for (double scale : {1.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << "zoom " << zoom << " scale " << scale);
            showAtZoom(zoom, 137.3);
            auto image = ui::Renderer::renderView(*window, scale);
            ASSERT_TRUE(image);
            // The song's end lies inside a pixel; the picture is cut there.
            const int end = int(std::floor(stripView->frame().maxX() * scale));
            int partial = 0, covered = 0;
            for (int y = 0; y < image->pixelHeight(); ++y)
                for (int x = 0; x < std::min(end, image->pixelWidth()); ++x) {
                    const unsigned alpha = image->pixelAt(x, y) >> 24;
                    covered += alpha > 0;
                    partial += alpha > 0 && alpha < 0.9 * 255;
                }
            EXPECT_GT(covered, image->pixelWidth() * image->pixelHeight() / 10);
            EXPECT_EQ(partial, 0);
        }
}

TEST_F(WaveformStripTest, AChunkInvalidatesOnlyThePartOfTheStripItCovers) {
    window->takeInvalidRects();
    deliver(1000, 1100, {-50, 50});
    const auto rects = window->takeInvalidRects();
    ASSERT_EQ(rects.size(), 1u);
    // 100 columns of 11.6 ms at 41 ms a point, squeezed fivefold: about 5.7 points from 56.6.
    const double x0 = 1000 * KTWaveformStrip::kMsPerColumn / kMsPerPoint / 5;
    EXPECT_LE(rects[0].x(), x0);
    EXPECT_GE(rects[0].x(), x0 - 3);
    EXPECT_LT(rects[0].width(), 11);
    EXPECT_GE(rects[0].maxX(), x0 + 5.6);
}
