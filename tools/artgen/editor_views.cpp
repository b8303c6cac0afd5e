// The wave view's pictures: the selection's wash and edge lines, the edge shadows, the markers,
// the play line, the time cloud and the save ring's dots.
#include <cmath>

#include "ArtKit.h"

namespace artgen {
namespace {

bool isPad(Device d) { return d == Device::Pad; }
// Height of the selection canvas: the strip's height on each device family.
double canvasHeight(Device d) { return isPad(d) ? 377 : 157; }

// The selection's wash: a warm, translucent light that lets the strip show through; one column
// tile the canvas high, repeated sideways as a pattern.
Size washSize(Device d) { return {8, canvasHeight(d)}; }
void drawWash(cairo_t* cr, double w, double h, Device) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgba(p, 0, kCoral.r, kCoral.g, kCoral.b, 0.34);
    cairo_pattern_add_color_stop_rgba(p, 0.5, kCoral.r, kCoral.g, kCoral.b, 0.24);
    cairo_pattern_add_color_stop_rgba(p, 1, kRose.r, kRose.g, kRose.b, 0.30);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// The selection's edge lines: solid accent, coral into rose down the canvas.
Size edgeSize(Device d) { return {2, canvasHeight(d)}; }
void drawEdge(cairo_t* cr, double w, double h, Device) {
    cairo_rectangle(cr, 0, 0, w, h);
    setVertical(cr, 0, h, kCoral, kRose);
    cairo_fill(cr);
}

// Edge shadows: night blue deepening towards the selection's edge, so the segment stands out.
Size shadowSize(Device d) { return isPad(d) ? Size{46, 377} : Size{20, 157}; }
DrawFn shadow(bool left) {
    return [left](cairo_t* cr, double w, double h, Device) {
        cairo_pattern_t* p = cairo_pattern_create_linear(left ? 0 : w, 0, left ? w : 0, 0);
        cairo_pattern_add_color_stop_rgba(p, 0, kNavyBottom.r, kNavyBottom.g, kNavyBottom.b, 0);
        cairo_pattern_add_color_stop_rgba(p, 1, kNavyBottom.r, kNavyBottom.g, kNavyBottom.b, 0.55);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    };
}

// A marker: a wide touch area, transparent but for a hairline down its middle and a grip near
// the bottom (coral, the accent the menu uses for what can be acted on).
Size markerSize(Device d) { return isPad(d) ? Size{132, 377} : Size{58, 157}; }
DrawFn marker(bool highlighted) {
    return [highlighted](cairo_t* cr, double w, double h, Device) {
        const double cx = w / 2;
        const double unit = h / 157.0;
        cairo_rectangle(cr, cx - 0.75 * unit, 0, 1.5 * unit, h);
        cairo_set_source_rgba(cr, 1, 1, 1, highlighted ? 0.95 : 0.75);
        cairo_fill(cr);
        const double gw = 20 * unit, gh = 34 * unit, gy = h - gh - 10 * unit;
        if (highlighted) glow(cr, cx, gy + gh / 2, gw * 1.3, kCoral, 0.55);
        // Soft drop shadow, then the grip.
        roundedRect(cr, cx - gw / 2, gy + 1.5 * unit, gw, gh, gw / 2);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
        cairo_fill(cr);
        roundedRect(cr, cx - gw / 2, gy, gw, gh, gw / 2);
        if (highlighted) setVertical(cr, gy, gy + gh, hex(0xffa070), kCoral);
        else setVertical(cr, gy, gy + gh, kCoral, kRose);
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
        cairo_set_line_width(cr, 1.2 * unit);
        cairo_stroke(cr);
        // Three grip ridges.
        cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_width(cr, 1.6 * unit);
        for (int i = -1; i <= 1; ++i) {
            const double y = gy + gh / 2 + i * 5 * unit;
            cairo_move_to(cr, cx - gw * 0.22, y);
            cairo_line_to(cr, cx + gw * 0.22, y);
        }
        cairo_stroke(cr);
    };
}

// The play line: a bright white line with a soft glow and a small head at the top.
Size playLineSize(Device d) { return isPad(d) ? Size{12, 377} : Size{8, 157}; }
void drawPlayLine(cairo_t* cr, double w, double h, Device) {
    const double cx = w / 2;
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, 0);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0);
    cairo_pattern_add_color_stop_rgba(p, 0.5, 1, 1, 1, 0.35);
    cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_rectangle(cr, cx - w * 0.125, 0, w * 0.25, h);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    cairo_move_to(cr, 0, 0);
    cairo_line_to(cr, w, 0);
    cairo_line_to(cr, cx, w * 0.9);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// The time cloud: a night-blue bubble with a light rim and a pointer down to the marker.
Size cloudSize(Device d) { return isPad(d) ? Size{120, 56} : Size{64, 32}; }
void drawCloud(cairo_t* cr, double w, double h, Device) {
    const double tip = h * 0.22, bh = h - tip - 1, r = bh * 0.42;
    auto path = [&](double dy) {
        cairo_new_path(cr);
        const double x = 1, y = 1 + dy, bw = w - 2;
        cairo_arc(cr, x + bw - r, y + r, r, -M_PI / 2, 0);
        cairo_arc(cr, x + bw - r, y + bh - 1 - r, r, 0, M_PI / 2);
        cairo_line_to(cr, w / 2 + tip, y + bh - 1);
        cairo_line_to(cr, w / 2, y + bh - 1 + tip);
        cairo_line_to(cr, w / 2 - tip, y + bh - 1);
        cairo_arc(cr, x + r, y + bh - 1 - r, r, M_PI / 2, M_PI);
        cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
    };
    path(0.8);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
    cairo_fill(cr);
    path(0);
    setVertical(cr, 0, h, hex(0x2f3a63), hex(0x1d2545));
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, kCoral.r, kCoral.g, kCoral.b, 0.8);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// The save ring's dots: a faint dim one left behind each step, and the bright one that runs ahead.
Size dimDotSize(Device d) { return isPad(d) ? Size{14, 14} : Size{7, 7}; }
void drawDimDot(cairo_t* cr, double w, double h, Device) {
    cairo_arc(cr, w / 2, h / 2, w * 0.36, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.55);
    cairo_fill(cr);
}

Size brightDotSize(Device d) { return isPad(d) ? Size{22, 22} : Size{11, 11}; }
void drawBrightDot(cairo_t* cr, double w, double h, Device) {
    glow(cr, w / 2, h / 2, w / 2, kCoral, 0.9);
    cairo_arc(cr, w / 2, h / 2, w * 0.24, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
}

std::vector<Art> editorViewArt() {
    return {
        {"Nav_Wave_Back_Light", washSize, drawWash},
        {"Nav_Wave_Back_Light_End", edgeSize, drawEdge},
        {"Nav_Wave_Back_Light_End_Grad_L", shadowSize, shadow(true)},
        {"Nav_Wave_Back_Light_End_Grad_R", shadowSize, shadow(false)},
        {"Wave_Marker", markerSize, marker(false)},
        {"Wave_Marker_On", markerSize, marker(true)},
        {"Wave_PlayLine", playLineSize, drawPlayLine},
        {"Wave_TimeCloud", cloudSize, drawCloud},
        {"BG_Bat_Save_G_On_Point", dimDotSize, drawDimDot},
        {"BG_Bat_Save_G_On_Point_Light", brightDotSize, drawBrightDot},
    };
}

ART_SET(editorViewArt);

}  // namespace
}  // namespace artgen
