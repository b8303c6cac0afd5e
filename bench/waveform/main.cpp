// The strip's side of the waveform for an hour of sound: the time to take in every chunk and the
// model's size; then a phone screen with the strip as the create screen lays it out, at double
// resolution and zoom 1 and 5: a whole frame, a scroll by 10 points, a chunk arriving on screen.
//   bench_waveform [frames]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "editor/views/KTWaveformStrip.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::shared_ptr<ui::Image> stockTile() {
    ui::GraphicsContext c({64, 157}, 2);
    c.setFillColor(ui::Color(0.6, 0.7, 1, 1));
    for (int i = 0; i < 16; ++i) c.fillRect({i * 4.0 + 1, 40, 2, 77});
    return c.imageFromContext();
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const double songMs = 3600.0 * 1000, msPerPoint = 41;
    KTWaveformStrip strip(stockTile(), msPerPoint);
    const std::int64_t columns = std::int64_t(std::ceil(songMs / KTWaveformStrip::kMsPerColumn));

    auto t = Clock::now();
    strip.setLength(columns);
    for (std::int64_t first = 0; first < columns; first += 2048) {
        WavePeakChunk chunk{first, {}};
        for (std::int64_t c = first; c < std::min(columns, first + 2048); ++c) {
            const auto v = std::int8_t(20 + (c * 37) % 100);
            chunk.peaks.push_back({std::int8_t(-v), v});
        }
        strip.addChunk(chunk);
    }
    std::printf("hour of peaks: %lld columns taken in %.1f ms, model %.0f KB\n", (long long)columns, msSince(t),
                strip.peaks().memoryBytes() / 1000.0);

    // The create screen's strip: the picture squeezed fivefold in a scroll view, stretched by the
    // zoom; a kept renderer repaints what changed, as the window host does.
    auto window = ui::Window::create({0, 0, 320, 568});
    auto scroll = ui::ScrollView::create({0, 100, 320, 157});
    auto view = ui::ImageView::create();
    scroll->addSubview(view);
    window->addSubview(scroll);
    auto image = strip.makeImage(songMs / msPerPoint);
    view->setImage(image);
    strip.setImageView(view);
    for (double zoom : {1.0, 5.0}) {
        view->setTransform(ui::AffineTransform::identity());
        view->setFrame({0, 0, image->size().width / 5, 157});
        view->setTransform(ui::AffineTransform::makeScale(zoom, 1));
        ui::Rect f = view->frame();
        f.origin.x = 0;
        view->setFrame(f);
        scroll->setContentSize({f.width(), 157});
        const double middle = f.width() / 2;
        scroll->setContentOffset({middle, 0});
        t = Clock::now();
        for (int i = 0; i < frames; ++i) ui::Renderer::renderView(*window, 2);
        std::printf("zoom %.0f: a whole screen %.2f ms per frame\n", zoom, msSince(t) / frames);
        ui::Renderer kept;
        kept.render(*window, 2);
        t = Clock::now();
        for (int i = 0; i < frames; ++i) {
            scroll->setContentOffset({middle + (i + 1) * 10.0, 0});
            kept.render(*window, 2);
        }
        std::printf("zoom %.0f: scrolled by 10 points %.3f ms per frame\n", zoom, msSince(t) / frames);
        // A chunk of 1024 columns (11.9 s) arriving on screen repaints its part.
        const auto onScreen = std::int64_t((middle + frames * 10.0) * 5 / zoom * msPerPoint / KTWaveformStrip::kMsPerColumn);
        WavePeakChunk chunk{onScreen, std::vector<WavePeak>(1024, WavePeak{-90, 90})};
        t = Clock::now();
        for (int i = 0; i < frames; ++i) {
            strip.addChunk(chunk);
            kept.render(*window, 2);
        }
        std::printf("zoom %.0f: a chunk arriving on screen %.3f ms\n", zoom, msSince(t) / frames);
    }
    return 0;
}
