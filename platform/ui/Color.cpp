/*
 * Holds colours as clamped RGBA components or as an image pattern, and reads them from text and
 * nib values. The parsers reduce names, hex digits, number lists and dictionaries to the same
 * constructor, whose clamping keeps components within 0 to 1. Text that cannot be read gives
 * nullopt rather than a default colour, so callers can report the failure.
 */
#include "platform/ui/Color.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

namespace ui {

namespace {
double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
}  // namespace

Color::Color(double red, double green, double blue, double alpha)
    : m_r(clamp01(red)), m_g(clamp01(green)), m_b(clamp01(blue)), m_a(clamp01(alpha)) {}

Color Color::fromWhite(double white, double alpha) { return {white, white, white, alpha}; }

Color Color::fromRGB255(int red, int green, int blue, double alpha) {
    return {red / 255.0, green / 255.0, blue / 255.0, alpha};
}

Color Color::withPatternImage(std::shared_ptr<const Image> image) {
    Color c(0, 0, 0, 1);
    c.m_pattern = std::move(image);
    return c;
}

Color Color::withAlpha(double alpha) const {
    Color c = *this;
    // This assignment bypasses the constructor, so it has to clamp for itself. A pattern is kept
    // by the copy.
    c.m_a = clamp01(alpha);
    return c;
}

Color Color::interpolate(const Color& to, double t) const {
    if (m_pattern || to.m_pattern) return t >= 1 ? to : *this;
    // A clear end keeps the other end's hue so a fade does not pass through black.
    Color from = *this, target = to;
    // Fading from clear to opaque red gives (1, 0, 0, 0.5) at t = 0.5, not a dark red. If both
    // ends are clear, this line gives both the target's hue, because the next one reads the
    // changed from.
    if (from.m_a == 0) from = Color(target.m_r, target.m_g, target.m_b, 0);
    if (target.m_a == 0) target = Color(from.m_r, from.m_g, from.m_b, 0);
    auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return {mix(from.m_r, target.m_r), mix(from.m_g, target.m_g), mix(from.m_b, target.m_b), mix(from.m_a, target.m_a)};
}

// Components are compared exactly, without tolerance, and patterns by pointer, so two separately
// loaded copies of one picture differ.
bool Color::operator==(const Color& o) const {
    return m_r == o.m_r && m_g == o.m_g && m_b == o.m_b && m_a == o.m_a && m_pattern == o.m_pattern;
}

std::string Color::description() const {
    if (m_pattern) return "pattern";
    char buf[80];
    std::snprintf(buf, sizeof buf, "%.3f %.3f %.3f %.3f", m_r, m_g, m_b, m_a);
    return buf;
}

std::optional<Color> Color::fromString(const std::string& input) {
    std::string s = input;
    s.erase(0, s.find_first_not_of(" \t\r\n"));
    // For blank input the line above has already emptied the string; here npos + 1 wraps to 0,
    // which makes this erase harmless.
    s.erase(s.find_last_not_of(" \t\r\n") + 1);
    if (s.empty()) return std::nullopt;
    static const std::map<std::string, Color> named = {
        {"clear", clearColor()},   {"black", blackColor()},         {"white", whiteColor()},
        {"gray", grayColor()},     {"lightGray", lightGrayColor()}, {"darkGray", darkGrayColor()},
        {"red", redColor()},       {"green", greenColor()},         {"blue", blueColor()},
        {"yellow", yellowColor()}, {"orange", orangeColor()},
    };
    std::string key = s;
    // "lightGrayColor" is looked up as "lightGray". The length test leaves the bare word "Color"
    // alone, and matching is case-sensitive.
    if (key.size() > 5 && key.compare(key.size() - 5, 5, "Color") == 0) key.resize(key.size() - 5);
    if (auto it = named.find(key); it != named.end()) return it->second;
    if (s[0] == '#') {
        std::string hex = s.substr(1);
        if (hex.size() != 6 && hex.size() != 8) return std::nullopt;
        // Checking the digits first keeps stoul from throwing or from accepting a sign or a "0x"
        // prefix. "#FF8000" then gives 255, 128, 0.
        if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return std::nullopt;
        unsigned long v = std::stoul(hex, nullptr, 16);
        if (hex.size() == 6) return fromRGB255(int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255));
        return fromRGB255(int((v >> 24) & 255), int((v >> 16) & 255), int((v >> 8) & 255), double(v & 255) / 255.0);
    }
    std::istringstream in(s);
    std::vector<double> parts;
    double d;
    while (in >> d) parts.push_back(d);
    // The loop also stops at a token that is not a number; without the eof test "1 0 0 x" would
    // pass as red. Unlike the constructor, this form rejects components outside 0 to 1.
    if (!in.eof() || (parts.size() != 3 && parts.size() != 4)) return std::nullopt;
    for (double p : parts)
        if (p < 0 || p > 1) return std::nullopt;
    return Color(parts[0], parts[1], parts[2], parts.size() == 4 ? parts[3] : 1.0);
}

// The key sets are tried in order and the first complete one wins. Alpha runs from 0 to 1 even
// beside R, G and B, and defaults to opaque.
std::optional<Color> Color::fromNibValue(const foundation::Value& v) {
    if (v.isString()) return fromString(v.asString());
    if (!v.isDictionary()) return std::nullopt;
    if (v.contains("red") && v.contains("green") && v.contains("blue"))
        return Color(v["red"].asReal(), v["green"].asReal(), v["blue"].asReal(), v["alpha"].asReal(1.0));
    if (v.contains("R") && v.contains("G") && v.contains("B"))
        return fromRGB255(int(v["R"].asInteger()), int(v["G"].asInteger()), int(v["B"].asInteger()),
                          v["alpha"].asReal(1.0));
    if (v.contains("white")) return fromWhite(v["white"].asReal(), v["alpha"].asReal(1.0));
    return std::nullopt;
}

}  // namespace ui
