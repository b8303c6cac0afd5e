#pragma once
// Points, sizes, rectangles, edge insets and affine transforms in points, with the nib string forms
// "{x, y}", "{w, h}", "{{x, y}, {w, h}}" and "{top, left, bottom, right}".
#include <optional>
#include <string>

namespace ui {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
    Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
    Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
    Point operator*(double s) const { return {x * s, y * s}; }
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(Point o, Size s) : origin(o), size(s) {}
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    bool operator==(const Rect&) const = default;

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    // Extremes of the standardised rectangle (negative sizes count from the other edge).
    double minX() const;
    double midX() const;
    double maxX() const;
    double minY() const;
    double midY() const;
    double maxY() const;
    Point center() const { return {midX(), midY()}; }

    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
    // Half-open: a point on the max edge is outside.
    bool contains(Point p) const;
    bool contains(const Rect& r) const;
    bool intersects(const Rect& r) const;
    // Empty rectangle at the origin when the two do not meet.
    Rect intersection(const Rect& r) const;
    Rect unionWith(const Rect& r) const;
    Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
    Rect insetBy(double dx, double dy) const;
    Rect inset(const EdgeInsets& e) const;
    Rect standardized() const;
    // Smallest rectangle with whole-number edges that holds this one.
    Rect integral() const;
};

// [a b 0; c d 0; tx ty 1], applied as x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const AffineTransform&) const = default;

    static AffineTransform identity() { return {}; }
    static AffineTransform makeScale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform makeTranslation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
    static AffineTransform makeRotation(double radians);

    bool isIdentity() const { return *this == AffineTransform{}; }
    // `this` applied first, then `t`.
    AffineTransform concat(const AffineTransform& t) const;
    AffineTransform scale(double sx, double sy) const { return makeScale(sx, sy).concat(*this); }
    AffineTransform translate(double x, double y) const { return makeTranslation(x, y).concat(*this); }
    AffineTransform rotate(double radians) const { return makeRotation(radians).concat(*this); }
    // nullopt when not invertible.
    std::optional<AffineTransform> inverted() const;
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Size apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
    // Bounding box of the transformed rectangle.
    Rect apply(const Rect& r) const;
};

// Nib string forms; nullopt for anything malformed (wrong count, not numbers, missing braces).
std::optional<Point> pointFromString(const std::string& s);
std::optional<Size> sizeFromString(const std::string& s);
std::optional<Rect> rectFromString(const std::string& s);
std::optional<EdgeInsets> edgeInsetsFromString(const std::string& s);
// "{a, b, c, d, tx, ty}"
std::optional<AffineTransform> affineTransformFromString(const std::string& s);
// Numbers in shortest form: "{{0, 0}, {320, 504}}", "{0.5, 1}".
std::string stringFromPoint(Point p);
std::string stringFromSize(Size s);
std::string stringFromRect(const Rect& r);
std::string stringFromEdgeInsets(const EdgeInsets& e);
std::string stringFromAffineTransform(const AffineTransform& t);

}  // namespace ui
