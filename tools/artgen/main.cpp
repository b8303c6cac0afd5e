// artgen OUTDIR: draws the menu's pictures and the bar chrome in every device variant
// (Name.png, Name@2x.png, Name-568h@2x.png, Name-iPad.png, Name-iPad@2x.png).
//
// One palette for everything: a deep night-blue ground, white glyphs, and a warm accent
// (coral) for the things that ask for attention (More, the new-entry mark).
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

enum class Device { Phone35, Phone4, Pad };

struct Variant {
    const char* suffix;
    Device device;
    double scale;
};

const Variant kVariants[] = {
    {"", Device::Phone35, 1.0},
    {"@2x", Device::Phone35, 2.0},
    {"-568h@2x", Device::Phone4, 2.0},
    {"-iPad", Device::Pad, 1.0},
    {"-iPad@2x", Device::Pad, 2.0},
};

struct RGB {
    double r, g, b;
};

constexpr RGB hex(unsigned v) {
    return {((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0};
}

const RGB kNavyTop = hex(0x18213f);
const RGB kNavyBottom = hex(0x0b1022);
const RGB kCoral = hex(0xff7a45);
const RGB kRose = hex(0xff4f6d);
const RGB kViolet = hex(0x8a6cff);

struct Size {
    double w, h;
};

using DrawFn = std::function<void(cairo_t*, double w, double h, Device)>;
using SizeFn = std::function<Size(Device)>;

struct Art {
    std::string name;
    SizeFn size;
    DrawFn draw;
};

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::min(r, std::min(w, h) / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void setVertical(cairo_t* cr, double y0, double y1, RGB top, RGB bottom, double alpha = 1.0) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, alpha);
    cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, alpha);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
}

void glow(cairo_t* cr, double cx, double cy, double radius, RGB c, double alpha) {
    cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, 0, cx, cy, radius);
    cairo_pattern_add_color_stop_rgba(p, 0, c.r, c.g, c.b, alpha);
    cairo_pattern_add_color_stop_rgba(p, 1, c.r, c.g, c.b, 0);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
}

// Centred single-line text in the given box.
void drawText(cairo_t* cr, const char* text, double x, double y, double w, double h, double pointSize,
              bool bold) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string(bold ? "DejaVu Sans Bold" : "DejaVu Sans");
    pango_font_description_set_absolute_size(font, pointSize * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, text, -1);
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    // Centre on the ink box so capitals sit optically in the middle.
    double tx = x + (w - ink.width) / 2 - ink.x;
    double ty = y + (h - ink.height) / 2 - ink.y;
    cairo_move_to(cr, tx, ty);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
}

// ---- glyphs, drawn opaque white in a unit square; DEST_OUT cuts holes -------------------------

void glyphNote(cairo_t* cr) {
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
    cairo_rectangle(cr, 0.335, 0.16, 0.075, 0.64);
    cairo_rectangle(cr, 0.855, 0.06, 0.075, 0.64);
    cairo_fill(cr);
    // Beam, slanted like the heads.
    cairo_move_to(cr, 0.335, 0.14);
    cairo_line_to(cr, 0.93, 0.02);
    cairo_line_to(cr, 0.93, 0.19);
    cairo_line_to(cr, 0.335, 0.31);
    cairo_close_path(cr);
    cairo_fill(cr);
}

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
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
    for (int i = 0; i < 3; ++i) {
        cairo_arc(cr, 0.27 + i * 0.23, 0.40, 0.085, 0, 2 * M_PI);
        cairo_fill(cr);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

// Microphone in the box (x, y, size).
void micShape(cairo_t* cr, double x, double y, double s, bool withGrille) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, s, s);
    roundedRect(cr, 0.33, 0.0, 0.34, 0.58, 0.17);
    cairo_fill(cr);
    if (withGrille) {
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
        for (int i = 0; i < 3; ++i) {
            roundedRect(cr, 0.42, 0.13 + i * 0.11, 0.16, 0.045, 0.02);
            cairo_fill(cr);
        }
        cairo_restore(cr);
    }
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 0.075);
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
    micShape(cr, 0.30, 0.13, 0.42, false);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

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
    cairo_arc_negative(cr, 0.81, 0.22, 0.13, M_PI / 2, -M_PI / 2);
    cairo_stroke(cr);
    // Stem and base.
    cairo_rectangle(cr, 0.45, 0.60, 0.10, 0.18);
    cairo_fill(cr);
    roundedRect(cr, 0.27, 0.78, 0.46, 0.14, 0.04);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
    starPath(cr, 0.5, 0.27, 0.15, 0.065);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

void glyphWave(cairo_t* cr) {
    const double heights[] = {0.28, 0.52, 0.82, 1.0, 0.66, 0.42, 0.22};
    const int n = 7;
    double bar = 0.09, gap = (1.0 - n * bar) / (n - 1);
    for (int i = 0; i < n; ++i) {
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
    cairo_rectangle(cr, 0.58, 0.19, 0.38, 0.08);
    cairo_fill(cr);
}

void glyphQuestion(cairo_t* cr) {
    cairo_set_line_width(cr, 0.09);
    cairo_arc(cr, 0.5, 0.5, 0.44, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 0.1);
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
    cairo_push_group(cr);
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, size, size);
    cairo_set_source_rgb(cr, 1, 1, 1);
    glyph(cr);
    cairo_restore(cr);
    cairo_pattern_t* mask = cairo_pop_group(cr);
    if (shadowAlpha > 0) {
        cairo_save(cr);
        cairo_translate(cr, 0, size * 0.04);
        cairo_set_source_rgba(cr, 0, 0, 0, shadowAlpha);
        cairo_mask(cr, mask);
        cairo_restore(cr);
    }
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_mask(cr, mask);
    cairo_pattern_destroy(mask);
}

// ---- pictures ---------------------------------------------------------------------------------

// A menu icon: a rounded tile with a gradient, a soft gloss and a white glyph.
DrawFn iconTile(RGB top, RGB bottom, std::function<void(cairo_t*)> glyph, double glyphScale = 0.56) {
    return [=](cairo_t* cr, double w, double, Device) {
        double m = w * 0.06, s = w - 2 * m, r = s * 0.24;
        // Soft shadow: a few widening, fading outlines.
        for (int i = 4; i >= 1; --i) {
            double g = i * w * 0.008;
            roundedRect(cr, m - g, m - g + w * 0.025, s + 2 * g, s + 2 * g, r + g);
            cairo_set_source_rgba(cr, 0, 0, 0, 0.07);
            cairo_fill(cr);
        }
        roundedRect(cr, m, m, s, s, r);
        setVertical(cr, m, m + s, top, bottom);
        cairo_fill_preserve(cr);
        cairo_save(cr);
        cairo_clip(cr);
        // Gloss across the upper half.
        cairo_save(cr);
        cairo_translate(cr, w / 2, m);
        cairo_scale(cr, s * 0.8, s * 0.5);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
        cairo_pattern_t* p = cairo_pattern_create_linear(0, m, 0, m + s * 0.5);
        cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.28);
        cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0.02);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        cairo_restore(cr);
        roundedRect(cr, m + 0.5, m + 0.5, s - 1, s - 1, r);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.22);
        cairo_set_line_width(cr, std::max(1.0, w * 0.012));
        cairo_stroke(cr);
        double g = s * glyphScale;
        paintGlyph(cr, (w - g) / 2, m + (s - g) / 2, g, glyph, 0.22);
    };
}

Size iconSize(Device d) { return d == Device::Pad ? Size{132, 132} : Size{44, 44}; }

void drawNewBadge(cairo_t* cr, double w, double h, Device) {
    double inset = h * 0.08;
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

Size screenSize(Device d) {
    switch (d) {
        case Device::Phone35: return {320, 480};
        case Device::Phone4: return {320, 568};
        case Device::Pad: return {768, 1024};
    }
    return {320, 480};
}

// Night-blue ground with two soft glows and a faint waveform along the bottom.
void drawMenuBackground(cairo_t* cr, double w, double h, Device) {
    setVertical(cr, 0, h, kNavyTop, kNavyBottom);
    cairo_paint(cr);
    glow(cr, w * 0.15, h * 0.05, w * 0.9, kCoral, 0.10);
    glow(cr, w * 0.95, h * 0.95, w * 1.0, kViolet, 0.16);
    // Waveform: thin bars whose height follows two beating sines.
    double base = h * 0.84, bar = w / 160.0;
    for (int i = 0; i < 80; ++i) {
        double x = i * 2 * bar + bar / 2;
        double t = x / w;
        double amp = (0.5 + 0.5 * std::sin(t * 9.0)) * (0.6 + 0.4 * std::sin(t * 23.0 + 1.0));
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
    cairo_pattern_destroy(p);
}

Size barButtonSize(Device) { return {64, 30}; }

void drawBarButton(cairo_t* cr, double w, double h, Device) {
    roundedRect(cr, 1, 1, w - 2, h - 2, 7);
    setVertical(cr, 0, h, hex(0x2f3a63), hex(0x1d2545));
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.22);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

Size barGlyphSize(Device) { return {22, 22}; }

DrawFn barGlyph(std::function<void(cairo_t*)> glyph) {
    return [=](cairo_t* cr, double w, double, Device) { paintGlyph(cr, 0, 0, w, glyph, 0); };
}

Size cellSize(Device d) { return d == Device::Pad ? Size{768, 88} : Size{320, 64}; }

// Row card: a faint translucent plate so rows read as separate pieces over the background.
void drawCell(cairo_t* cr, double w, double h, Device) {
    roundedRect(cr, 8, 4, w - 16, h - 8, 12);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.06);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.10);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

std::vector<Art> catalogue() {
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

bool render(const Art& art, const Variant& v, const std::filesystem::path& dir) {
    Size pt = art.size(v.device);
    int pw = int(std::lround(pt.w * v.scale)), ph = int(std::lround(pt.h * v.scale));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, v.scale, v.scale);
    art.draw(cr, pt.w, pt.h, v.device);
    cairo_destroy(cr);
    std::filesystem::path file = dir / (art.name + v.suffix + ".png");
    cairo_status_t status = cairo_surface_write_to_png(surface, file.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "artgen: cannot write %s: %s\n", file.c_str(), cairo_status_to_string(status));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: artgen OUTDIR\n");
        return 2;
    }
    std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "artgen: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    int written = 0;
    for (const Art& art : catalogue())
        for (const Variant& v : kVariants) {
            if (!render(art, v, dir)) return 1;
            ++written;
        }
    std::printf("artgen: wrote %d pictures to %s\n", written, dir.c_str());
    return 0;
}
