/*
 * Turns peak chunks into a picture whose draw callback reads the peaks live. Setters feed a
 * pyramid held by shared pointer, which the picture also holds, so data arriving after makeImage()
 * shows on the next draw. Each delivery renames the picture and, through the weak view and image
 * references, asks for a redraw of the changed part alone. Drawing picks a pyramid level from the
 * current transform, sorts the cells in the dirty rect into known, unknown or silent, tiles the
 * stock picture under unknown runs, then fills the known bars in one pass.
 */
#include "editor/views/KTWaveformStrip.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <cairo.h>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

namespace {

// The stock wave picture's colours: violet at the edges, sky blue at the centre line.
constexpr double kViolet[3] = {0x8a / 255.0, 0x6c / 255.0, 0xff / 255.0};
constexpr double kSky[3] = {0x95 / 255.0, 0xc9 / 255.0, 0xf5 / 255.0};
// A full-scale peak reaches this share of the strip's half height (the stock bars reach 0.84).
constexpr double kAmplitude = 0.9;

// Known cells get a bar, Unknown ones the stock picture, and Silent ones, past the end of a
// finished song, are left undrawn.
enum class Cell { Known, Unknown, Silent };

}  // namespace

KTWaveformStrip::KTWaveformStrip(std::shared_ptr<ui::Image> tile, double msPerPoint)
    : m_tile(std::move(tile)), m_msPerPoint(msPerPoint > 0 ? msPerPoint : 1.0) {}

// The strip keeps just a weak reference to the result, so the caller owns the picture. A second
// call makes the newer picture the one that is renamed and invalidated; the older one still draws
// from the same peaks.
std::shared_ptr<ui::Image> KTWaveformStrip::makeImage(double width) {
    // Written as !(width > 0) so that NaN is refused along with zero and negative widths.
    if (!m_tile || !m_tile->isBitmap() || !(width > 0)) return nullptr;
    const double height = std::trunc(m_tile->size().height);
    if (height < 1) return nullptr;
    // The picture holds the peaks, not the strip: it stays valid whatever becomes of this object.
    std::shared_ptr<Shared> peaks = m_peaks;
    std::shared_ptr<ui::Image> tile = m_tile;
    const double msPerPoint = m_msPerPoint;
    // The callback captures no `this`: peaks and tile are shared and the numbers are copied, so a
    // later draw needs nothing from the strip itself.
    auto image = ui::Image::drawnOnDemand(
        ui::Size{std::trunc(width), height}, m_tile->scale(),
        [peaks, tile, msPerPoint, height](ui::GraphicsContext& context, const ui::Rect& rect) {
            draw(context, rect, peaks->pyramid, *tile, msPerPoint, height);
        });
    m_image = image;
    updateName();
    return image;
}

// No redraw is requested: before finish(), cells past the count already draw as unknown, just like
// counted cells without peaks.
void KTWaveformStrip::setLength(std::int64_t columns) {
    m_peaks->pyramid.setLength(columns);
    updateName();
}

void KTWaveformStrip::addChunk(const WavePeakChunk& chunk) {
    if (chunk.peaks.empty()) return;
    m_peaks->pyramid.addChunk(chunk);
    updateName();
    invalidateColumns(chunk.firstColumn, chunk.firstColumn + std::int64_t(chunk.peaks.size()));
}

void KTWaveformStrip::finish() {
    // Read before finish(), which can shrink the count; the old value is the end of the range to
    // redraw.
    const std::int64_t before = m_peaks->pyramid.columnCount();
    m_peaks->pyramid.finish();
    updateName();
    // Columns dropped at the end stop showing the stock picture.
    if (m_peaks->pyramid.columnCount() < before) invalidateColumns(m_peaks->pyramid.columnCount(), before);
}

std::string KTWaveformStrip::imageName() const {
    const auto& p = m_peaks->pyramid;
    return "waveform " + std::to_string(p.knownCount()) + "/" + std::to_string(p.columnCount());
}

void KTWaveformStrip::updateName() {
    if (auto image = m_image.lock()) image->setName(imageName());
}

void KTWaveformStrip::invalidateColumns(std::int64_t first, std::int64_t end) {
    auto view = m_view.lock();
    auto image = m_image.lock();
    // The view may have been given another picture since; its area must not be redrawn for this
    // strip's peaks.
    if (!view || !image || view->image() != image) return;
    const ui::Size size = image->size();
    if (!(size.width > 0)) return;
    const ui::Rect shown = ui::ImageView::imageRect(*image, view->bounds(), view->contentMode());
    const double pointsPerColumn = kMsPerColumn / m_msPerPoint;
    const double x0 = double(first) * pointsPerColumn, x1 = double(end) * pointsPerColumn;
    if (x1 <= 0 || x0 >= size.width) return;
    const double fx = shown.width() / size.width;
    // A point either side: bars are rounded out to whole device pixels.
    const double left = shown.x() + std::max(0.0, x0) * fx - 1;
    const double right = shown.x() + std::min(size.width, x1) * fx + 1;
    view->setNeedsDisplayInRect(ui::Rect{left, shown.y(), right - left, shown.height()});
}

int KTWaveformStrip::levelForPixel(double columnsPerPixel) {
    if (!(columnsPerPixel > 1)) return 0;
    // Closest on a log scale: 2^level against columnsPerPixel.
    return std::clamp(int(std::lround(std::log2(columnsPerPixel))), 0, WavePeakPyramid::kMaxLevel);
}

void KTWaveformStrip::draw(ui::GraphicsContext& context, const ui::Rect& rect, const WavePeakPyramid& peaks,
                           const ui::Image& tile, double msPerPoint, double height) {
    cairo_t* cr = context.cairo();
    if (!cr || rect.isEmpty() || !(msPerPoint > 0)) return;
    double dx = 1, dy = 0;
    cairo_user_to_device_distance(cr, &dx, &dy);
    // The length of the transformed unit vector gives the scale even when the context is rotated
    // or flipped.
    const double pixelsPerPoint = std::hypot(dx, dy);
    if (!(pixelsPerPoint > 0)) return;

    const double columnsPerPoint = msPerPoint / KTWaveformStrip::kMsPerColumn;
    const int level = levelForPixel(columnsPerPoint / pixelsPerPoint);
    // At 12 columns per point and 2 pixels per point, a pixel spans 6 columns, so level 3 is used
    // and a cell is 8/12 of a point, about 1.3 pixels.
    const double cellPoints = double(std::int64_t(1) << level) / columnsPerPoint;
    const std::int64_t firstCell = std::max<std::int64_t>(0, std::int64_t(std::floor(rect.x() / cellPoints)));
    const std::int64_t endCell = std::int64_t(std::ceil(rect.maxX() / cellPoints));
    const std::int64_t cells = peaks.columnCount(level);

    auto kindOf = [&](std::int64_t i, WavePeak& peak) {
        // Until the peaks are finished the count may still grow, so a cell beyond it is unknown
        // rather than silent.
        if (i >= cells) return peaks.isFinished() ? Cell::Silent : Cell::Unknown;
        const WavePeakPyramid::Span s = peaks.at(level, i);
        if (!s.complete()) return Cell::Unknown;
        peak = s.peak;
        return Cell::Known;
    };

    // The stock picture under runs of cells not known yet; the bars of known ones, each rounded
    // out to whole device pixels so they stay sharp at any zoom.
    struct Bar {
        std::int64_t cell;
        WavePeak peak;
    };
    std::vector<Bar> bars;
    std::int64_t runStart = -1;
    // Runs one step past the last cell. That extra step counts as Known, which flushes an unknown
    // run reaching the right edge, and the i < endCell test below keeps it from adding a bar.
    for (std::int64_t i = firstCell; i <= endCell; ++i) {
        WavePeak peak;
        const Cell kind = i < endCell ? kindOf(i, peak) : Cell::Known;
        if (kind == Cell::Unknown) {
            if (runStart < 0) runStart = i;
            continue;
        }
        if (runStart >= 0) {
            const double x0 = std::max(rect.x(), double(runStart) * cellPoints);
            const double x1 = std::min(rect.maxX(), double(i) * cellPoints);
            if (x1 > x0) ui::Image::drawTiled(context, tile, ui::Rect{x0, 0, x1 - x0, height});
            runStart = -1;
        }
        if (kind == Cell::Known && i < endCell) bars.push_back({i, peak});
    }
    if (bars.empty()) return;

    const double mid = height / 2, amplitude = height / 2 * kAmplitude;
    cairo_save(cr);
    std::vector<std::array<double, 4>> boxes;
    boxes.reserve(bars.size());
    for (const Bar& bar : bars) {
        // Neighbouring bars compute their common edge from the same product, so both round to the
        // same pixel and no gap opens between them.
        double x0 = double(bar.cell) * cellPoints, x1 = double(bar.cell + 1) * cellPoints;
        // For a height of 100, mid is 50 and amplitude 45, so peaks of 127 and -127 reach y 5 and
        // 95. A peak of 0/0 has no height and is widened to one pixel below.
        double yTop = mid - bar.peak.max / 127.0 * amplitude, yBottom = mid - bar.peak.min / 127.0 * amplitude;
        cairo_user_to_device(cr, &x0, &yTop);
        cairo_user_to_device(cr, &x1, &yBottom);
        double left = std::round(std::min(x0, x1)), right = std::round(std::max(x0, x1));
        if (right - left < 1) right = left + 1;
        double top = std::floor(std::min(yTop, yBottom)), bottom = std::ceil(std::max(yTop, yBottom));
        if (bottom - top < 1) bottom = top + 1;
        boxes.push_back({left, top, right - left, bottom - top});
    }
    // The gradient's ends must be converted while the original transform is still set; after the
    // identity matrix, path and pattern are both in device pixels.
    double gx0 = 0, gy0 = 0, gx1 = 0, gy1 = height;
    cairo_user_to_device(cr, &gx0, &gy0);
    cairo_user_to_device(cr, &gx1, &gy1);
    cairo_identity_matrix(cr);
    // cairo_save() does not save the path, so one left by earlier drawing would otherwise be
    // filled too.
    cairo_new_path(cr);
    // All boxes go into one path with one fill, so boxes widened to a pixel that overlap do not
    // blend their translucent colour twice.
    for (const auto& b : boxes) cairo_rectangle(cr, b[0], b[1], b[2], b[3]);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(gx0, gy0, gx1, gy1);
    cairo_pattern_add_color_stop_rgba(gradient, 0.0, kViolet[0], kViolet[1], kViolet[2], 0.95);
    cairo_pattern_add_color_stop_rgba(gradient, 0.5, kSky[0], kSky[1], kSky[2], 1.0);
    cairo_pattern_add_color_stop_rgba(gradient, 1.0, kViolet[0], kViolet[1], kViolet[2], 0.95);
    cairo_set_source(cr, gradient);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_fill(cr);
    // The context holds its own reference to the source, so this releases just the local one.
    cairo_pattern_destroy(gradient);
    cairo_restore(cr);
}
