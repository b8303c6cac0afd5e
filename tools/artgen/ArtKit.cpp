// Shared drawing helpers and glyphs of the art generator.
#include "ArtKit.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace artgen {
// Appends a closed outline to the path without painting it, so callers can collect several shapes
// for one fill. The new sub-path prevents a line from an earlier current point, and cairo_arc
// itself adds the straight sides between the four corner arcs. The radius is capped at half the
// shorter side: a box 10 by 4 with r 3 gets 2, a capsule.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::min(r, std::min(w, h) / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Sets the source only; the caller fills. Above y0 and below y1 the end colours continue, as cairo
// pads gradients by default.
void setVertical(cairo_t* cr, double y0, double y1, RGB top, RGB bottom, double alpha) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, alpha);
    cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, alpha);
    cairo_set_source(cr, p);
    // The context holds its own reference to the pattern, so this one can be dropped at once.
    cairo_pattern_destroy(p);
}

// Call this before building the tile's path, since the fills here consume the current path. The
// four outlines overlap, so the dark is deepest near the tile: four layers of 0.07 give about
// 0.25, the outermost ring only 0.07. With w 100 they reach 3.2, 2.4, 1.6 and 0.8 beyond the tile,
// all shifted down by 2.5.
void tileShadow(cairo_t* cr, double w, double m, double s, double r) {
    for (int i = 4; i >= 1; --i) {
        double g = i * w * 0.008;
        roundedRect(cr, m - g, m - g + w * 0.025, s + 2 * g, s + 2 * g, r + g);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.07);
        cairo_fill(cr);
    }
}

// The tile's outline must be the current path on entry; it becomes the clip and is consumed. With
// an empty path the clip would hide the whole gloss.
void tileGlossAndRim(cairo_t* cr, double w, double m, double s, double r, double glossAlpha) {
    cairo_save(cr);
    cairo_clip(cr);
    cairo_save(cr);
    cairo_translate(cr, w / 2, m);
    // An ellipse centred on the tile's top edge, reaching down to its middle. The scale is undone
    // before the fill, so the path keeps its shape while the gradient is set in unscaled
    // coordinates.
    cairo_scale(cr, s * 0.8, s * 0.5);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
    cairo_pattern_t* gloss = cairo_pattern_create_linear(0, m, 0, m + s * 0.5);
    cairo_pattern_add_color_stop_rgba(gloss, 0, 1, 1, 1, glossAlpha);
    cairo_pattern_add_color_stop_rgba(gloss, 1, 1, 1, 1, 0.02);
    cairo_set_source(cr, gloss);
    cairo_fill(cr);
    cairo_pattern_destroy(gloss);
    // Lifts the clip, which would otherwise trim the rim's stroke.
    cairo_restore(cr);
    roundedRect(cr, m + 0.5, m + 0.5, s - 1, s - 1, r);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.22);
    // The floor keeps the rim visible on small pictures: at w 64 the formula gives 0.77 and 1 is
    // used.
    cairo_set_line_width(cr, std::max(1.0, w * 0.012));
    cairo_stroke(cr);
}

// Paints over the whole clip area, but the colour has faded to zero alpha at the radius and adds
// nothing beyond it. The current path is neither used nor changed.
void glow(cairo_t* cr, double cx, double cy, double radius, RGB c, double alpha) {
    cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, 0, cx, cy, radius);
    cairo_pattern_add_color_stop_rgba(p, 0, c.r, c.g, c.b, alpha);
    cairo_pattern_add_color_stop_rgba(p, 1, c.r, c.g, c.b, 0);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
}

// Centred single-line text in the given box.
namespace {
// A layout of the text in the art's face at that size; the caller unrefs it.
PangoLayout* textLayout(cairo_t* cr, const char* text, double pointSize, bool bold, PangoRectangle& ink) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string(bold ? "DejaVu Sans Bold" : "DejaVu Sans");
    // An absolute size is in Pango units of the drawing surface, so the font resolution does not
    // alter it.
    pango_font_description_set_absolute_size(font, pointSize * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    // The layout keeps its own copy of the description.
    pango_font_description_free(font);
    pango_layout_set_text(layout, text, -1);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    return layout;
}
}  // namespace

// Draws in the current source colour. Text larger than the box is neither shrunk nor clipped but
// overhangs equally on both sides, so callers that need a fit measure with textInkWidth first.
void drawText(cairo_t* cr, const char* text, double x, double y, double w, double h, double pointSize,
              bool bold) {
    PangoRectangle ink;
    PangoLayout* layout = textLayout(cr, text, pointSize, bold, ink);
    // Centre on the ink box so capitals sit optically in the middle.
    double tx = x + (w - ink.width) / 2 - ink.x;
    // The ink's own offset is taken off because the layout is placed by its origin. Across, with x
    // 10, w 100, ink.x 2 and ink.width 60, the origin is 28 and the ink runs from 30 to 90,
    // leaving 20 at either side.
    double ty = y + (h - ink.height) / 2 - ink.y;
    cairo_move_to(cr, tx, ty);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

// Uses the same layout code as drawText, so the measure agrees with what is drawn. The result is
// in whole pixels.
double textInkWidth(cairo_t* cr, const char* text, double pointSize, bool bold) {
    PangoRectangle ink;
    g_object_unref(textLayout(cr, text, pointSize, bold, ink));
    return ink.width;
}

// ---- glyphs, drawn opaque white in a unit square; DEST_OUT cuts holes -------------------------

void glyphNote(cairo_t* cr) {
    // A unit circle squashed and tilted with its right end up. The transform is undone before the
    // fill, which works because the path is already stored transformed.
    auto head = [&](double cx, double cy) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_rotate(cr, -0.35);
        cairo_scale(cr, 0.17, 0.125);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
        cairo_fill(cr);
    };
    head(0.24, 0.80);
    head(0.76, 0.70);
    // The second stem is the first moved by 0.52 across and 0.10 up, the same step as between the
    // heads.
    cairo_rectangle(cr, 0.335, 0.16, 0.075, 0.64);
    cairo_rectangle(cr, 0.855, 0.06, 0.075, 0.64);
    cairo_fill(cr);
    // Beam, slanted like the heads.
    cairo_move_to(cr, 0.335, 0.14);
    // The beam runs from the left stem's outer edge to the right stem's, 0.855 + 0.075 = 0.93, and
    // covers both stem tops.
    cairo_line_to(cr, 0.93, 0.02);
    cairo_line_to(cr, 0.93, 0.19);
    cairo_line_to(cr, 0.335, 0.31);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// Path only, left for the caller to fill. The tail starts at 0.66, inside the body that ends at
// 0.74, and turns the same way as the body, so the overlap stays solid under the default winding
// rule.
void bubblePath(cairo_t* cr) {
    roundedRect(cr, 0.0, 0.06, 1.0, 0.68, 0.22);
    cairo_move_to(cr, 0.18, 0.66);
    cairo_line_to(cr, 0.44, 0.66);
    cairo_line_to(cr, 0.12, 0.96);
    cairo_close_path(cr);
}

void glyphBubble(cairo_t* cr) {
    bubblePath(cr);
    cairo_fill(cr);
    // From here drawing erases. This relies on paintGlyph's group: drawn straight onto a picture,
    // the dots would cut through the background too.
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
    for (int i = 0; i < 3; ++i) {
        cairo_arc(cr, 0.27 + i * 0.23, 0.40, 0.085, 0, 2 * M_PI);
        cairo_fill(cr);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

// Microphone in the box (x, y, size).
void micShape(cairo_t* cr, double x, double y, double s, bool withGrille) {
    // The line widths and caps are set inside this save, so strokes scale with s and the settings
    // do not leak to the caller.
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, s, s);
    roundedRect(cr, 0.33, 0.0, 0.34, 0.58, 0.17);
    cairo_fill(cr);
    if (withGrille) {
        cairo_save(cr);
        // The inner save brings back the operator that was set on entry, which need not be OVER:
        // glyphMicBubble calls this while erasing.
        cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
        for (int i = 0; i < 3; ++i) {
            roundedRect(cr, 0.42, 0.13 + i * 0.11, 0.16, 0.045, 0.02);
            cairo_fill(cr);
        }
        cairo_restore(cr);
    }
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 0.075);
    // With y pointing down, 0 to pi is the lower half of the circle, the cradle under the capsule.
    cairo_arc(cr, 0.5, 0.36, 0.27, 0, M_PI);
    cairo_stroke(cr);
    cairo_move_to(cr, 0.5, 0.64);
    cairo_line_to(cr, 0.5, 0.86);
    cairo_stroke(cr);
    cairo_move_to(cr, 0.30, 0.92);
    cairo_line_to(cr, 0.70, 0.92);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void glyphMic(cairo_t* cr) { micShape(cr, 0.02, 0.03, 0.96, true); }

void glyphMicBubble(cairo_t* cr) {
    bubblePath(cr);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
    // The whole microphone is cut out of the bubble, so the grille is left off: erasing inside an
    // erased capsule would show nothing.
    micShape(cr, 0.30, 0.13, 0.42, false);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

// Ten points 36 degrees apart alternate between the two radii, starting at an outer tip straight
// up. The path is closed but not painted.
void starPath(cairo_t* cr, double cx, double cy, double outer, double inner) {
    for (int i = 0; i < 10; ++i) {
        double a = -M_PI / 2 + i * M_PI / 5;
        double r = (i % 2 == 0) ? outer : inner;
        if (i == 0)
            cairo_move_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
        else
            cairo_line_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
    }
    cairo_close_path(cr);
}

void glyphTrophy(cairo_t* cr) {
    // Cup.
    cairo_move_to(cr, 0.20, 0.04);
    cairo_line_to(cr, 0.80, 0.04);
    cairo_curve_to(cr, 0.80, 0.42, 0.68, 0.60, 0.50, 0.62);
    cairo_curve_to(cr, 0.32, 0.60, 0.20, 0.42, 0.20, 0.04);
    cairo_close_path(cr);
    cairo_fill(cr);
    // Handles.
    cairo_set_line_width(cr, 0.07);
    cairo_arc(cr, 0.19, 0.22, 0.13, M_PI / 2, 3 * M_PI / 2);
    cairo_stroke(cr);
    // The negative arc goes from pi/2 through 0 and so bulges right; a plain cairo_arc with these
    // angles would pass through pi and bulge left.
    cairo_arc_negative(cr, 0.81, 0.22, 0.13, M_PI / 2, -M_PI / 2);
    cairo_stroke(cr);
    // Stem and base.
    cairo_rectangle(cr, 0.45, 0.60, 0.10, 0.18);
    cairo_fill(cr);
    roundedRect(cr, 0.27, 0.78, 0.46, 0.14, 0.04);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
    // The star is cut last, once the cup it pierces has been filled.
    starPath(cr, 0.5, 0.27, 0.15, 0.065);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

void glyphWave(cairo_t* cr) {
    const double heights[] = {0.28, 0.52, 0.82, 1.0, 0.66, 0.42, 0.22};
    const int n = 7;
    // The gap is whatever makes the row fill the width: (1 - 0.63) / 6 is about 0.062, so the last
    // bar ends at 1.
    double bar = 0.09, gap = (1.0 - n * bar) / (n - 1);
    for (int i = 0; i < n; ++i) {
        // The tallest bar becomes 0.92, leaving 0.04 free above and below.
        double h = heights[i] * 0.92;
        roundedRect(cr, i * (bar + gap), 0.5 - h / 2, bar, h, bar / 2);
        cairo_fill(cr);
    }
}

void glyphGrid(cairo_t* cr) {
    const double s = 0.42, r = 0.1;
    roundedRect(cr, 0.02, 0.02, s, s, r);
    roundedRect(cr, 0.02, 0.56, s, s, r);
    roundedRect(cr, 0.56, 0.56, s, s, r);
    cairo_fill(cr);
    // The fourth tile is a plus: more to come.
    cairo_rectangle(cr, 0.73, 0.04, 0.08, 0.38);
    // Both bars cross at (0.77, 0.23), the centre of the empty top-right slot.
    cairo_rectangle(cr, 0.58, 0.19, 0.38, 0.08);
    cairo_fill(cr);
}

void glyphQuestion(cairo_t* cr) {
    cairo_set_line_width(cr, 0.09);
    cairo_arc(cr, 0.5, 0.5, 0.44, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 0.1);
    // The hook starts at the left, passes over the top and stops 63 degrees past the right-hand
    // point; the line then leads it back to the centre.
    cairo_arc(cr, 0.5, 0.38, 0.14, M_PI, M_PI * 2.35);
    cairo_line_to(cr, 0.5, 0.60);
    cairo_stroke(cr);
    cairo_arc(cr, 0.5, 0.75, 0.055, 0, 2 * M_PI);
    cairo_fill(cr);
}

void glyphPlusCircle(cairo_t* cr) {
    cairo_set_line_width(cr, 0.09);
    cairo_arc(cr, 0.5, 0.5, 0.44, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 0.1);
    cairo_move_to(cr, 0.5, 0.28);
    cairo_line_to(cr, 0.5, 0.72);
    cairo_move_to(cr, 0.28, 0.5);
    cairo_line_to(cr, 0.72, 0.5);
    cairo_stroke(cr);
}

// Renders a glyph into a group and paints it white with a soft shadow below.
void paintGlyph(cairo_t* cr, double x, double y, double size, const std::function<void(cairo_t*)>& glyph,
                double shadowAlpha) {
    // The group is a transparent layer of its own, which confines the glyph's DEST_OUT cuts to the
    // glyph.
    cairo_push_group(cr);
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, size, size);
    cairo_set_source_rgb(cr, 1, 1, 1);
    glyph(cr);
    cairo_restore(cr);
    // Only the alpha of this layer is used below, so the final colour comes from the source set
    // before each mask.
    cairo_pattern_t* mask = cairo_pop_group(cr);
    if (shadowAlpha > 0) {
        cairo_save(cr);
        // Moves the mask down by 4 percent of the glyph's size, 4 units at size 100. The shadow
        // goes first so that the glyph lies over it.
        cairo_translate(cr, 0, size * 0.04);
        cairo_set_source_rgba(cr, 0, 0, 0, shadowAlpha);
        cairo_mask(cr, mask);
        cairo_restore(cr);
    }
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_mask(cr, mask);
    cairo_pattern_destroy(mask);
}

}  // namespace artgen
