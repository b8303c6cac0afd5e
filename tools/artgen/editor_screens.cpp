// The editor screens' pictures: transport and tool buttons, the strip's background and repeated
// waveform tile, the scroll band's ends, the fade check box, and the record screen's lamp and
// record / stop buttons.
#include <cmath>

#include "ArtKit.h"

namespace artgen {
namespace {

// These add to the shared palette for this file's gradients: kTeal over kTealDeep for the save
// button, kRed into kRedDeep for the lamp and record buttons. hex is constexpr, so the values are
// in place before ART_SET's initialiser runs.
const RGB kTeal = hex(0x2fc7b4);
const RGB kTealDeep = hex(0x168a9e);
const RGB kSky = hex(0x95c9f5);
const RGB kBlueDeep = hex(0x3b5bd6);
const RGB kRed = hex(0xff3b4e);
const RGB kRedDeep = hex(0xb5142b);

// Linear blend per channel: t = 0 gives a and t = 1 gives b. t is not clamped, so callers keep it
// within 0..1.
RGB mix(RGB a, RGB b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
// Moves each channel the fraction t of its way to white. lighter(kRed, 0.25) leaves red at 1 and
// lifts green from 0.231 to 0.424, so pressed states keep their hue.
RGB lighter(RGB c, double t) { return mix(c, {1, 1, 1}, t); }

// ---- glyphs (unit square, drawn white) -------------------------------------------------------

void glyphPlay(cairo_t* cr) {
    // The corners average x = 0.473, close to the middle, although the bounding box is centred on
    // 0.57. That shift to the right makes the triangle look centred in a round button.
    cairo_move_to(cr, 0.28, 0.14);
    cairo_line_to(cr, 0.86, 0.5);
    cairo_line_to(cr, 0.28, 0.86);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void glyphStop(cairo_t* cr) {
    roundedRect(cr, 0.2, 0.2, 0.6, 0.6, 0.08);
    cairo_fill(cr);
}

void glyphForward(cairo_t* cr) {
    // Both triangles go into one path and are filled once. The first tip reaches 0.50 and the
    // second starts at 0.46; they wind the same way, so cairo's default winding rule fills the
    // small overlap instead of cutting it out.
    for (double x : {0.08, 0.46}) {
        cairo_move_to(cr, x, 0.2);
        cairo_line_to(cr, x + 0.42, 0.5);
        cairo_line_to(cr, x, 0.8);
        cairo_close_path(cr);
    }
    cairo_fill(cr);
}

// An arrow down into a tray: saving.
void glyphSave(cairo_t* cr) {
    // The shaft runs down to 0.50 while the head starts at 0.42, so the two overlap and no seam
    // shows between them.
    cairo_rectangle(cr, 0.43, 0.06, 0.14, 0.44);
    cairo_fill(cr);
    cairo_move_to(cr, 0.22, 0.42);
    cairo_line_to(cr, 0.78, 0.42);
    cairo_line_to(cr, 0.5, 0.72);
    cairo_close_path(cr);
    cairo_fill(cr);
    // Line widths are in unit-square terms too, so this is a tenth of the glyph's side. The tray
    // is left open at the top, and the round join softens its two lower corners.
    cairo_set_line_width(cr, 0.1);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, 0.1, 0.62);
    cairo_line_to(cr, 0.1, 0.9);
    cairo_line_to(cr, 0.9, 0.9);
    cairo_line_to(cr, 0.9, 0.62);
    cairo_stroke(cr);
}

// A four-pointed spark with a small one beside it: the part of the song that shines.
void glyphSuggest(cairo_t* cr) {
    auto spark = [&](double cx, double cy, double r) {
        // w sets how pinched the spark is: the control points lie near the centre, so each side
        // curves inwards between two tips. A larger factor than 0.28 gives a fatter star.
        const double w = r * 0.28;
        cairo_move_to(cr, cx, cy - r);
        cairo_curve_to(cr, cx + w * 0.3, cy - w, cx + w, cy - w * 0.3, cx + r, cy);
        cairo_curve_to(cr, cx + w, cy + w * 0.3, cx + w * 0.3, cy + w, cx, cy + r);
        cairo_curve_to(cr, cx - w * 0.3, cy + w, cx - w, cy + w * 0.3, cx - r, cy);
        cairo_curve_to(cr, cx - w, cy - w * 0.3, cx - w * 0.3, cy - w, cx, cy - r);
        cairo_close_path(cr);
        cairo_fill(cr);
    };
    // The centres and radii keep both sparks inside the unit square: the large one spans x 0 to
    // 0.84 and y 0.14 to 0.98, the small one reaches x 0.99 and y 0.01.
    spark(0.42, 0.56, 0.42);
    spark(0.82, 0.18, 0.17);
}

// Three dots: the song is still being listened to.
void glyphBusy(cairo_t* cr) {
    for (double x : {0.18, 0.5, 0.82}) {
        cairo_arc(cr, x, 0.5, 0.1, 0, 2 * M_PI);
        cairo_fill(cr);
    }
}

void glyphChevron(cairo_t* cr, bool left) {
    cairo_set_line_width(cr, 0.16);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // a is the x of the two open ends and b that of the point. The pairs mirror each other around
    // 0.5 (0.64 and 0.36, 0.34 and 0.66), so the left and right arrows match.
    double a = left ? 0.64 : 0.36, b = left ? 0.34 : 0.66;
    cairo_move_to(cr, a, 0.18);
    cairo_line_to(cr, b, 0.5);
    cairo_line_to(cr, a, 0.82);
    cairo_stroke(cr);
}

void glyphCheck(cairo_t* cr) {
    cairo_set_line_width(cr, 0.16);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, 0.16, 0.52);
    cairo_line_to(cr, 0.42, 0.78);
    cairo_line_to(cr, 0.86, 0.22);
    cairo_stroke(cr);
}

// ---- shapes -----------------------------------------------------------------------------------

// A round button: soft shadow, gradient disc, gloss, rim and a white glyph. Pressed: brighter,
// with a glow around it.
DrawFn roundButton(RGB top, RGB bottom, std::function<void(cairo_t*)> glyph, double glyphScale, bool pressed) {
    // Captures by value because the returned function outlives this call's arguments, the glyph
    // included. Layers are painted from back to front: glow, shadow, disc, gloss, rim, glyph. The
    // radius of 0.42 of the side leaves room for the shadow.
    return [=](cairo_t* cr, double w, double h, Device) {
        double cx = w / 2, cy = h / 2, r = std::min(w, h) * 0.42;
        if (pressed) glow(cr, cx, cy, r * 1.25, lighter(top, 0.3), 0.55);
        // Three stacked discs fake a blur: they overlap near the button, where the shadow is
        // darkest, and only the widest reaches its outer edge. That edge lies 1.15 r below the
        // centre, about 30.9 of the 32 units available in a 64-unit picture.
        for (int i = 3; i >= 1; --i) {
            cairo_arc(cr, cx, cy + r * 0.06, r + i * r * 0.03, 0, 2 * M_PI);
            cairo_set_source_rgba(cr, 0, 0, 0, 0.09);
            cairo_fill(cr);
        }
        cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
        RGB t = pressed ? lighter(top, 0.25) : top, b = pressed ? lighter(bottom, 0.2) : bottom;
        setVertical(cr, cy - r, cy + r, t, b);
        cairo_fill(cr);
        // Gloss over the upper half.
        cairo_save(cr);
        // The gloss ellipse rises to 1.07 r above the centre, so it is clipped to the disc. The
        // clip also empties the path, so the next arc starts fresh.
        cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
        cairo_clip(cr);
        // Only the ellipse's construction is scaled. A cairo path keeps its points across a
        // restore, so the gradient below can be given in the picture's own units.
        cairo_save(cr);
        cairo_translate(cr, cx, cy - r * 0.45);
        cairo_scale(cr, r * 0.95, r * 0.62);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
        // The gradient ends at the centre line, but the ellipse goes 0.17 r further down. Cairo
        // extends the last stop there, so the gloss tails off at 0.02 without a hard edge.
        cairo_pattern_t* p = cairo_pattern_create_linear(0, cy - r, 0, cy);
        cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.30);
        cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0.02);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        cairo_restore(cr);
        // Drawn after the restore so that the clip does not trim the rim.
        cairo_arc(cr, cx, cy, r - 0.5, 0, 2 * M_PI);
        cairo_set_source_rgba(cr, 1, 1, 1, pressed ? 0.55 : 0.25);
        cairo_set_line_width(cr, std::max(1.0, r * 0.05));
        cairo_stroke(cr);
        double g = r * 2 * glyphScale;
        paintGlyph(cr, cx - g / 2, cy - g / 2, g, glyph, 0.25);
    };
}

Size transportSize(Device d) { return d == Device::Pad ? Size{128, 128} : Size{64, 64}; }
Size toolSize(Device d) { return d == Device::Pad ? Size{104, 104} : Size{52, 52}; }
Size arrowSize(Device d) { return d == Device::Pad ? Size{88, 60} : Size{48, 32}; }
Size bandEndSize(Device d) { return d == Device::Pad ? Size{120, 60} : Size{64, 32}; }
Size fadeSize(Device d) { return d == Device::Pad ? Size{120, 44} : Size{70, 26}; }
Size normalizeSize(Device d) { return d == Device::Pad ? Size{200, 44} : Size{116, 26}; }
Size waveHeight(Device d) { return d == Device::Pad ? Size{64, 377} : Size{64, 157}; }
Size stripBackSize(Device d) { return d == Device::Pad ? Size{768, 437} : Size{320, 189}; }
Size lampSize(Device d) { return d == Device::Pad ? Size{200, 200} : Size{110, 110}; }
Size recordSize(Device d) { return d == Device::Pad ? Size{240, 240} : Size{130, 130}; }

// A chevron on a translucent capsule that sits on the scroll band.
DrawFn arrow(bool left, bool pressed) {
    return [=](cairo_t* cr, double w, double h, Device) {
        // The inset follows the height: a 48 by 32 picture gets a margin of 4.48 and a capsule
        // 23.04 high, with half of that as the corner radius for fully round ends.
        double m = h * 0.14;
        roundedRect(cr, m, m, w - 2 * m, h - 2 * m, (h - 2 * m) / 2);
        cairo_set_source_rgba(cr, 1, 1, 1, pressed ? 0.30 : 0.10);
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.25);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        double g = h * 0.56;
        // paintGlyph takes a function of the context alone, so the lambda carries the direction.
        paintGlyph(cr, (w - g) / 2, (h - g) / 2, g, [left](cairo_t* c) { glyphChevron(c, left); }, 0.25);
        // Unlike in roundButton, the glow comes last and tints the capsule and chevron as well.
        if (pressed) glow(cr, w / 2, h / 2, h * 0.6, kCoral, 0.35);
    };
}

// The ends of the scroll band under the arrows: a darker pad with rounded inner corners, the
// same picture at both ends.
DrawFn bandEnd() {
    return [](cairo_t* cr, double w, double h, Device) {
        // All four corners get the same radius, which lets one picture serve both ends. The 0.8
        // alpha lets the band show through.
        roundedRect(cr, 0, 0, w, h, h * 0.3);
        cairo_set_source_rgba(cr, kNavyBottom.r, kNavyBottom.g, kNavyBottom.b, 0.8);
        cairo_fill(cr);
    };
}

// The fade check box: a capsule with "FADE" and, when on, a check and the accent colour.
// A check box with its name on a capsule: the fade box and the loudness box beside it.
DrawFn checkBox(const char* label, bool on) {
    return [=](cairo_t* cr, double w, double h, Device) {
        double m = 1;
        roundedRect(cr, m, m, w - 2 * m, h - 2 * m, (h - 2 * m) / 2);
        if (on)
            setVertical(cr, m, h - m, kCoral, kRose);
        else
            cairo_set_source_rgba(cr, 0.05, 0.07, 0.16, 0.75);
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 1, 1, 1, on ? 0.8 : 0.45);
        cairo_set_line_width(cr, std::max(1.0, h * 0.05));
        cairo_stroke(cr);
        double box = h * 0.56, bx = h * 0.3, by = (h - box) / 2;
        roundedRect(cr, bx, by, box, box, box * 0.25);
        cairo_set_source_rgba(cr, 1, 1, 1, on ? 1.0 : 0.6);
        cairo_set_line_width(cr, std::max(1.0, h * 0.06));
        cairo_stroke(cr);
        if (on) paintGlyph(cr, bx + box * 0.1, by + box * 0.1, box * 0.8, glyphCheck, 0);
        cairo_set_source_rgba(cr, 1, 1, 1, on ? 1.0 : 0.75);
        // The name keeps clear of the box and of the capsule's end, smaller if it must.
        const double textX = bx + box + h * 0.22, textW = w - textX - h * 0.4;
        double size = h * 0.42;
        if (double ink = textInkWidth(cr, label, size, true); ink > textW) size *= textW / ink;
        drawText(cr, label, textX, 0, textW, h, size, true);
    };
}

// These wrappers fix the label, leaving the one-bool form that pair expects.
DrawFn fadeCheck(bool on) { return checkBox("FADE", on); }
DrawFn normalizeCheck(bool on) { return checkBox("NORMALIZE", on); }

// A deterministic bar height for bar i of the tile, periodic in the tile.
double barLevel(int i, int bars) {
    // The conversion comes first because integer division would give 0 for each bar. The sines
    // make whole numbers of turns (3, 7 and 13) as t goes from 0 to 1, so bar `bars` would equal
    // bar 0 and repeated tiles join smoothly.
    double t = double(i) / bars;
    double v = 0.5 + 0.28 * std::sin(2 * M_PI * t * 3 + 0.7) + 0.16 * std::sin(2 * M_PI * t * 7 + 2.1) +
               0.06 * std::sin(2 * M_PI * t * 13);
    // The amplitudes sum to 0.5, so v could span 0 to 1. The clamp keeps a visible stub in quiet
    // places and a little headroom at the peaks.
    return std::clamp(v, 0.12, 0.98);
}

// The waveform tile: mirrored bars in the accent colours over a transparent ground. It repeats
// along the song and is squeezed fivefold at the normal zoom, so it reads as a dense wave there.
void drawWaveTile(cairo_t* cr, double w, double h, Device) {
    const int bars = 16;
    double step = w / bars, bw = step * 0.55, mid = h / 2;
    // One gradient spans the full tile height, not each bar, so short bars show mostly the sky
    // blue of the middle and only tall ones reach towards violet.
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgba(p, 0.0, kViolet.r, kViolet.g, kViolet.b, 0.95);
    cairo_pattern_add_color_stop_rgba(p, 0.5, kSky.r, kSky.g, kSky.b, 1.0);
    cairo_pattern_add_color_stop_rgba(p, 1.0, kViolet.r, kViolet.g, kViolet.b, 0.95);
    for (int i = 0; i < bars; ++i) {
        double half = barLevel(i, bars) * h * 0.42;
        // Centring each bar in its step leaves half a gap at both tile edges. With 4-unit steps
        // and 2.2-unit bars, the gap across a seam is 1.8, the same as inside the tile.
        roundedRect(cr, i * step + (step - bw) / 2, mid - half, bw, 2 * half, bw / 2);
    }
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_rectangle(cr, 0, mid - 0.5, w, 1);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.25);
    cairo_fill(cr);
}

// Behind the strip: a dark panel for the wave and, below it, the scroll band with grip ridges.
void drawStripBack(cairo_t* cr, double w, double h, Device d) {
    double wave = d == Device::Pad ? 377 : 157;
    setVertical(cr, 0, wave, hex(0x141b36), hex(0x0d1229));
    cairo_rectangle(cr, 0, 0, w, wave);
    cairo_fill(cr);
    for (double y : {0.25, 0.5, 0.75}) {
        cairo_rectangle(cr, 0, std::round(wave * y), w, 0.5);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.05);
        cairo_fill(cr);
    }
    cairo_rectangle(cr, 0, 0, w, 0.5);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.15);
    cairo_fill(cr);
    // The band.
    setVertical(cr, wave, h, hex(0x232c52), hex(0x182042));
    cairo_rectangle(cr, 0, wave, w, h - wave);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, wave, w, 1);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.18);
    cairo_fill(cr);
    // No ticks: the band holds the segment's time fields between the arrows.
}

// The record lamp: a dome that glows red when lit.
DrawFn lamp(bool lit) {
    return [=](cairo_t* cr, double w, double h, Device) {
        double cx = w / 2, cy = h / 2, r = w * 0.3;
        if (lit) glow(cr, cx, cy, w * 0.5, kRed, 0.7);
        cairo_arc(cr, cx, cy, r * 1.18, 0, 2 * M_PI);
        setVertical(cr, cy - r, cy + r, hex(0x3a4468), hex(0x171d38));
        cairo_fill(cr);
        cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
        if (lit) {
            // The inner circle sits up and to the left, inside the outer one, which is the dome's
            // own outline. The gradient therefore covers the whole dome, with its brightest spot
            // off centre like a reflection.
            cairo_pattern_t* p = cairo_pattern_create_radial(cx - r * 0.3, cy - r * 0.3, r * 0.1, cx, cy, r);
            cairo_pattern_add_color_stop_rgb(p, 0, 1, 0.85, 0.85);
            cairo_pattern_add_color_stop_rgb(p, 0.45, kRed.r, kRed.g, kRed.b);
            cairo_pattern_add_color_stop_rgb(p, 1, kRedDeep.r, kRedDeep.g, kRedDeep.b);
            cairo_set_source(cr, p);
            cairo_fill(cr);
            cairo_pattern_destroy(p);
        } else {
            setVertical(cr, cy - r, cy + r, hex(0x5a2431), hex(0x2a0f18));
            cairo_fill(cr);
        }
        cairo_save(cr);
        // This highlight stays within the dome, so it needs no clip, unlike the button gloss.
        // Restoring before the fill keeps the scale from leaking into later drawing.
        cairo_translate(cr, cx - r * 0.25, cy - r * 0.45);
        cairo_scale(cr, r * 0.45, r * 0.25);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
        cairo_set_source_rgba(cr, 1, 1, 1, lit ? 0.55 : 0.18);
        cairo_fill(cr);
    };
}

// The record button: a ring around a red dot (record) or a red square (stop).
DrawFn recordButton(bool stop, bool pressed) {
    return [=](cairo_t* cr, double w, double h, Device) {
        double cx = w / 2, cy = h / 2, r = w * 0.44;
        if (pressed) glow(cr, cx, cy, w * 0.5, kRed, 0.45);
        cairo_arc(cr, cx, cy + r * 0.05, r, 0, 2 * M_PI);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
        cairo_fill(cr);
        cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
        setVertical(cr, cy - r, cy + r, hex(0x2c3660), hex(0x151b38));
        cairo_fill(cr);
        cairo_arc(cr, cx, cy, r * 0.93, 0, 2 * M_PI);
        cairo_set_source_rgba(cr, 1, 1, 1, pressed ? 0.95 : 0.8);
        cairo_set_line_width(cr, r * 0.07);
        cairo_stroke(cr);
        RGB top = pressed ? lighter(kRed, 0.25) : kRed, bottom = pressed ? lighter(kRedDeep, 0.2) : kRedDeep;
        if (stop) {
            // The square's corners lie about 0.55 r from the centre, inside the 0.68 r of the
            // record dot, so both shapes clear the ring, whose inner edge is at 0.895 r.
            double s = r * 0.78;
            roundedRect(cr, cx - s / 2, cy - s / 2, s, s, s * 0.16);
        } else {
            cairo_arc(cr, cx, cy, r * 0.68, 0, 2 * M_PI);
        }
        // The gradient is sized for the dot, so the smaller stop square shows only its middle
        // part.
        setVertical(cr, cy - r * 0.7, cy + r * 0.7, top, bottom);
        cairo_fill(cr);
    };
}

std::vector<Art> editorScreenArt() {
    std::vector<Art> arts;
    // Makes both states at once, the stem first and the suffix last: "BG_Bat_Play" becomes
    // BG_Bat_Play_Off_Ringtone and BG_Bat_Play_On_Ringtone. What On means depends on make: pressed
    // for buttons, checked for check boxes, lit for the lamp.
    auto pair = [&](const std::string& stem, const std::string& suffix, SizeFn size,
                    const std::function<DrawFn(bool)>& make) {
        arts.push_back({stem + "_Off_" + suffix, size, make(false)});
        arts.push_back({stem + "_On_" + suffix, size, make(true)});
    };
    auto round = [&](const char* stem, SizeFn size, RGB top, RGB bottom, std::function<void(cairo_t*)> glyph,
                     double scale) {
        // The inner lambda copies the colours and glyph; pair then calls it once for each state.
        pair(stem, "Ringtone", size, [=](bool on) { return roundButton(top, bottom, glyph, scale, on); });
    };
    round("BG_Bat_Play", transportSize, kCoral, kRose, glyphPlay, 0.5);
    round("BG_Bat_Stop", transportSize, kCoral, kRose, glyphStop, 0.45);
    round("BG_Bat_Save", transportSize, kTeal, kTealDeep, glyphSave, 0.5);
    round("BG_Bat_Mus", toolSize, kViolet, hex(0x5b47e0), glyphNote, 0.5);
    round("BG_Bat_Textone", toolSize, hex(0x5e9cff), kBlueDeep, glyphMic, 0.56);
    // This stem gets the double triangle that points right.
    round("BG_Bat_Rewind", toolSize, hex(0x4a5686), hex(0x2a3360), glyphForward, 0.5);
    round("BG_Bat_Suggest", toolSize, hex(0xffb547), hex(0xe0702b), glyphSuggest, 0.52);
    // Added directly because it has a single state, so its name has no Off or On. It keeps the
    // size of the Suggest button but uses duller colours.
    arts.push_back({"BG_Bat_Suggest_Busy_Ringtone", toolSize,
                    roundButton(hex(0x8a7a66), hex(0x5c4a3a), glyphBusy, 0.5, false)});
    // The direction is fixed here and pair's flag becomes the pressed state.
    pair("BG_Bat_Arrow_Left", "Ringtone", arrowSize, [](bool on) { return arrow(true, on); });
    pair("BG_Bat_Arrow_Right", "Ringtone", arrowSize, [](bool on) { return arrow(false, on); });
    pair("Check_Bar_Fade", "Ringtone", fadeSize, fadeCheck);
    pair("Check_Bar_Normalize", "Ringtone", normalizeSize, normalizeCheck);
    arts.push_back({"Nav_Scrol_Back_Bat_Ringtone", bandEndSize, bandEnd()});
    arts.push_back({"Nav_Wave_Back_Ringtone", stripBackSize, drawStripBack});
    arts.push_back({"Nav_Wave_Ringtone", waveHeight, drawWaveTile});
    pair("Record_Lamp", "Texttone", lampSize, lamp);
    pair("Record_Rec", "Texttone", recordSize, [](bool on) { return recordButton(false, on); });
    pair("Record_Stop", "Texttone", recordSize, [](bool on) { return recordButton(true, on); });
    return arts;
}

}  // namespace

// Hands over the function, not its result, so registering builds no pictures.
ART_SET(editorScreenArt);

}  // namespace artgen
