// The application's icon for the desktop (window, launcher, hicolor theme): the menu's tile in the
// accent colours with a white waveform whose middle stretch is marked out, the ringtone segment.
// Each size is drawn for its own pixel grid; the smallest keep only what stays sharp.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ArtKit.h"

namespace artgen {

namespace {

constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256, 512};

struct Bars {
    int count;
    int width;
    int gap;
    int marker;  // marker line width; 0: no markers (too small to read)
    std::vector<int> heights;  // in pixels, even so each bar centres on the pixel grid
};

// Bars per size: few and wide when small, so every edge falls on a pixel boundary.
Bars barsFor(int px) {
    if (px <= 16) return {3, 2, 2, 0, {6, 10, 6}};
    if (px <= 24) return {5, 2, 2, 0, {6, 12, 16, 12, 6}};
    if (px <= 32) return {5, 2, 3, 0, {8, 14, 20, 14, 8}};
    const double u = px / 64.0;
    std::vector<int> heights;
    for (double f : {0.22, 0.42, 0.66, 0.9, 0.66, 0.42, 0.22})
        heights.push_back(2 * std::max(1, int(std::lround(f * 36 * u / 2))));
    return {7, std::max(2, int(std::lround(4 * u))), std::max(1, int(std::lround(2 * u))),
            std::max(1, int(std::lround(1.5 * u))), heights};
}

void drawAppIcon(cairo_t* cr, double w, double, Device) {
    const int px = int(std::lround(w));
    const bool small = px < 48;
    // Tile: a whole-pixel margin; the largest sizes leave room for a shadow like the menu's tiles.
    const double m = small ? (px <= 24 ? 1 : 2) : std::round(w * 0.06);
    const double s = w - 2 * m, r = small ? std::round(s * 0.22) : s * 0.24;
    if (!small) tileShadow(cr, w, m, s, r);
    roundedRect(cr, m, m, s, s, r);
    // Diagonal coral into violet, the accent pair of the bar hairline.
    cairo_pattern_t* ground = cairo_pattern_create_linear(m, m, m + s, m + s);
    cairo_pattern_add_color_stop_rgb(ground, 0, kCoral.r, kCoral.g, kCoral.b);
    cairo_pattern_add_color_stop_rgb(ground, 0.55, kRose.r, kRose.g, kRose.b);
    cairo_pattern_add_color_stop_rgb(ground, 1, kViolet.r, kViolet.g, kViolet.b);
    cairo_set_source(cr, ground);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(ground);
    if (!small) tileGlossAndRim(cr, w, m, s, r, 0.26);
    cairo_new_path(cr);

    // The waveform, centred on whole pixels. Bars outside the segment are dimmed once there are
    // enough of them to show a segment at all.
    const Bars bars = barsFor(px);
    // With markers, the segment is bars 2..4 and each marker takes a slot of its own in the row.
    const bool segment = bars.marker > 0;
    auto markerBefore = [&](int i) { return segment && (i == 2 || i == 5); };
    int total = bars.count * bars.width + (bars.count - 1) * bars.gap;
    if (segment) total += 2 * (bars.marker + bars.gap);
    const int x0 = (px - total) / 2;
    const int cy = px / 2;
    std::vector<double> barX, markerX;
    for (int i = 0, x = x0; i < bars.count; ++i) {
        if (markerBefore(i)) {
            markerX.push_back(x);
            x += bars.marker + bars.gap;
        }
        barX.push_back(x);
        x += bars.width + bars.gap;
    }
    cairo_push_group(cr);
    for (int i = 0; i < bars.count; ++i) {
        const double h = bars.heights[i];
        if (bars.width >= 3) roundedRect(cr, barX[i], cy - h / 2, bars.width, h, bars.width / 2.0);
        else cairo_rectangle(cr, barX[i], cy - h / 2, bars.width, h);
        const bool inside = !segment || (i >= 2 && i <= 4);
        cairo_set_source_rgba(cr, 1, 1, 1, inside ? 1.0 : 0.5);
        cairo_fill(cr);
    }
    // The markers, with round handles at opposite ends as the editor draws them.
    const double top = std::round(px * 0.2), bottom = px - top;
    for (std::size_t k = 0; k < markerX.size(); ++k) {
        cairo_rectangle(cr, markerX[k], top, bars.marker, bottom - top);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill(cr);
        cairo_arc(cr, markerX[k] + bars.marker / 2.0, k == 0 ? top : bottom, std::max(2.0, px * 0.045), 0, 2 * M_PI);
        cairo_fill(cr);
    }
    cairo_pattern_t* glyph = cairo_pop_group(cr);
    if (!small) {
        cairo_save(cr);
        cairo_translate(cr, 0, std::max(1.0, w * 0.015));
        cairo_set_source_rgba(cr, 0.2, 0, 0.15, 0.25);
        cairo_mask(cr, glyph);
        cairo_restore(cr);
    }
    cairo_set_source(cr, glyph);
    cairo_paint(cr);
    cairo_pattern_destroy(glyph);
}

std::vector<Art> desktopArt() {
    std::vector<Art> arts;
    for (int px : kIconSizes) {
        const double side = px;
        arts.push_back({"AppIcon-" + std::to_string(px), [side](Device) { return Size{side, side}; }, drawAppIcon,
                        true});
    }
    return arts;
}

}  // namespace

ART_SET(desktopArt);

}  // namespace artgen
