// The info page's row backgrounds and icon frames, and the development content server's demo
// pictures (entry icons, banner rows and the house ad).
#include <cmath>

#include "ArtKit.h"

namespace artgen {
namespace {

// ---- the info page ------------------------------------------------------------------------------

// Rows are 71 points high; the page is a full screen on a phone and a form sheet on a pad.
Size rowSize(Device d) { return d == Device::Pad ? Size{540, 71} : Size{320, 71}; }
Size maskSize(Device) { return {65, 64}; }

// The two row tones: black titles must read on both, so both stay pale.
const RGB kLightTop = hex(0xf6f7fb);
const RGB kLightBottom = hex(0xe8eaf2);
const RGB kDarkTop = hex(0xe1e4ee);
const RGB kDarkBottom = hex(0xcfd3e1);

DrawFn rowBackground(RGB top, RGB bottom) {
    return [=](cairo_t* cr, double w, double h, Device) {
        setVertical(cr, 0, h, top, bottom);
        cairo_paint(cr);
        // A faint glow of the accent behind the icon, and a hairline on top and at the bottom.
        glow(cr, 40, h / 2, 46, kViolet, 0.07);
        cairo_rectangle(cr, 0, 0, w, 1);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.8);
        cairo_fill(cr);
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, 0);
        cairo_pattern_add_color_stop_rgba(p, 0, kCoral.r, kCoral.g, kCoral.b, 0.35);
        cairo_pattern_add_color_stop_rgba(p, 1, kViolet.r, kViolet.g, kViolet.b, 0.35);
        cairo_rectangle(cr, 0, h - 1, w, 1);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    };
}

// The frame over a 57-point icon at (3, 3) of the frame: the row's tone outside a rounded hole, so
// any icon gets the same rounded corners, with a thin rim and a soft inner shadow.
DrawFn iconMask(RGB top, RGB bottom) {
    return [=](cairo_t* cr, double w, double h, Device) {
        const double x = 3, y = 3, s = 57, r = 12;
        // The frame lies 2 points below the row's top: sample the row's gradient there.
        setVertical(cr, -2, 71 - 2, top, bottom);
        cairo_rectangle(cr, 0, 0, w, h);
        roundedRect(cr, x, y, s, s, r);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_fill(cr);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        // Inner shadow along the top edge of the hole.
        cairo_save(cr);
        roundedRect(cr, x, y, s, s, r);
        cairo_clip(cr);
        cairo_pattern_t* shade = cairo_pattern_create_linear(0, y, 0, y + 6);
        cairo_pattern_add_color_stop_rgba(shade, 0, 0, 0, 0, 0.18);
        cairo_pattern_add_color_stop_rgba(shade, 1, 0, 0, 0, 0);
        cairo_set_source(cr, shade);
        cairo_paint(cr);
        cairo_pattern_destroy(shade);
        cairo_restore(cr);
        roundedRect(cr, x + 0.5, y + 0.5, s - 1, s - 1, r);
        cairo_set_source_rgba(cr, kNavyBottom.r, kNavyBottom.g, kNavyBottom.b, 0.25);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    };
}

std::vector<Art> infoPageArt() {
    return {
        {"DIP_tvc_backgroundLight", rowSize, rowBackground(kLightTop, kLightBottom)},
        {"DIP_tvc_backgroundDark", rowSize, rowBackground(kDarkTop, kDarkBottom)},
        {"DIP_iconMaskLight", maskSize, iconMask(kLightTop, kLightBottom)},
        {"DIP_iconMaskDark", maskSize, iconMask(kDarkTop, kDarkBottom)},
    };
}

ART_SET(infoPageArt);

// ---- the content server's demo content ----------------------------------------------------------

Size demoIconSize(Device) { return {57, 57}; }
Size demoBannerSize(Device) { return {320, 60}; }
Size houseAdSize(Device) { return {320, 50}; }

void glyphStar(cairo_t* cr) {
    starPath(cr, 0.5, 0.52, 0.48, 0.2);
    cairo_fill(cr);
}

void glyphFade(cairo_t* cr) {
    // A ramp up, a plateau and a ramp down: the fade in and out.
    cairo_move_to(cr, 0.04, 0.86);
    cairo_line_to(cr, 0.32, 0.2);
    cairo_line_to(cr, 0.68, 0.2);
    cairo_line_to(cr, 0.96, 0.86);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void glyphScissors(cairo_t* cr) {
    cairo_set_line_width(cr, 0.09);
    cairo_move_to(cr, 0.2, 0.1);
    cairo_line_to(cr, 0.72, 0.7);
    cairo_move_to(cr, 0.8, 0.1);
    cairo_line_to(cr, 0.28, 0.7);
    cairo_stroke(cr);
    cairo_arc(cr, 0.24, 0.8, 0.13, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_arc(cr, 0.76, 0.8, 0.13, 0, 2 * M_PI);
    cairo_stroke(cr);
}

void glyphBell(cairo_t* cr) {
    cairo_move_to(cr, 0.18, 0.74);
    cairo_curve_to(cr, 0.26, 0.6, 0.22, 0.2, 0.5, 0.16);
    cairo_curve_to(cr, 0.78, 0.2, 0.74, 0.6, 0.82, 0.74);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_arc(cr, 0.5, 0.84, 0.09, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_arc(cr, 0.5, 0.12, 0.06, 0, 2 * M_PI);
    cairo_fill(cr);
}

// A house banner: the page's accent gradient, a glyph tile on the left and two lines of text.
DrawFn demoBanner(RGB left, RGB right, std::function<void(cairo_t*)> glyph, const char* title, const char* line) {
    return [=](cairo_t* cr, double w, double h, Device) {
        roundedRect(cr, 6, 4, w - 12, h - 8, 10);
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, 0);
        cairo_pattern_add_color_stop_rgb(p, 0, left.r, left.g, left.b);
        cairo_pattern_add_color_stop_rgb(p, 1, right.r, right.g, right.b);
        cairo_set_source(cr, p);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(p);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.25);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        glow(cr, w * 0.8, h * 0.2, w * 0.3, hex(0xffffff), 0.18);
        const double g = h * 0.5;
        paintGlyph(cr, 22, (h - g) / 2, g, glyph, 0.25);
        cairo_set_source_rgb(cr, 1, 1, 1);
        drawText(cr, title, 22 + g, 8, w - 40 - g, h * 0.42, h * 0.27, true);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
        drawText(cr, line, 22 + g, h * 0.48, w - 40 - g, h * 0.36, h * 0.19, false);
    };
}

std::vector<Art> contentDemoArt() {
    std::vector<Art> arts;
    auto icon = [&](const char* name, unsigned top, unsigned bottom, std::function<void(cairo_t*)> glyph,
                    double scale = 0.54) {
        arts.push_back({name, demoIconSize, iconTile(hex(top), hex(bottom), glyph, scale)});
    };
    icon("demo_ringtones", 0xff8a50, 0xf0455f, glyphNote, 0.5);
    icon("demo_texttones", 0x3fd6c4, 0x1894b2, glyphBubble);
    icon("demo_recorder", 0x9b82ff, 0x5b47e0, glyphMic, 0.58);
    icon("demo_voicenotes", 0x5e9cff, 0x2f5fe0, glyphMicBubble);
    icon("demo_contest", 0xffcf5a, 0xff9417, glyphTrophy, 0.58);
    icon("demo_studio", 0xff7cc0, 0xcf3f8a, glyphWave);
    icon("demo_fades", 0x52d895, 0x1c9d5e, glyphFade, 0.56);
    icon("demo_trimmer", 0xff6b6b, 0xc2304a, glyphScissors, 0.5);
    icon("demo_alarms", 0x8fd3ff, 0x3a86d6, glyphBell, 0.52);
    icon("demo_favourites", 0xffb35a, 0xe0612f, glyphStar, 0.56);
    icon("demo_collections", 0x6f7dff, 0x3b3fb8, glyphGrid, 0.48);
    icon("demo_help", 0x7fe0c8, 0x279c8c, glyphQuestion, 0.5);
    arts.push_back({"banner_studio", demoBannerSize,
                    demoBanner(kCoral, kViolet, glyphWave, "Tonesmith Studio", "Layer sounds into a tone of your own")});
    arts.push_back({"banner_contest", demoBannerSize,
                    demoBanner(hex(0xff9417), kRose, glyphTrophy, "Ringtone Contest", "Vote for the tone of the week")});
    arts.push_back({"ad_house", houseAdSize,
                    demoBanner(kNavyTop, kViolet, glyphNote, "Fade in, fade out", "Every tone ends softly - try it")});
    return arts;
}

DEMO_ART_SET(contentDemoArt);

}  // namespace
}  // namespace artgen
