/*
 * Draws shapes, pictures and text into a bitmap through cairo and pango. Each fill or stroke
 * builds a path, turns the stored colour into a cairo source just before use, and then paints;
 * text goes through a small cache of shaped layouts. Fill and stroke colours, global alpha and the
 * pattern anchor live outside cairo, so they are stacked in step with cairo's own saved state, and
 * saves, restores and transparency layers must nest properly. A per-thread stack of contexts at
 * the end serves code that draws into whichever context is current.
 */
#include "platform/ui/GraphicsContext.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/ui/TextLayout.h"

namespace ui {

namespace {

// The six numbers are kept in the order xx, yx, xy, yy, x0, y0, which is the argument order of
// cairo_matrix_init. fromCairo writes the same order, so both must change together.
cairo_matrix_t toCairo(const double m[6]) {
    cairo_matrix_t c;
    cairo_matrix_init(&c, m[0], m[1], m[2], m[3], m[4], m[5]);
    return c;
}

void fromCairo(const cairo_matrix_t& c, double m[6]) {
    m[0] = c.xx;
    m[1] = c.yx;
    m[2] = c.xy;
    m[3] = c.yy;
    m[4] = c.x0;
    m[5] = c.y0;
}

}  // namespace

// A scale that is zero, negative or NaN becomes 1. The pixel size is rounded to the nearest whole
// number and is at least 1: 100.3 points at scale 2 give 200.6, so 201 pixels, and a zero size
// still gets one pixel.
GraphicsContext::GraphicsContext(Size sizeInPoints, double scale, bool opaque)
    : m_size(sizeInPoints), m_scale(scale > 0 ? scale : 1.0) {
    double w = std::max(1.0, std::round(sizeInPoints.width * m_scale));
    double h = std::max(1.0, std::round(sizeInPoints.height * m_scale));
    // The finite test comes first because converting an infinite double to an integer is
    // undefined.
    if (std::isfinite(w) && std::isfinite(h) && Image::canAllocateBitmap((long long)w, (long long)h))
        m_target = Image::blank(int(w), int(h), m_scale);
    if (!m_target) {
        // Drawing goes nowhere rather than crashing; callers see isValid() false and no image.
        foundation::Log("GraphicsContext: cannot make a bitmap of %.0f x %.0f pixels; drawing is dropped", w, h);
        m_valid = false;
        m_target = Image::blank(1, 1, m_scale);
    }
    m_cr = cairo_create(m_target->surface());
    if (opaque) {
        cairo_set_source_rgb(m_cr, 0, 0, 0);
        cairo_paint(m_cr);
    }
    // From here on user space is in points. The black fill above ran before this, but paint covers
    // the whole surface under any transform.
    cairo_scale(m_cr, m_scale, m_scale);
    // This must follow the scaling, since it records the current matrix as the anchor for pattern
    // colours.
    setPatternOrigin();
}

GraphicsContext::GraphicsContext(const std::shared_ptr<Image>& target)
    : m_target(target), m_size(target ? target->size() : Size{}), m_scale(target ? target->scale() : 1.0) {
    if (!m_target || !m_target->isBitmap()) {
        foundation::Log("GraphicsContext: the target is not a bitmap; drawing is dropped");
        m_valid = false;
        m_target = Image::blank(1, 1, m_scale);
    }
    m_cr = cairo_create(m_target->surface());
    cairo_scale(m_cr, m_scale, m_scale);
    setPatternOrigin();
}

// Each cache entry holds one reference to its layout. m_layout only points at one of them, so
// releasing it too would be a double unref.
GraphicsContext::~GraphicsContext() {
    for (auto& e : m_layouts) g_object_unref(e.layout);
    if (m_pango) g_object_unref(m_pango);
    cairo_destroy(m_cr);
}

int GraphicsContext::pixelWidth() const { return m_valid ? m_target->pixelWidth() : 0; }
int GraphicsContext::pixelHeight() const { return m_valid ? m_target->pixelHeight() : 0; }

// Returning a reference needs an object that outlives the call, hence the static null pointer for
// the invalid case.
const std::shared_ptr<Image>& GraphicsContext::targetImage() const {
    static const std::shared_ptr<Image> none;
    return m_valid ? m_target : none;
}

// The transform, clip, operator, line settings and antialiasing are saved by cairo_save; the
// values held in members go on m_stack. The two stacks must grow and shrink together. A path under
// construction belongs to neither.
void GraphicsContext::saveGState() {
    State s{m_alpha, m_fill, m_stroke, {}};
    std::copy(m_patternBase, m_patternBase + 6, s.patternBase);
    m_stack.push_back(std::move(s));
    cairo_save(m_cr);
}

void GraphicsContext::restoreGState() {
    if (m_stack.empty()) return;  // unbalanced restore: ignore rather than corrupt cairo's stack
    cairo_restore(m_cr);
    State& s = m_stack.back();
    m_alpha = s.alpha;
    m_fill = s.fill;
    m_stroke = s.stroke;
    std::copy(s.patternBase, s.patternBase + 6, m_patternBase);
    m_stack.pop_back();
}

// Colours are only stored here. They reach cairo in applySource at each fill or stroke, because
// image and text drawing replace cairo's source in between.
void GraphicsContext::setFillColor(const Color& color) { m_fill = color; }
void GraphicsContext::setStrokeColor(const Color& color) { m_stroke = color; }
void GraphicsContext::setLineWidth(double width) { cairo_set_line_width(m_cr, width); }

void GraphicsContext::setLineCap(LineCap cap) {
    cairo_set_line_cap(m_cr, cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                             : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                      : CAIRO_LINE_CAP_BUTT);
}

void GraphicsContext::setLineJoin(LineJoin join) {
    cairo_set_line_join(m_cr, join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                              : join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                        : CAIRO_LINE_JOIN_MITER);
}

// An empty list turns dashing off, and a single length is used for both dash and gap. Lengths must
// not be negative or all zero: cairo then enters an error state and ignores later drawing.
void GraphicsContext::setLineDash(const std::vector<double>& lengths, double phase) {
    cairo_set_dash(m_cr, lengths.data(), int(lengths.size()), phase);
}

void GraphicsContext::setAlpha(double alpha) { m_alpha = std::clamp(alpha, 0.0, 1.0); }
double GraphicsContext::alpha() const { return m_alpha; }

void GraphicsContext::setBlendMode(BlendMode mode) {
    cairo_operator_t op = CAIRO_OPERATOR_OVER;
    if (mode == BlendMode::Clear) op = CAIRO_OPERATOR_CLEAR;
    if (mode == BlendMode::Copy) op = CAIRO_OPERATOR_SOURCE;
    if (mode == BlendMode::Multiply) op = CAIRO_OPERATOR_MULTIPLY;
    cairo_set_operator(m_cr, op);
}

// This affects shapes only; cairo takes text antialiasing from the font options.
void GraphicsContext::setShouldAntialias(bool on) {
    cairo_set_antialias(m_cr, on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void GraphicsContext::setPatternOrigin() {
    cairo_matrix_t m;
    cairo_get_matrix(m_cr, &m);
    fromCairo(m, m_patternBase);
}

void GraphicsContext::applySource(const Color& color) {
    if (!color.isPattern()) {
        cairo_set_source_rgba(m_cr, color.red(), color.green(), color.blue(), color.alpha() * m_alpha);
        return;
    }
    const Image* pattern = color.patternImage().get();
    // An on-demand picture repeats its tile; one without a tile cannot be a pattern.
    if (pattern && !pattern->isBitmap()) pattern = pattern->tile().get();
    if (!pattern) {
        cairo_set_source_rgba(m_cr, 0, 0, 0, 0);
        return;
    }
    const Image& img = *pattern;
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(img.surface());
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_REPEAT);
    // user -> device (CTM), device -> anchor space (inverse base), anchor points -> image pixels.
    cairo_matrix_t ctm, base, scale, m;
    cairo_get_matrix(m_cr, &ctm);
    base = toCairo(m_patternBase);
    // If the anchor matrix has no inverse, tiles are anchored to device pixels instead.
    if (cairo_matrix_invert(&base) != CAIRO_STATUS_SUCCESS) cairo_matrix_init_identity(&base);
    cairo_matrix_init_scale(&scale, img.scale(), img.scale());
    // cairo_matrix_multiply applies its first operand first. With context and image both at scale
    // 2 and the origin moved 10 points right since anchoring, user x 0 maps to device 20, anchor
    // 10 and image pixel 20, so the tiling stays fixed while the drawing moves.
    cairo_matrix_multiply(&m, &ctm, &base);
    cairo_matrix_multiply(&m, &m, &scale);
    cairo_pattern_set_matrix(pat, &m);
    cairo_set_source(m_cr, pat);
    // The context took its own reference in cairo_set_source, so this drops only the local one.
    cairo_pattern_destroy(pat);
}

void GraphicsContext::fillCurrentPath(bool preserve) {
    applySource(m_fill);
    // cairo_fill has no alpha argument, so a translucent pattern is painted through the path used
    // as a clip. The save and restore confine that clip, but they leave the path in place, so it
    // must be cleared explicitly unless the caller wants to keep it.
    if (m_fill.isPattern() && m_alpha < 1) {
        cairo_save(m_cr);
        cairo_clip_preserve(m_cr);
        cairo_paint_with_alpha(m_cr, m_alpha);
        cairo_restore(m_cr);
        if (!preserve) cairo_new_path(m_cr);
        return;
    }
    if (preserve)
        cairo_fill_preserve(m_cr);
    else
        cairo_fill(m_cr);
}

void GraphicsContext::strokeCurrentPath(bool preserve) {
    applySource(m_stroke);
    if (preserve)
        cairo_stroke_preserve(m_cr);
    else
        cairo_stroke(m_cr);
}

// Like the other one-call shape methods, this discards any path being built, so it must not be
// called between beginPath and fillPath.
void GraphicsContext::fillRect(const Rect& r) {
    cairo_new_path(m_cr);
    cairo_rectangle(m_cr, r.x(), r.y(), r.width(), r.height());
    fillCurrentPath(false);
}

void GraphicsContext::strokeRect(const Rect& r) {
    cairo_new_path(m_cr);
    cairo_rectangle(m_cr, r.x(), r.y(), r.width(), r.height());
    strokeCurrentPath(false);
}

// The clear operator ignores the source, so fill colour and global alpha play no part; the save
// and restore bring back the blend mode afterwards.
void GraphicsContext::clearRect(const Rect& r) {
    cairo_save(m_cr);
    cairo_set_operator(m_cr, CAIRO_OPERATOR_CLEAR);
    cairo_new_path(m_cr);
    cairo_rectangle(m_cr, r.x(), r.y(), r.width(), r.height());
    cairo_fill(m_cr);
    cairo_restore(m_cr);
}

void GraphicsContext::fillEllipseInRect(const Rect& r) {
    cairo_new_path(m_cr);
    addEllipseInRect(r);
    fillCurrentPath(false);
}

void GraphicsContext::strokeEllipseInRect(const Rect& r) {
    cairo_new_path(m_cr);
    addEllipseInRect(r);
    strokeCurrentPath(false);
}

void GraphicsContext::strokeLine(Point from, Point to) {
    cairo_new_path(m_cr);
    cairo_move_to(m_cr, from.x, from.y);
    cairo_line_to(m_cr, to.x, to.y);
    strokeCurrentPath(false);
}

void GraphicsContext::beginPath() { cairo_new_path(m_cr); }
void GraphicsContext::moveTo(Point p) { cairo_move_to(m_cr, p.x, p.y); }
void GraphicsContext::addLineTo(Point p) { cairo_line_to(m_cr, p.x, p.y); }
void GraphicsContext::addCurveTo(Point a, Point b, Point e) { cairo_curve_to(m_cr, a.x, a.y, b.x, b.y, e.x, e.y); }
void GraphicsContext::addRect(const Rect& r) { cairo_rectangle(m_cr, r.x(), r.y(), r.width(), r.height()); }

// The radius is limited to half the shorter side: for a 40 by 20 rectangle, 15 becomes 10 and the
// short ends turn into half circles. A radius of zero or less gives a plain rectangle.
void GraphicsContext::addRoundedRect(const Rect& rect, double radius) {
    Rect r = rect.standardized();
    double rad = std::min({radius, r.width() / 2, r.height() / 2});
    if (rad <= 0) {
        addRect(r);
        return;
    }
    // Starting a new subpath avoids a line from the previous current point. The arcs then run
    // clockwise from the top right corner, and cairo joins each to the next with a straight edge.
    cairo_new_sub_path(m_cr);
    cairo_arc(m_cr, r.maxX() - rad, r.minY() + rad, rad, -M_PI / 2, 0);
    cairo_arc(m_cr, r.maxX() - rad, r.maxY() - rad, rad, 0, M_PI / 2);
    cairo_arc(m_cr, r.minX() + rad, r.maxY() - rad, rad, M_PI / 2, M_PI);
    cairo_arc(m_cr, r.minX() + rad, r.minY() + rad, rad, M_PI, 3 * M_PI / 2);
    cairo_close_path(m_cr);
}

void GraphicsContext::addEllipseInRect(const Rect& rect) {
    Rect r = rect.standardized();
    // An empty rectangle adds nothing; scaling by zero would make the matrix singular and put
    // cairo into an error state.
    if (r.isEmpty()) return;
    cairo_save(m_cr);
    cairo_translate(m_cr, r.midX(), r.midY());
    cairo_scale(m_cr, r.width() / 2, r.height() / 2);
    cairo_new_sub_path(m_cr);
    cairo_arc(m_cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(m_cr);
    // Path points are converted to device space as they are added, so the ellipse survives this
    // restore. Dropping the uneven scale before stroking keeps the line equally thick all round.
    cairo_restore(m_cr);
}

// cairo_arc runs through increasing angles and cairo_arc_negative through decreasing ones. From 0
// to pi/2 the first draws a quarter circle, the second the other three quarters. An existing
// current point is joined to the start of the arc by a line.
void GraphicsContext::addArc(Point c, double radius, double startAngle, double endAngle, bool clockwise) {
    if (clockwise)
        cairo_arc(m_cr, c.x, c.y, radius, startAngle, endAngle);
    else
        cairo_arc_negative(m_cr, c.x, c.y, radius, startAngle, endAngle);
}

void GraphicsContext::closePath() { cairo_close_path(m_cr); }
void GraphicsContext::fillPath() { fillCurrentPath(false); }
void GraphicsContext::strokePath() { strokeCurrentPath(false); }
// The fill keeps the path for the stroke, which comes second so that the inner half of the line
// lies over the fill.
void GraphicsContext::fillAndStrokePath() {
    fillCurrentPath(true);
    strokeCurrentPath(false);
}

// A clip can only narrow the one in force; restoreGState is the way to widen it again.
void GraphicsContext::clipToRect(const Rect& r) {
    cairo_new_path(m_cr);
    cairo_rectangle(m_cr, r.x(), r.y(), r.width(), r.height());
    cairo_clip(m_cr);
}

void GraphicsContext::clip() { cairo_clip(m_cr); }

// The box is in current user space, so it changes with the transform even when the clip does not.
Rect GraphicsContext::clipBoundingBox() const {
    double x0, y0, x1, y1;
    cairo_clip_extents(m_cr, &x0, &y0, &x1, &y1);
    return {x0, y0, x1 - x0, y1 - y0};
}

void GraphicsContext::translateCTM(double tx, double ty) { cairo_translate(m_cr, tx, ty); }
void GraphicsContext::scaleCTM(double sx, double sy) { cairo_scale(m_cr, sx, sy); }
void GraphicsContext::rotateCTM(double radians) { cairo_rotate(m_cr, radians); }

// The new transform acts on points before the existing one does, as with translateCTM and
// scaleCTM.
void GraphicsContext::concatCTM(const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(m_cr, &m);
}

AffineTransform GraphicsContext::getCTM() const {
    cairo_matrix_t m;
    cairo_get_matrix(m_cr, &m);
    // The constructor's pixel scale is the last step of the matrix, so dividing all six entries
    // removes it: at scale 2, a 10 point shift is stored as 20 and returned as 10.
    return {m.xx / m_scale, m.yx / m_scale, m.xy / m_scale, m.yy / m_scale, m.x0 / m_scale, m.y0 / m_scale};
}

void GraphicsContext::drawImage(const Image& image, const Rect& rect) {
    if (rect.isEmpty() || m_alpha <= 0) return;
    if (!image.isBitmap()) {
        // Only the part inside the clip is asked for, so a picture of any length costs what shows.
        Size s = image.size();
        // Written as negated comparisons so that a NaN size is rejected as well, before it is used
        // as a divisor.
        if (!(s.width > 0) || !(s.height > 0)) return;
        saveGState();
        translateCTM(rect.x(), rect.y());
        scaleCTM(rect.width() / s.width, rect.height() / s.height);
        // After the translate and scale the clip box is in the picture's own coordinates, so it
        // can be cut directly against the picture's bounds.
        Rect part = clipBoundingBox().intersection({0, 0, s.width, s.height});
        if (!part.isEmpty()) {
            bool group = m_alpha < 1;
            double alpha = m_alpha;
            if (group) {
                beginTransparencyLayer(alpha);
                // The layer applies the alpha once to the finished picture. Leaving m_alpha below
                // 1 would also fade each element, and overlapping parts would show through one
                // another.
                m_alpha = 1;
            }
            image.drawPart(*this, part);
            if (group) {
                m_alpha = alpha;
                endTransparencyLayer();
            }
        }
        restoreGState();
        return;
    }
    cairo_save(m_cr);
    cairo_translate(m_cr, rect.x(), rect.y());
    // Here one user unit becomes one image pixel: a 40 pixel wide image in a 20 point rectangle is
    // scaled by 0.5.
    cairo_scale(m_cr, rect.width() / image.pixelWidth(), rect.height() / image.pixelHeight());
    cairo_set_source_surface(m_cr, image.surface(), 0, 0);
    cairo_pattern_t* src = cairo_get_source(m_cr);
    // Padding repeats the edge pixels, so bilinear filtering does not blend the border with
    // transparency outside the image. The pattern belongs to the context and must not be destroyed
    // here.
    cairo_pattern_set_extend(src, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(src, CAIRO_FILTER_BILINEAR);
    cairo_new_path(m_cr);
    cairo_rectangle(m_cr, 0, 0, image.pixelWidth(), image.pixelHeight());
    if (m_alpha >= 1) {
        cairo_fill(m_cr);
    } else {
        cairo_clip(m_cr);
        cairo_paint_with_alpha(m_cr, m_alpha);
    }
    cairo_restore(m_cr);
}

void GraphicsContext::drawImage(const Image& image, Point origin) {
    Size s = image.size();
    drawImage(image, Rect{origin.x, origin.y, s.width, s.height});
}

// Unlike a pattern colour, the tiling is anchored at the rectangle's own corner and not at the
// stored pattern origin.
void GraphicsContext::drawTiledImage(const Image& source, const Rect& rect) {
    if (rect.isEmpty() || m_alpha <= 0) return;
    const Image* tile = source.isBitmap() ? &source : source.tile().get();
    if (!tile) return;
    const Image& image = *tile;
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(image.surface());
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_REPEAT);
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, image.scale(), image.scale());
    // The shift acts before the scale: with rect x 5 and image scale 2, user x 8 becomes 3 and
    // then pixel 6.
    cairo_matrix_translate(&m, -rect.x(), -rect.y());
    cairo_pattern_set_matrix(pat, &m);
    cairo_save(m_cr);
    cairo_set_source(m_cr, pat);
    cairo_new_path(m_cr);
    cairo_rectangle(m_cr, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_clip(m_cr);
    cairo_paint_with_alpha(m_cr, m_alpha);
    cairo_restore(m_cr);
    cairo_pattern_destroy(pat);
}

Size GraphicsContext::drawText(const std::string& s, const Rect& rect, const Font& font, const Color& color,
                               TextAlignment alignment, int maxLines, LineBreakMode mode) {
    if (s.empty()) return {0, 0};
    if (!m_pango) {
        m_pango = pango_cairo_create_context(m_cr);
        pango_cairo_context_set_font_options(m_pango, text::fontOptions());
        // At 72 dots per inch one font point equals one user unit.
        pango_cairo_context_set_resolution(m_pango, 72);
    } else {
        // The transform may have changed since the last call. If pango sees a difference the
        // context's serial changes, and layouts cached under the old serial no longer match.
        pango_cairo_update_context(m_cr, m_pango);
    }
    // Shaping is the dearest part of a frame that redraws a few labels: layouts are kept per
    // text and style and reused while the context (fonts, scale) stays the same.
    std::string key = s;
    // Everything that shapes or positions the lines must be in the key, or a wrong layout would be
    // reused. Colour is left out because it is applied only when drawing.
    key += '\x1f' + font.familyName() + '\x1f' + std::to_string(font.pointSize()) + (font.isBold() ? "b" : "") +
           (font.isItalic() ? "i" : "") + '\x1f' + std::to_string(rect.width()) + '\x1f' + std::to_string(maxLines) +
           '\x1f' + std::to_string(int(mode)) + '\x1f' + std::to_string(int(alignment));
    guint serial = pango_context_get_serial(m_pango);
    LayoutEntry* entry = nullptr;
    for (auto& e : m_layouts)
        if (e.key == key && e.serial == serial) {
            entry = &e;
            break;
        }
    if (!entry) {
        // The entry added first is dropped, however recently it was used. Entries with an outdated
        // serial are not purged separately; they leave the same way.
        if (m_layouts.size() >= kLayoutCacheSize) {
            g_object_unref(m_layouts.front().layout);
            m_layouts.erase(m_layouts.begin());
        }
        PangoLayout* made = pango_layout_new(m_pango);
        text::configure(made, s, font, rect.width(), maxLines, mode, alignment);
        m_layouts.push_back({key, made, serial, text::measure(made, maxLines)});
        // The pointer is taken after push_back, which may move the entries to new storage.
        entry = &m_layouts.back();
    }
    m_layout = entry->layout;
    Size used = entry->used;
    cairo_save(m_cr);
    // Lines past the limit are hidden by clipping to the measured height, with one point spare on
    // either side.
    bool clipLines = maxLines > 0 && pango_layout_get_line_count(m_layout) > maxLines;
    if (clipLines) {
        cairo_new_path(m_cr);
        cairo_rectangle(m_cr, rect.x() - 1, rect.y(), std::max(rect.width(), used.width) + 2, used.height);
        cairo_clip(m_cr);
    }
    applySource(color);
    cairo_move_to(m_cr, rect.x(), rect.y());
    // applySource leaves global alpha out of a pattern, so the text is drawn into a group and that
    // group is painted with the alpha.
    if (color.isPattern() && m_alpha < 1) {
        cairo_push_group(m_cr);
        pango_cairo_show_layout(m_cr, m_layout);
        cairo_pop_group_to_source(m_cr);
        cairo_paint_with_alpha(m_cr, m_alpha);
    } else {
        pango_cairo_show_layout(m_cr, m_layout);
    }
    cairo_restore(m_cr);
    return used;
}

Size GraphicsContext::drawText(const std::string& s, Point origin, const Font& font, const Color& color) {
    return drawText(s, Rect{origin.x, origin.y, 0, 0}, font, color, TextAlignment::Left, 0, LineBreakMode::Clip);
}

// cairo_push_group also saves cairo's state, so a transform or clip set inside the layer ends with
// it. Colours and m_alpha are members and are not reset by the matching end call.
void GraphicsContext::beginTransparencyLayer(double alpha) {
    m_layerAlphas.push_back(std::clamp(alpha, 0.0, 1.0));
    cairo_push_group(m_cr);
}

void GraphicsContext::endTransparencyLayer() {
    // An unmatched end is ignored, since popping a group that was never pushed would put cairo
    // into an error state.
    if (m_layerAlphas.empty()) return;
    double a = m_layerAlphas.back();
    m_layerAlphas.pop_back();
    cairo_pop_group_to_source(m_cr);
    cairo_paint_with_alpha(m_cr, a);
}

std::shared_ptr<Image> GraphicsContext::imageFromContext() const {
    if (!m_valid) return nullptr;
    // Pending drawing must reach the surface before its pixels are read.
    cairo_surface_flush(m_target->surface());
    auto copy = Image::blank(m_target->pixelWidth(), m_target->pixelHeight(), m_scale);
    cairo_t* cr = cairo_create(copy->surface());
    cairo_set_source_surface(cr, m_target->surface(), 0, 0);
    // The source operator copies alpha along with colour instead of blending. The new cairo
    // context has no point scale, so pixels are copied one to one.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(copy->surface());
    return copy;
}

namespace {
// Each thread has its own stack, so begin, draw and end must happen on the same thread. Holding
// the contexts by pointer keeps their addresses steady when a nested begin grows the vector.
thread_local std::vector<std::unique_ptr<GraphicsContext>> t_imageContexts;
}

void beginImageContext(Size size, bool opaque, double scale) {
    // The constructor takes scale before opaque, the reverse of this function. Swapped arguments
    // would still compile, because bool and double convert to each other.
    t_imageContexts.push_back(std::make_unique<GraphicsContext>(size, scale, opaque));
}

// The pointer is owned by the stack and is valid until the matching endImageContext.
GraphicsContext* currentContext() { return t_imageContexts.empty() ? nullptr : t_imageContexts.back().get(); }

// Taking the image leaves the context on the stack, so endImageContext is still required. The
// result is null when no context is open or the current one is not valid.
std::shared_ptr<Image> imageFromCurrentImageContext() {
    auto* c = currentContext();
    return c ? c->imageFromContext() : nullptr;
}

void endImageContext() {
    if (!t_imageContexts.empty()) t_imageContexts.pop_back();
}

}  // namespace ui
