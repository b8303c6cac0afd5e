#pragma once
// The art generator's shared palette, sizes and drawing helpers. Each feature's pictures live in
// their own source file and register themselves with ART_SET, so features never edit one list.
//
// One palette for everything: a deep night-blue ground, white glyphs, and a warm accent
// (coral) for the things that ask for attention (More, the new-entry mark).
#include <cairo.h>

#include <functional>
#include <string>
#include <vector>

namespace artgen {

enum class Device { Phone35, Phone4, Pad };

struct Variant {
    const char* suffix;
    Device device;
    double scale;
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
    // Drawn once at 1x as Name.png (pictures for the desktop, not the device).
    bool singleSize = false;
};

using ArtSet = std::vector<Art> (*)();
// Registers a feature's pictures; called from a static initialiser (see ART_SET).
bool registerArtSet(ArtSet set);
std::vector<ArtSet>& artSets();

#define ART_SET_CONCAT2(a, b) a##b
#define ART_SET_CONCAT(a, b) ART_SET_CONCAT2(a, b)
#define ART_SET(fn) static const bool ART_SET_CONCAT(artSetRegistered_, __LINE__) = ::artgen::registerArtSet(fn)

// Pictures of the development content server's demo content, written by `artgen --content-demo
// OUTDIR` (at 1x and @2x) and never into the bundle.
bool registerDemoArtSet(ArtSet set);
std::vector<ArtSet>& demoArtSets();
#define DEMO_ART_SET(fn) \
    static const bool ART_SET_CONCAT(demoArtSetRegistered_, __LINE__) = ::artgen::registerDemoArtSet(fn)

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r);
void setVertical(cairo_t* cr, double y0, double y1, RGB top, RGB bottom, double alpha = 1.0);
void glow(cairo_t* cr, double cx, double cy, double radius, RGB c, double alpha);
// The menu tile's soft shadow under the tile of side `s` at margin `m` (corner `r`) in a `w`-wide
// picture: a few widening, fading outlines.
void tileShadow(cairo_t* cr, double w, double m, double s, double r);
// The menu tile's finish over the tile of side `s` at margin `m` (corner `r`) in a `w`-wide picture:
// a gloss across the upper half, clipped to the current path (the tile), and a light rim.
void tileGlossAndRim(cairo_t* cr, double w, double m, double s, double r, double glossAlpha);
// Centred single-line text in the given box.
void drawText(cairo_t* cr, const char* text, double x, double y, double w, double h, double pointSize, bool bold);
// The width of the text's ink at that size.
double textInkWidth(cairo_t* cr, const char* text, double pointSize, bool bold);

// Glyphs, drawn opaque white in a unit square; DEST_OUT cuts holes.
void glyphNote(cairo_t* cr);
void bubblePath(cairo_t* cr);
void glyphBubble(cairo_t* cr);
void micShape(cairo_t* cr, double x, double y, double s, bool withGrille);
void glyphMic(cairo_t* cr);
void glyphMicBubble(cairo_t* cr);
void starPath(cairo_t* cr, double cx, double cy, double outer, double inner);
void glyphTrophy(cairo_t* cr);
void glyphWave(cairo_t* cr);
void glyphGrid(cairo_t* cr);
void glyphQuestion(cairo_t* cr);
void glyphPlusCircle(cairo_t* cr);
// Renders a glyph into a group and paints it white with a soft shadow below.
void paintGlyph(cairo_t* cr, double x, double y, double size, const std::function<void(cairo_t*)>& glyph,
                double shadowAlpha);

// A menu icon: a rounded tile with a gradient, a soft gloss and a white glyph.
DrawFn iconTile(RGB top, RGB bottom, std::function<void(cairo_t*)> glyph, double glyphScale = 0.56);
// Full screen below the status bar, per device.
Size screenSize(Device d);
// Night-blue ground with two soft glows and a faint waveform along the bottom.
void drawMenuBackground(cairo_t* cr, double w, double h, Device);
void drawBarButton(cairo_t* cr, double w, double h, Device);

}  // namespace artgen
