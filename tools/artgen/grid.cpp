// The iPad grid's pictures.
#include "ArtKit.h"

namespace artgen {
namespace {

Size tileSize(Device) { return {250, 250}; }

// Tile plate: a translucent rounded card like the menu rows, with a faint light at the top,
// so neighbouring tiles read as separate pieces over the background.
void drawTile(cairo_t* cr, double w, double h, Device) {
    const double inset = 10, r = 22;
    roundedRect(cr, inset, inset, w - 2 * inset, h - 2 * inset, r);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.06);
    cairo_fill_preserve(cr);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, inset, 0, h * 0.5);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.06);
    cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0.0);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.12);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

std::vector<Art> gridArt() { return {{"GridTile", tileSize, drawTile}}; }

}  // namespace

ART_SET(gridArt);

}  // namespace artgen
