#pragma once
// The editor's strip drawn from the song's peaks: the real waveform where the peaks are known,
// the stock wave picture where they are not yet. The strip stays one on-demand picture of the
// song's whole width (never a bitmap that wide); each draw asks the peak level whose columns are
// closest to one device pixel at the zoom and scale it is drawn at, so bars stay crisp.
#include <cstdint>
#include <memory>
#include <string>

#include "editor/sound/WavePeakSource.h"
#include "editor/views/WavePeakPyramid.h"
#include "platform/ui/Geometry.h"

namespace ui {
class GraphicsContext;
class Image;
class ImageView;
}  // namespace ui

class KTWaveformStrip {
public:
    // Milliseconds of sound in one finest peak column.
    static constexpr double kMsPerColumn = kWavePeakFramesPerColumn * 1000.0 / 44100.0;

    // `tile` is the stock picture shown where no peaks are known; the strip's height is the
    // tile's. `msPerPoint` is the sound one point of the picture stands for.
    KTWaveformStrip(std::shared_ptr<ui::Image> tile, double msPerPoint);

    // A picture `width` points wide drawn from this strip's peaks (shared: peaks that arrive later
    // show in it). nullptr without a tile or a positive width.
    std::shared_ptr<ui::Image> makeImage(double width);
    // The view the picture is shown in: the part a chunk covers is invalidated there.
    void setImageView(std::weak_ptr<ui::ImageView> view) { m_view = std::move(view); }

    // What the peak computation delivers.
    void setLength(std::int64_t columns);
    void addChunk(const WavePeakChunk& chunk);
    void finish();

    const WavePeakPyramid& peaks() const { return m_peaks->pyramid; }
    double msPerPoint() const { return m_msPerPoint; }
    // The picture's name, as the view tree shows it: how much of the waveform is known.
    std::string imageName() const;

    // The level whose column is closest to one device pixel when a device pixel spans
    // `columnsPerPixel` finest columns.
    static int levelForPixel(double columnsPerPixel);
    // Draws the part `rect` (picture points) of a strip `height` points tall.
    static void draw(ui::GraphicsContext& context, const ui::Rect& rect, const WavePeakPyramid& peaks,
                     const ui::Image& tile, double msPerPoint, double height);

private:
    struct Shared {
        WavePeakPyramid pyramid;
    };
    void invalidateColumns(std::int64_t first, std::int64_t end);
    void updateName();

    std::shared_ptr<Shared> m_peaks = std::make_shared<Shared>();
    std::shared_ptr<ui::Image> m_tile;
    double m_msPerPoint;
    std::weak_ptr<ui::Image> m_image;
    std::weak_ptr<ui::ImageView> m_view;
};
