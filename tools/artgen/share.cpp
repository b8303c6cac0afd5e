// The help and share module's pictures: background, positioned row plates, row icons and the
// pictures of the instruction pages.
#include <cmath>

#include "ArtKit.h"

namespace artgen {
namespace {

// The menu background has to be drawn first: it paints the whole canvas and would wipe out a glow
// laid down before it.
void drawShareBackground(cairo_t* cr, double w, double h, Device d) {
    drawMenuBackground(cr, w, h, d);
    glow(cr, w * 0.8, h * 0.12, w * 0.7, kViolet, 0.10);
}

Size plateSize(Device d) { return d == Device::Pad ? Size{520, 50} : Size{300, 50}; }

// A row plate: the section's rows form one rounded card; each position rounds its own corners and
// all but the last draw a hairline below.
DrawFn plate(bool roundTop, bool roundBottom) {
    return [=](cairo_t* cr, double w, double h, Device) {
        // A rounded end is pulled in by half a point to keep its outline inside the picture; a
        // square end runs to the picture's edge so that stacked rows meet. With h = 50 the top
        // plate spans 0.5 to 50, the centre one 0 to 50, the bottom one 0 to 49.5 and the single
        // one 0.5 to 49.5.
        const double r = 12, x = 0.5, y = roundTop ? 0.5 : 0, bw = w - 1, bh = h - (roundTop ? 0.5 : 0) - (roundBottom ? 0.5 : 0);
        double rt = roundTop ? r : 0, rb = roundBottom ? r : 0;
        // Walks the outline clockwise from the top left. With a zero radius the arc is skipped and
        // the straight lines already meet in the corner.
        auto path = [&] {
            cairo_new_sub_path(cr);
            cairo_move_to(cr, x + rt, y);
            cairo_line_to(cr, x + bw - rt, y);
            if (rt) cairo_arc(cr, x + bw - rt, y + rt, rt, -M_PI / 2, 0);
            cairo_line_to(cr, x + bw, y + bh - rb);
            if (rb) cairo_arc(cr, x + bw - rb, y + bh - rb, rb, 0, M_PI / 2);
            cairo_line_to(cr, x + rb, y + bh);
            if (rb) cairo_arc(cr, x + rb, y + bh - rb, rb, M_PI / 2, M_PI);
            cairo_line_to(cr, x, y + rt);
            if (rt) cairo_arc(cr, x + rt, y + rt, rt, M_PI, 3 * M_PI / 2);
            cairo_close_path(cr);
        };
        path();
        cairo_set_source_rgba(cr, 1, 1, 1, 0.08);
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.12);
        cairo_set_line_width(cr, 1);
        // On a square end the outline lies right on the picture's edge, so its outer half is cut
        // off and the line there looks thinner.
        cairo_stroke(cr);
        if (!roundBottom) {
            // Inset by 16 at both sides: on a 300-point plate the line runs from 16 to 284.
            cairo_rectangle(cr, 16, h - 1, w - 32, 1);
            cairo_set_source_rgba(cr, 1, 1, 1, 0.09);
            cairo_fill(cr);
        }
    };
}

void glyphEnvelope(cairo_t* cr) {
    roundedRect(cr, 0.06, 0.2, 0.88, 0.6, 0.08);
    cairo_fill(cr);
    // DEST_OUT removes paint already on the target instead of adding colour, so the flap shows as
    // a gap in the body. Only the source's alpha counts, and the body has to be filled first.
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
    cairo_set_line_width(cr, 0.07);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, 0.1, 0.26);
    cairo_line_to(cr, 0.5, 0.56);
    cairo_line_to(cr, 0.9, 0.26);
    cairo_stroke(cr);
    // Back to cairo's default operator; otherwise whatever is drawn next with this context would
    // erase too.
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

// The triangle sits right of the middle on purpose of balance: its box is centred at x = 0.56, but
// its corners average 0.46, as the weight lies near the flat side.
void glyphPlay(cairo_t* cr) {
    cairo_move_to(cr, 0.26, 0.14);
    cairo_line_to(cr, 0.86, 0.5);
    cairo_line_to(cr, 0.26, 0.86);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void glyphLink(cairo_t* cr) {
    cairo_set_line_width(cr, 0.12);
    for (int i = 0; i < 2; ++i) {
        cairo_save(cr);
        cairo_translate(cr, 0.5, 0.5);
        cairo_rotate(cr, -M_PI / 4);
        // In the turned frame the two links span -0.46 to 0.04 and -0.04 to 0.46, so they overlap
        // by 0.08 around the centre and read as joined.
        roundedRect(cr, i == 0 ? -0.46 : -0.04, -0.16, 0.5, 0.32, 0.16);
        // Restoring does not drop the path, and its points were already transformed when added, so
        // the stroke below still draws a tilted link.
        cairo_restore(cr);
        cairo_stroke(cr);
    }
}

// The right half mirrors the left about x = 0.5, each x becoming 1 - x (0.02 and 0.98, 0.14 and
// 0.86). A change to one side needs its twin on the other.
void glyphHeart(cairo_t* cr) {
    cairo_move_to(cr, 0.5, 0.86);
    cairo_curve_to(cr, 0.1, 0.6, 0.02, 0.38, 0.14, 0.24);
    cairo_curve_to(cr, 0.26, 0.1, 0.44, 0.14, 0.5, 0.3);
    cairo_curve_to(cr, 0.56, 0.14, 0.74, 0.1, 0.86, 0.24);
    cairo_curve_to(cr, 0.98, 0.38, 0.9, 0.6, 0.5, 0.86);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void glyphChirp(cairo_t* cr) {
    // A small bird: body, head and a beak.
    cairo_arc(cr, 0.44, 0.58, 0.28, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_arc(cr, 0.7, 0.32, 0.15, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_move_to(cr, 0.82, 0.28);
    cairo_line_to(cr, 0.98, 0.32);
    cairo_line_to(cr, 0.82, 0.38);
    cairo_fill(cr);
    // The tail. Like the beak it is left open, since cairo_fill closes a path by itself.
    cairo_move_to(cr, 0.2, 0.5);
    cairo_line_to(cr, 0.02, 0.36);
    cairo_line_to(cr, 0.14, 0.66);
    cairo_fill(cr);
}

void glyphPaper(cairo_t* cr) {
    roundedRect(cr, 0.16, 0.08, 0.68, 0.84, 0.08);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
    for (int i = 0; i < 4; ++i) {
        // The text lines are cut out of the sheet, the fourth one shorter like the end of a
        // paragraph. It ends at 0.75, well inside the sheet's lower edge at 0.92.
        cairo_rectangle(cr, 0.28, 0.24 + i * 0.15, i == 3 ? 0.26 : 0.44, 0.06);
        cairo_fill(cr);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

// One size function serves all the row icons, because iconTile derives its measures from the width
// it is given.
Size rowIconSize(Device d) { return d == Device::Pad ? Size{34, 34} : Size{30, 30}; }

// The instruction page's picture of the editor: the strip with its two markers.
Size markersSize(Device) { return {280, 90}; }
void drawMarkers(cairo_t* cr, double w, double h, Device) {
    roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 10);
    setVertical(cr, 0, h, kNavyTop, kNavyBottom);
    cairo_fill(cr);
    // At the 280-point width the markers stand at 84 and 190.4.
    double left = w * 0.3, right = w * 0.68;
    cairo_rectangle(cr, left, 8, right - left, h - 16);
    cairo_set_source_rgba(cr, kCoral.r, kCoral.g, kCoral.b, 0.22);
    cairo_fill(cr);
    for (int i = 0; i < 68; ++i) {
        double x = 12 + i * (w - 24) / 68.0;
        double t = double(i) / 68;
        // The first factor runs from 0.35 to 1 and the second from 0 to 1, so at h = 90 the bars
        // stay between 6 and 66 points high.
        double amp = (0.35 + 0.65 * std::fabs(std::sin(t * 11.0))) * (0.5 + 0.5 * std::sin(t * 3.0 + 0.4));
        double bh = 6 + amp * (h - 30);
        roundedRect(cr, x, h / 2 - bh / 2, 2, bh, 1);
        // Judged by the bar's left edge. At w = 280 bar 19 starts at about 83.5 and stays dim, bar
        // 20 at about 87.3 is bright; the last bright one is bar 47 at about 188.9.
        bool inside = x >= left && x <= right;
        cairo_set_source_rgba(cr, 1, 1, 1, inside ? 0.85 : 0.35);
        cairo_fill(cr);
    }
    // Drawn last so that the marker lines and their knobs lie over the bars. The knob needs no
    // colour of its own, as the source set for the line is still current.
    for (double x : {left, right}) {
        cairo_rectangle(cr, x - 1, 6, 2, h - 12);
        cairo_set_source_rgb(cr, kCoral.r, kCoral.g, kCoral.b);
        cairo_fill(cr);
        cairo_arc(cr, x, h - 10, 6, 0, 2 * M_PI);
        cairo_fill(cr);
    }
}

// The phone's sound settings with the new tone picked.
Size settingsSize(Device) { return {280, 74}; }
void drawSettings(cairo_t* cr, double w, double h, Device) {
    roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 10);
    cairo_set_source_rgb(cr, 0.96, 0.96, 0.97);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.15);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    const char* rows[] = {"Ringtone", "Text Tone"};
    for (int i = 0; i < 2; ++i) {
        // Rows are 34 points apart: the 28-point icons span 4 to 32 and 38 to 66, which fits the
        // 74-point height.
        double y = 4 + i * 34;
        cairo_save(cr);
        cairo_translate(cr, 10, y);
        // iconTile returns a drawing function that is called at once. It draws from the origin,
        // hence the translate above, and the restore below keeps that shift away from the text.
        // The device argument has no effect on it.
        iconTile(i == 0 ? hex(0xff8a50) : hex(0x3fd6c4), i == 0 ? hex(0xf0455f) : hex(0x1894b2),
                 i == 0 ? glyphNote : glyphBubble)(cr, 28, 28, Device::Phone35);
        cairo_restore(cr);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.12);
        drawText(cr, rows[i], 44, y, 110, 28, 13, i == 0);
        cairo_set_source_rgb(cr, 0.45, 0.45, 0.5);
        drawText(cr, i == 0 ? "My Tone" : "Ding", w - 110, y, 80, 28, 13, false);
        if (i == 0) {
            // Only the first row gets a separator. It lies at y = 36, between the two icons, and
            // starts level with the labels at 44, ending 10 points short of the right edge.
            cairo_rectangle(cr, 44, y + 32, w - 54, 0.5);
            cairo_set_source_rgba(cr, 0, 0, 0, 0.15);
            cairo_fill(cr);
        }
    }
}

std::vector<Art> shareArt() {
    std::vector<Art> arts;
    arts.push_back({"SMBackground", screenSize, drawShareBackground});
    arts.push_back({"SMCellTop", plateSize, plate(true, false)});
    arts.push_back({"SMCellCenter", plateSize, plate(false, false)});
    arts.push_back({"SMCellBottom", plateSize, plate(false, true)});
    arts.push_back({"SMCellSingle", plateSize, plate(true, true)});
    auto icon = [&](const char* name, unsigned top, unsigned bottom, std::function<void(cairo_t*)> glyph, double scale = 0.56) {
        // Help becomes SMIconHelp. The colours go in as top, then bottom, of the tile's gradient.
        arts.push_back({std::string("SMIcon") + name, rowIconSize, iconTile(hex(top), hex(bottom), glyph, scale)});
    };
    icon("Help", 0x9b82ff, 0x5b47e0, glyphQuestion, 0.6);
    icon("Mail", 0x5e9cff, 0x2f5fe0, glyphEnvelope, 0.6);
    icon("Message", 0x52d895, 0x1c9d5e, glyphBubble);
    icon("Tweet", 0x5fd0ff, 0x1b8fd6, glyphChirp, 0.6);
    icon("Link", 0xffcf5a, 0xff9417, glyphLink, 0.6);
    icon("Video", 0xff8a50, 0xf0455f, glyphPlay, 0.5);
    icon("Social", 0xff7cc0, 0xcf3f8a, glyphHeart, 0.56);
    icon("Newsletter", 0x8fa0c8, 0x56648c, glyphPaper, 0.56);
    arts.push_back({"HelpMarkers", markersSize, drawMarkers});
    arts.push_back({"HelpSettings", settingsSize, drawSettings});
    return arts;
}

}  // namespace

ART_SET(shareArt);

}  // namespace artgen
