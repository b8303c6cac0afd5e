// The menu's pictures and the bar chrome.
#include <cmath>

#include "ArtKit.h"

namespace artgen {

// ---- pictures ---------------------------------------------------------------------------------

// A menu icon: a rounded tile with a gradient, a soft gloss and a white glyph.
DrawFn iconTile(RGB top, RGB bottom, std::function<void(cairo_t*)> glyph, double glyphScale) {
    // Captures by value because the returned function runs long after the arguments are gone. The
    // height is ignored: the tile is a square worked out from the width. For w = 44 the margin is
    // 2.64 and the side 38.72; a glyphScale of 0.56 gives a glyph of about 21.68, starting about
    // 11.16 from the left and from the top.
    return [=](cairo_t* cr, double w, double, Device) {
        double m = w * 0.06, s = w - 2 * m, r = s * 0.24;
        tileShadow(cr, w, m, s, r);
        roundedRect(cr, m, m, s, s, r);
        setVertical(cr, m, m + s, top, bottom);
        cairo_fill_preserve(cr);
        tileGlossAndRim(cr, w, m, s, r, 0.28);
        double g = s * glyphScale;
        paintGlyph(cr, (w - g) / 2, m + (s - g) / 2, g, glyph, 0.22);
    };
}

Size iconSize(Device d) { return d == Device::Pad ? Size{132, 132} : Size{44, 44}; }

void drawNewBadge(cairo_t* cr, double w, double h, Device) {
    double inset = h * 0.08;
    // The shadow is the same pill moved down by 4% of the height. It must come first, so that the
    // badge covers all but its lower rim.
    roundedRect(cr, inset, inset + h * 0.04, w - 2 * inset, h - 2 * inset, h / 2);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
    cairo_fill(cr);
    roundedRect(cr, inset, inset, w - 2 * inset, h - 2 * inset, h / 2);
    setVertical(cr, inset, h - inset, kCoral, kRose);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
    cairo_set_line_width(cr, h * 0.08);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    drawText(cr, "NEW", 0, 0, w, h, h * 0.52, true);
}

Size newSize(Device d) { return d == Device::Pad ? Size{56, 26} : Size{32, 16}; }

// The round caps reach half the line width past the end points, so the chevron needs its margins:
// at 10 by 16 the line is 2.6 wide and its ink runs from x = 1.2 to 8.5.
void drawDisclosure(cairo_t* cr, double w, double h, Device) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, w * 0.26);
    cairo_move_to(cr, w * 0.25, h * 0.15);
    cairo_line_to(cr, w * 0.72, h * 0.5);
    cairo_line_to(cr, w * 0.25, h * 0.85);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.55);
    cairo_stroke(cr);
}

Size disclosureSize(Device d) { return d == Device::Pad ? Size{14, 22} : Size{10, 16}; }

// Also sizes the share module's background, which draws this menu background beneath its own glow.
Size screenSize(Device d) {
    switch (d) {
        case Device::Phone35: return {320, 480};
        case Device::Phone4: return {320, 568};
        case Device::Pad: return {768, 1024};
    }
    // Reached only by a value outside the three cases; without it the function could end with no
    // return value, which is undefined behaviour.
    return {320, 480};
}

// Night-blue ground with two soft glows and a faint waveform along the bottom.
void drawMenuBackground(cairo_t* cr, double w, double h, Device) {
    // The ground covers the whole canvas, so it has to come before the translucent glows and bars.
    setVertical(cr, 0, h, kNavyTop, kNavyBottom);
    cairo_paint(cr);
    glow(cr, w * 0.15, h * 0.05, w * 0.9, kCoral, 0.10);
    glow(cr, w * 0.95, h * 0.95, w * 1.0, kViolet, 0.16);
    // Waveform: thin bars whose height follows two beating sines.
    double base = h * 0.84, bar = w / 160.0;
    // Bars and gaps are equally wide. At w = 320 a bar is 2 points and the step 4, so the 80 bars
    // run from x = 1 to 319.
    for (int i = 0; i < 80; ++i) {
        double x = i * 2 * bar + bar / 2;
        double t = x / w;
        // The first factor lies between 0 and 1 and the second between 0.2 and 1, so amp stays
        // within 0 to 1.
        double amp = (0.5 + 0.5 * std::sin(t * 9.0)) * (0.6 + 0.4 * std::sin(t * 23.0 + 1.0));
        // The last factor lowers the wave to 35% at the sides. The constant term keeps a silent
        // bar visible, and no bar exceeds 0.102 of the height: about 49 points on a 480-point
        // screen, centred on base.
        double bh = h * 0.012 + amp * h * 0.09 * (0.35 + 0.65 * std::sin(M_PI * t));
        roundedRect(cr, x, base - bh / 2, bar, bh, bar / 2);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.045);
        cairo_fill(cr);
    }
}

Size navBarSize(Device d) { return d == Device::Pad ? Size{768, 44} : Size{320, 44}; }

void drawNavBar(cairo_t* cr, double w, double h, Device) {
    setVertical(cr, 0, h, hex(0x242e52), hex(0x151c36));
    cairo_paint(cr);
    // Half a point is exactly one pixel in the @2x pictures.
    cairo_rectangle(cr, 0, 0, w, 0.5);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.10);
    cairo_fill(cr);
    // Accent hairline along the bottom: coral into violet.
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, 0);
    cairo_pattern_add_color_stop_rgb(p, 0, kCoral.r, kCoral.g, kCoral.b);
    cairo_pattern_add_color_stop_rgb(p, 1, kViolet.r, kViolet.g, kViolet.b);
    cairo_rectangle(cr, 0, h - 1.5, w, 1.5);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    // cairo_set_source took its own reference, so this gives up only the one from the create call.
    cairo_pattern_destroy(p);
}

Size barButtonSize(Device) { return {64, 30}; }

void drawBarButton(cairo_t* cr, double w, double h, Device) {
    // The one-point inset leaves room for the outline: a stroke is centred on its path, so half a
    // point of it falls outside the shape.
    roundedRect(cr, 1, 1, w - 2, h - 2, 7);
    setVertical(cr, 0, h, hex(0x2f3a63), hex(0x1d2545));
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.22);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

Size barGlyphSize(Device) { return {22, 22}; }

// There is no tile or margin here: the glyph gets the full width of the picture, unlike in
// iconTile.
DrawFn barGlyph(std::function<void(cairo_t*)> glyph) {
    return [=](cairo_t* cr, double w, double, Device) { paintGlyph(cr, 0, 0, w, glyph, 0); };
}

Size cellSize(Device d) { return d == Device::Pad ? Size{768, 88} : Size{320, 64}; }

// Row card: a faint translucent plate so rows read as separate pieces over the background.
void drawCell(cairo_t* cr, double w, double h, Device) {
    // Margins and radius are fixed points, not fractions, so cards look alike on both device
    // families: 304 by 56 on a phone, 752 by 80 on a pad.
    roundedRect(cr, 8, 4, w - 16, h - 8, 12);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.06);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.10);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// Each entry ties a name to a size function and a draw function. render calls the size first and
// hands the result to the draw function, so a drawing can serve several sizes.
std::vector<Art> menuArt() {
    std::vector<Art> arts;
    auto icon = [&](const char* prefix, unsigned top, unsigned bottom, std::function<void(cairo_t*)> glyph,
                    double scale = 0.56) {
        arts.push_back({std::string("ICON_") + prefix, iconSize, iconTile(hex(top), hex(bottom), glyph, scale)});
    };
    icon("CreateRingtone", 0xff8a50, 0xf0455f, glyphNote, 0.52);
    icon("CreateTextTone", 0x3fd6c4, 0x1894b2, glyphBubble);
    icon("RecordRingtone", 0x9b82ff, 0x5b47e0, glyphMic, 0.58);
    icon("RecordTextTone", 0x5e9cff, 0x2f5fe0, glyphMicBubble);
    icon("Contest", 0xffcf5a, 0xff9417, glyphTrophy, 0.58);
    icon("Studio", 0xff7cc0, 0xcf3f8a, glyphWave);
    icon("MoreApps", 0x52d895, 0x1c9d5e, glyphGrid, 0.5);
    arts.push_back({"New", newSize, drawNewBadge});
    arts.push_back({"Disclosure", disclosureSize, drawDisclosure});
    arts.push_back({"MenuBackground", screenSize, drawMenuBackground});
    arts.push_back({"MenuCell", cellSize, drawCell});
    arts.push_back({"NavigationBar", navBarSize, drawNavBar});
    arts.push_back({"BarButton", barButtonSize, drawBarButton});
    arts.push_back({"BarHelp", barGlyphSize, barGlyph(glyphQuestion)});
    arts.push_back({"BarMore", barGlyphSize, barGlyph(glyphPlusCircle)});
    return arts;
}

ART_SET(menuArt);

}  // namespace artgen
