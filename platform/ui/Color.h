#pragma once
// A colour: RGBA components from 0 to 1 (not premultiplied), or a repeating image pattern.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace ui {

class Image;

class Color {
public:
    // Clear.
    Color() = default;
    Color(double red, double green, double blue, double alpha = 1.0);
    static Color fromWhite(double white, double alpha = 1.0);
    // From 0-255 components, alpha 0-1.
    static Color fromRGB255(int red, int green, int blue, double alpha = 1.0);
    // A colour that fills with the image repeated from the origin of the drawing space.
    static Color withPatternImage(std::shared_ptr<const Image> image);

    static Color clearColor() { return Color(); }
    static Color blackColor() { return {0, 0, 0, 1}; }
    static Color whiteColor() { return {1, 1, 1, 1}; }
    static Color grayColor() { return {0.5, 0.5, 0.5, 1}; }
    static Color lightGrayColor() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
    static Color darkGrayColor() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }
    static Color redColor() { return {1, 0, 0, 1}; }
    static Color greenColor() { return {0, 1, 0, 1}; }
    static Color blueColor() { return {0, 0, 1, 1}; }
    static Color yellowColor() { return {1, 1, 0, 1}; }
    static Color orangeColor() { return {1, 0.5, 0, 1}; }

    // Nib and description forms: a named colour ("clearColor", "white", "grayColor"...),
    // "#RRGGBB" / "#RRGGBBAA", "r g b [a]" with components 0-1, or a dictionary with "red",
    // "green", "blue" and optional "alpha" (0-1) or "R", "G", "B" (0-255). nullopt otherwise.
    static std::optional<Color> fromString(const std::string& s);
    static std::optional<Color> fromNibValue(const foundation::Value& v);

    double red() const { return m_r; }
    double green() const { return m_g; }
    double blue() const { return m_b; }
    double alpha() const { return m_a; }
    bool isClear() const { return m_a <= 0 && !m_pattern; }
    bool isPattern() const { return m_pattern != nullptr; }
    const std::shared_ptr<const Image>& patternImage() const { return m_pattern; }

    Color withAlpha(double alpha) const;
    // Component-wise blend; t = 0 gives this colour, 1 gives `to` (patterns jump at the end).
    Color interpolate(const Color& to, double t) const;
    bool operator==(const Color& o) const;
    bool operator!=(const Color& o) const { return !(*this == o); }
    // "r g b a" with three decimals, or "pattern".
    std::string description() const;

private:
    double m_r = 0, m_g = 0, m_b = 0, m_a = 0;
    std::shared_ptr<const Image> m_pattern;
};

}  // namespace ui
