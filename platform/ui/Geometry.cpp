/*
 * Does rectangle and affine arithmetic and converts these values to and from brace strings. Rects
 * may have a negative width or height, so most operations work from the min and max edges, not
 * from origin and size. Reading runs a small parser over the whole string and gives nullopt on any
 * mismatch or leftover text; writing sends each number through num in the same layout.
 */
#include "platform/ui/Geometry.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace ui {

// A negative width extends left of the origin: origin 10 with width -4 has minX 6 and maxX 10.
double Rect::minX() const { return std::min(origin.x, origin.x + size.width); }
double Rect::maxX() const { return std::max(origin.x, origin.x + size.width); }
double Rect::midX() const { return origin.x + size.width / 2; }
double Rect::minY() const { return std::min(origin.y, origin.y + size.height); }
double Rect::maxY() const { return std::max(origin.y, origin.y + size.height); }
double Rect::midY() const { return origin.y + size.height / 2; }

bool Rect::contains(Point p) const {
    // The right and bottom edges are excluded, so a point on the border between two adjoining
    // rects belongs to just one of them.
    return !isEmpty() && p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::contains(const Rect& r) const {
    // Here all edges are inclusive, so a non-empty rect contains itself.
    return !isEmpty() && r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
}

bool Rect::intersects(const Rect& r) const { return !intersection(r).isEmpty(); }

Rect Rect::intersection(const Rect& r) const {
    double x0 = std::max(minX(), r.minX()), x1 = std::min(maxX(), r.maxX());
    double y0 = std::max(minY(), r.minY()), y1 = std::min(maxY(), r.maxY());
    // Rects that only touch do not overlap: x ranges 0-10 and 10-15 give x0 = x1 = 10 and the
    // default rect.
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::unionWith(const Rect& r) const {
    // An empty rect adds nothing, not even its origin; otherwise an empty one at 0, 0 would
    // stretch the union to that corner.
    if (isEmpty()) return r.standardized();
    if (r.isEmpty()) return standardized();
    double x0 = std::min(minX(), r.minX()), x1 = std::max(maxX(), r.maxX());
    double y0 = std::min(minY(), r.minY()), y1 = std::max(maxY(), r.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

// Negative amounts grow the rect. The size is not clamped: a width of 10 inset by 6 becomes -2.
Rect Rect::insetBy(double dx, double dy) const {
    Rect s = standardized();
    return {s.origin.x + dx, s.origin.y + dy, s.size.width - 2 * dx, s.size.height - 2 * dy};
}

Rect Rect::inset(const EdgeInsets& e) const {
    return {origin.x + e.left, origin.y + e.top, size.width - e.left - e.right, size.height - e.top - e.bottom};
}

Rect Rect::standardized() const { return {minX(), minY(), maxX() - minX(), maxY() - minY()}; }

// Rounds outward so that the result covers the original: x from 0.5 to 1.5 becomes 0 to 2.
Rect Rect::integral() const {
    double x0 = std::floor(minX()), y0 = std::floor(minY());
    double x1 = std::ceil(maxX()), y1 = std::ceil(maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

AffineTransform AffineTransform::makeRotation(double radians) {
    double c = std::cos(radians), s = std::sin(radians);
    return {c, s, -s, c, 0, 0};
}

// Applies this transform first, then t. Moving by 10 and then scaling by 2 gives tx = 10 * 2 = 20;
// scaling first and then moving gives tx = 10.
AffineTransform AffineTransform::concat(const AffineTransform& t) const {
    return {a * t.a + b * t.c,       a * t.b + b * t.d,       c * t.a + d * t.c,
            c * t.b + d * t.d,       tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
}

std::optional<AffineTransform> AffineTransform::inverted() const {
    double det = a * d - b * c;
    // A zero determinant flattens the plane, so there is no way back. For a scale of 2 with tx 10,
    // det is 4, giving a = 0.5 and tx = -20 / 4 = -5.
    if (det == 0 || !std::isfinite(det)) return std::nullopt;
    AffineTransform r;
    r.a = d / det;
    r.b = -b / det;
    r.c = -c / det;
    r.d = a / det;
    r.tx = (c * ty - d * tx) / det;
    r.ty = (b * tx - a * ty) / det;
    return r;
}

// The result is the upright box around the four moved corners, so rotation enlarges it: a 10 by 10
// square turned 45 degrees gives about 14.14 by 14.14.
Rect AffineTransform::apply(const Rect& r) const {
    Rect s = r.standardized();
    Point p[4] = {apply(Point{s.minX(), s.minY()}), apply(Point{s.maxX(), s.minY()}),
                  apply(Point{s.minX(), s.maxY()}), apply(Point{s.maxX(), s.maxY()})};
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (auto& q : p) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

namespace {

// Reads the numbers of a brace form: "{a, b}" gives {a, b}; "{{a, b}, {c, d}}" gives {a, b, c, d}
// with the nesting given by `shape` ("2", "4", "22", "6").
struct Parser {
    // Only a reference, so the string must outlive the parser.
    const std::string& s;
    size_t i = 0;
    void ws() {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    }
    bool eat(char c) {
        ws();
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    bool number(double& out) {
        ws();
        const char* start = s.c_str() + i;
        char* end = nullptr;
        // strtod needs terminated text, hence c_str(). It also accepts "inf" and "nan", which the
        // next test refuses.
        out = std::strtod(start, &end);
        if (end == start || !std::isfinite(out)) return false;
        i += size_t(end - start);
        return true;
    }
    // Appends to out without clearing it, which lets rectFromString gather four numbers in two
    // calls. A failure may leave some numbers behind, and callers then discard the vector.
    bool group(size_t count, std::vector<double>& out) {
        if (!eat('{')) return false;
        for (size_t k = 0; k < count; ++k) {
            if (k && !eat(',')) return false;
            double v;
            if (!number(v)) return false;
            out.push_back(v);
        }
        return eat('}');
    }
    bool end() {
        ws();
        return i == s.size();
    }
};

std::optional<std::vector<double>> flat(const std::string& s, size_t count) {
    Parser p{s};
    std::vector<double> v;
    // The end test refuses trailing text such as "{1, 2} x".
    if (!p.group(count, v) || !p.end()) return std::nullopt;
    return v;
}

std::string num(double v) {
    // Negative zero compares equal to 0, so it is replaced too.
    if (v == 0) v = 0;  // no "-0"
    char buf[64];
    // Fifteen digits print 0.1 as "0.1"; seventeen would show its binary rounding error.
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

}  // namespace

std::optional<Point> pointFromString(const std::string& s) {
    auto v = flat(s, 2);
    if (!v) return std::nullopt;
    return Point{(*v)[0], (*v)[1]};
}

std::optional<Size> sizeFromString(const std::string& s) {
    auto v = flat(s, 2);
    if (!v) return std::nullopt;
    return Size{(*v)[0], (*v)[1]};
}

std::optional<Rect> rectFromString(const std::string& s) {
    Parser p{s};
    std::vector<double> v;
    // The || chain is the parse itself, run left to right and stopped at the first mismatch. "{{1,
    // 2}, {3, 4}}" leaves 1, 2, 3, 4 in v, origin before size.
    if (!p.eat('{') || !p.group(2, v) || !p.eat(',') || !p.group(2, v) || !p.eat('}') || !p.end())
        return std::nullopt;
    return Rect{v[0], v[1], v[2], v[3]};
}

std::optional<EdgeInsets> edgeInsetsFromString(const std::string& s) {
    auto v = flat(s, 4);
    if (!v) return std::nullopt;
    return EdgeInsets{(*v)[0], (*v)[1], (*v)[2], (*v)[3]};
}

std::optional<AffineTransform> affineTransformFromString(const std::string& s) {
    auto v = flat(s, 6);
    if (!v) return std::nullopt;
    return AffineTransform{(*v)[0], (*v)[1], (*v)[2], (*v)[3], (*v)[4], (*v)[5]};
}

std::string stringFromPoint(Point p) { return "{" + num(p.x) + ", " + num(p.y) + "}"; }
std::string stringFromSize(Size s) { return "{" + num(s.width) + ", " + num(s.height) + "}"; }
std::string stringFromRect(const Rect& r) { return "{" + stringFromPoint(r.origin) + ", " + stringFromSize(r.size) + "}"; }
std::string stringFromEdgeInsets(const EdgeInsets& e) {
    return "{" + num(e.top) + ", " + num(e.left) + ", " + num(e.bottom) + ", " + num(e.right) + "}";
}
// The numbers are read back by position, so this order must stay in step with
// affineTransformFromString.
std::string stringFromAffineTransform(const AffineTransform& t) {
    return "{" + num(t.a) + ", " + num(t.b) + ", " + num(t.c) + ", " + num(t.d) + ", " + num(t.tx) + ", " +
           num(t.ty) + "}";
}

}  // namespace ui
