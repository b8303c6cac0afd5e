// The HTML engine module: HtmlDocument on litehtml.
#include "platform/ui/HtmlDocument.h"
#include "platform/ui/HtmlEngine.h"

#include <litehtml/litehtml.h>
#include <litehtml/el_text.h>
#include <litehtml/html_tag.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include <pango/pangocairo.h>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/WebView.h"

namespace ui {

namespace fs = std::filesystem;

namespace {

// Strips spaces and both kinds of quote from the two ends, in whatever mix they come, so ` "Open
// Sans"` from a CSS font list becomes `Open Sans`. Text made up of nothing else comes back empty,
// which create_font skips.
std::string trimQuotes(std::string s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '"' || s.front() == '\'')) s.erase(s.begin());
    while (!s.empty() && (s.back() == ' ' || s.back() == '"' || s.back() == '\'')) s.pop_back();
    return s;
}

bool isInside(const fs::path& path, const fs::path& root) {
    if (root.empty()) return false;
    auto p = path.lexically_normal();
    auto r = root.lexically_normal();
    // The walk stops at the first element that differs or where either path ends; the path is
    // inside when the root has been used up by then. For root "/a/b/" the last element is empty,
    // and the return below accepts that as used up too.
    auto [rootEnd, pathIt] = std::mismatch(r.begin(), r.end(), p.begin(), p.end());
    // A trailing separator gives an empty last element.
    return rootEnd == r.end() || (std::next(rootEnd) == r.end() && rootEnd->empty());
}

// An embedded frame: a box of the size its attributes give; the page shows it as a black box and
// a tap on it follows its address.
class FrameElement : public litehtml::html_tag {
public:
    explicit FrameElement(const std::shared_ptr<litehtml::document>& doc) : html_tag(doc) {}
    // Turns the size attributes into CSS, so width="560" height="315" becomes
    // "width:560px;height:315px;" and the normal box layout does the rest. With neither attribute
    // no style is added and the style sheets decide the size.
    void parse_attributes() override {
        std::string style;
        if (const char* w = get_attr("width")) style += std::string("width:") + w + "px;";
        if (const char* h = get_attr("height")) style += std::string("height:") + h + "px;";
        if (!style.empty()) add_style(style, "");
        html_tag::parse_attributes();
    }
    // The player itself is not embedded: the box shows a play button, and a tap opens the address.
    void draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) override {
        // The base class paints the element's own background and borders first; the button must
        // come after or it would be covered.
        html_tag::draw(hdc, x, y, clip);
        auto* cr = reinterpret_cast<cairo_t*>(hdc);
        if (!cr || m_pos.width <= 0 || m_pos.height <= 0) return;
        // m_pos is relative to the x and y passed in, so both are added to get the centre of the
        // box on the surface.
        double cx = x + m_pos.x + m_pos.width / 2.0, cy = y + m_pos.y + m_pos.height / 2.0;
        // The radius is 16% of the shorter side: a 320 by 180 box gets a disc of radius 28.8,
        // which fits whatever the proportions.
        double r = std::min(m_pos.width, m_pos.height) * 0.16;
        cairo_save(cr);
        cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
        cairo_fill(cr);
        // The triangle runs from 0.3 r left of the centre to 0.5 r right of it. Its three corners
        // average to nearly cx, so it looks centred in the disc although its tip reaches further
        // than its base.
        cairo_move_to(cr, cx - r * 0.3, cy - r * 0.45);
        cairo_line_to(cr, cx + r * 0.5, cy);
        cairo_line_to(cr, cx - r * 0.3, cy + r * 0.45);
        cairo_close_path(cr);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.12);
        cairo_fill(cr);
        cairo_restore(cr);
    }
};

// One font handed to litehtml. The description is a raw pointer that copies of the entry share;
// the copy in m_fonts is the one that counts, and it is freed once, by delete_font or by the
// Container's destructor.
struct FontEntry {
    PangoFontDescription* desc = nullptr;
    unsigned decoration = 0;
    litehtml::font_metrics metrics;
};

void setColor(cairo_t* cr, const litehtml::web_color& c) {
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

// Adds a closed path to the context and leaves filling, clipping or stroking to the caller.
// Corners are circular: the horizontal radius of a corner serves for both directions.
void roundedRect(cairo_t* cr, const litehtml::position& p, const litehtml::border_radiuses& r) {
    double x = p.x, y = p.y, w = p.width, h = p.height;
    // Starts a fresh subpath, since cairo_arc would otherwise draw a line from whatever point was
    // current before.
    cairo_new_sub_path(cr);
    // Takes the corner point, its radius and the angle its quarter turn starts at. With y pointing
    // down, cairo's growing angles run clockwise, so the four calls below go round from the top
    // left and cairo joins the arcs with straight edges.
    auto corner = [&](double cx, double cy, double rx, double a1) {
        double rad = std::max(0.0, rx);
        if (rad <= 0) {
            cairo_line_to(cr, cx, cy);
            return;
        }
        // Moves the arc's centre from the corner into the box: to the right for the two left
        // corners, down for the two top ones. For the top left, a1 is pi and the centre is (x +
        // rad, y + rad). The exact comparisons hold because the calls below pass the very same
        // expressions.
        double ox = (a1 == M_PI || a1 == M_PI / 2) ? rad : -rad;
        double oy = (a1 == M_PI || a1 == 3 * M_PI / 2) ? rad : -rad;
        cairo_arc(cr, cx + ox, cy + oy, rad, a1, a1 + M_PI / 2);
    };
    corner(x, y, r.top_left_x, M_PI);
    corner(x + w, y, r.top_right_x, 3 * M_PI / 2);
    corner(x + w, y + h, r.bottom_right_x, 0);
    corner(x, y + h, r.bottom_left_x, M_PI / 2);
    cairo_close_path(cr);
}

bool sameColor(const litehtml::web_color& a, const litehtml::web_color& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

bool hasRadius(const litehtml::border_radiuses& r) {
    return r.top_left_x || r.top_right_x || r.bottom_left_x || r.bottom_right_x;
}

}  // namespace

// What litehtml calls back into while it parses, lays out and paints a page: it supplies fonts,
// text widths, pictures, style sheets and the viewport size, and draws with cairo. Parsing happens
// in load; after that m_viewport has to be set before a render and m_clips emptied before a draw,
// both of which LitehtmlDocument does. Files named by the page are found through resolveLocal, so
// its folder check covers pictures and style sheets alike.
class Container : public litehtml::document_container {
public:
    Container(fs::path pageFolder, fs::path root) : m_pageFolder(std::move(pageFolder)), m_root(std::move(root)) {
        // One layout reused for every measurement in text_width, which sets its font and text
        // afresh on each call.
        m_layout = pango_layout_new(text::measuringContext());
        // A starting size for size and media questions asked while load is parsing, before
        // layout() has given the real one.
        m_viewport.width = 320;
        m_viewport.height = 480;
    }
    ~Container() {
        // The document must go first: its destructor calls delete_font on this container, which
        // needs m_fonts alive. m_document is the first member declared, so left to itself it would
        // be destroyed last, after the fonts. The loop then frees the descriptions still left.
        m_document.reset();
        for (auto& [id, f] : m_fonts) pango_font_description_free(f.desc);
        g_object_unref(m_layout);
    }

    // Parses the page and builds its element tree; nothing is laid out yet. The document keeps
    // `this` as a plain pointer, so the container must stay at one address for as long as the
    // document lives.
    void load(const std::string& html) {
        // Shared by all documents so the default style sheet is parsed once, on the first load. It
        // is kept for the life of the process because documents hold a pointer to it.
        static litehtml::context* context = [] {
            auto* c = new litehtml::context();
            c->load_master_stylesheet(HtmlDocument::defaultStylesheet());
            return c;
        }();
        m_document = litehtml::document::createFromUTF8(html.c_str(), this, context);
    }

    // --- fonts and text ---
    litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight, litehtml::font_style italic,
                                   unsigned int decoration, litehtml::font_metrics* fm) override {
        // Builds a Pango description from the CSS family list, measures it, and files it under a
        // new id that litehtml passes back when measuring and drawing.
        FontEntry f;
        f.desc = pango_font_description_new();
        std::string families;
        std::stringstream list(faceName ? faceName : "");
        std::string family;
        while (std::getline(list, family, ',')) {
            family = trimQuotes(family);
            if (family.empty()) continue;
            // Generic and platform names are replaced by the app's system font before Pango sees
            // them: "'Open Sans', sans-serif" becomes Open Sans followed by the system family. The
            // match is exact, including case.
            if (family == "sans-serif" || family == "system-ui" || family == "-apple-system" || family == "Helvetica")
                family = Font::systemFontFamily();
            families += (families.empty() ? "" : ",") + family;
        }
        pango_font_description_set_family(f.desc, families.empty() ? Font::systemFontFamily().c_str() : families.c_str());
        // The size is in pixels, so it is set as an absolute size, which Pango does not scale by
        // the resolution as it would a point size: 16 becomes 16 * PANGO_SCALE units.
        pango_font_description_set_absolute_size(f.desc, size * PANGO_SCALE);
        pango_font_description_set_weight(f.desc, static_cast<PangoWeight>(std::clamp(weight, 100, 1000)));
        pango_font_description_set_style(f.desc, italic == litehtml::fontStyleItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
        f.decoration = decoration;
        PangoFontMetrics* m = pango_context_get_metrics(text::measuringContext(), f.desc, nullptr);
        // Ascent and descent are rounded up to whole pixels so a line box is not shorter than its
        // glyphs need. draw_text finds the baseline from this same descent, so the two have to
        // stay in step.
        f.metrics.ascent = int(std::ceil(pango_font_metrics_get_ascent(m) / double(PANGO_SCALE)));
        f.metrics.descent = int(std::ceil(pango_font_metrics_get_descent(m) / double(PANGO_SCALE)));
        f.metrics.height = f.metrics.ascent + f.metrics.descent;
        // An estimate from the ascent, not a measured value: an ascent of 15 gives 7. It is at
        // least 1, and also places the strike-through line.
        f.metrics.x_height = std::max(1, int(f.metrics.ascent * 0.52));
        pango_font_metrics_unref(m);
        if (fm) *fm = f.metrics;
        // Counts up before use, so the first id is 1, 0 is never a font, and the id of a deleted
        // font is not given out again.
        litehtml::uint_ptr id = ++m_nextFont;
        m_fonts[id] = f;
        return id;
    }
    void delete_font(litehtml::uint_ptr font) override {
        auto it = m_fonts.find(font);
        if (it == m_fonts.end()) return;
        pango_font_description_free(it->second.desc);
        m_fonts.erase(it);
    }
    // Returns null for an unknown id, which the callers treat as nothing to measure or draw. The
    // pointer stays good until that font is deleted, since map entries do not move.
    const FontEntry* font(litehtml::uint_ptr id) const {
        auto it = m_fonts.find(id);
        return it == m_fonts.end() ? nullptr : &it->second;
    }
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) override {
        auto* f = font(hFont);
        if (!f || !text) return 0;
        pango_layout_set_font_description(m_layout, f->desc);
        pango_layout_set_text(m_layout, text, -1);
        PangoRectangle logical;
        pango_layout_get_extents(m_layout, nullptr, &logical);
        // Rounded up to whole pixels, so a width of 41.2 reserves 42 and the text does not run
        // into what follows.
        return int(std::ceil(logical.width / double(PANGO_SCALE)));
    }
    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                   litehtml::web_color color, const litehtml::position& pos) override {
        auto* f = font(hFont);
        auto* cr = reinterpret_cast<cairo_t*>(hdc);
        if (!f || !text || !cr) return;
        cairo_save(cr);
        applyClip(cr);
        // Draws with a layout made for this surface instead of the measuring one. It is given the
        // shared font options, and the layout must be told its context changed or it may keep
        // results worked out with the old options.
        PangoLayout* layout = pango_cairo_create_layout(cr);
        pango_cairo_context_set_font_options(pango_layout_get_context(layout), text::fontOptions());
        pango_layout_context_changed(layout);
        pango_layout_set_font_description(layout, f->desc);
        pango_layout_set_text(layout, text, -1);
        double baseline = pango_layout_get_baseline(layout) / double(PANGO_SCALE);
        // Text is placed by its baseline, not its top, because the layout's own ascent can differ
        // from the rounded metrics, for instance when a fallback font steps in. With a box bottom
        // at 120 and a descent of 4 the baseline is at 116; a layout baseline of 15.2 then puts
        // the layout's top at 100.8.
        double baselineY = pos.bottom() - f->metrics.descent;
        setColor(cr, color);
        cairo_move_to(cr, pos.x, baselineY - baseline);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
        // Decorations are one-pixel bars across the whole box, painted in the text colour still
        // set on the context.
        auto line = [&](double y) {
            cairo_rectangle(cr, pos.x, y, pos.width, 1);
            cairo_fill(cr);
        };
        if (f->decoration & litehtml::font_decoration_underline) line(baselineY + 1);
        if (f->decoration & litehtml::font_decoration_linethrough) line(baselineY - f->metrics.x_height / 2.0);
        if (f->decoration & litehtml::font_decoration_overline) line(pos.y);
        cairo_restore(cr);
    }
    // At 96 pixels and 72 points to the inch, 12pt gives 16px.
    int pt_to_px(int pt) const override { return int(std::round(pt * 96.0 / 72.0)); }
    int get_default_font_size() const override { return 16; }
    const litehtml::tchar_t* get_default_font_name() const override { return m_defaultFont.c_str(); }
    // Handles upper and lower case through GLib, which knows UTF-8 and may return a string of
    // another length, hence the new buffer that is copied and then freed with g_free. Other
    // transforms leave the text as it is.
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override {
        if (tt == litehtml::text_transform_uppercase || tt == litehtml::text_transform_lowercase) {
            gchar* t = tt == litehtml::text_transform_uppercase ? g_utf8_strup(text.c_str(), -1) : g_utf8_strdown(text.c_str(), -1);
            text = t;
            g_free(t);
        }
    }

    // --- pictures ---
    std::shared_ptr<Image> image(const litehtml::tchar_t* src) {
        // Finds a picture the page refers to, reading its file the first time. The cache key is
        // the resolved path, so different spellings of one file share an entry. The result is
        // stored as it comes, so a file that gave null is not read again on each repaint.
        if (!src || !*src) return nullptr;
        auto path = resolveLocal(src);
        if (!path) return nullptr;
        auto key = path->string();
        auto it = m_images.find(key);
        if (it != m_images.end()) return it->second;
        auto img = Image::imageWithContentsOfFile(key);
        m_images[key] = img;
        return img;
    }
    // Fills the cache early; the result is picked up later by get_image_size and the drawing
    // calls.
    void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t*, bool) override { image(src); }
    // A picture that cannot be had reports 0 by 0, so it takes no room unless the page's styles
    // give it a size.
    void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t*, litehtml::size& sz) override {
        auto img = image(src);
        sz.width = img ? int(std::round(img->size().width)) : 0;
        sz.height = img ? int(std::round(img->size().height)) : 0;
    }
    void drawImage(cairo_t* cr, const Image& img, double x, double y, double w, double h) {
        // A zero width or height must not reach cairo_scale: a scale of 0 cannot be inverted and
        // would put the whole context into an error state.
        if (!img.surface() || w <= 0 || h <= 0) return;
        cairo_save(cr);
        cairo_translate(cr, x, y);
        // Scales from the surface's pixels, not its size in points: a surface 200 pixels wide
        // drawn 100 wide is scaled by 0.5.
        cairo_scale(cr, w / img.pixelWidth(), h / img.pixelHeight());
        cairo_set_source_surface(cr, img.surface(), 0, 0);
        // The filter belongs to the source pattern, so it has to be set after the source is.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_restore(cr);
    }

    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override {
        auto* cr = reinterpret_cast<cairo_t*>(hdc);
        if (!cr) return;
        cairo_save(cr);
        applyClip(cr);
        // The box becomes a clip, so the colour and the picture below can simply be painted and
        // are cut to its shape. Rounded corners follow the border box; otherwise the clip box
        // applies.
        if (hasRadius(bg.border_radius)) roundedRect(cr, bg.border_box, bg.border_radius);
        else cairo_rectangle(cr, bg.clip_box.x, bg.clip_box.y, bg.clip_box.width, bg.clip_box.height);
        cairo_clip(cr);
        if (bg.color.alpha) {
            setColor(cr, bg.color);
            cairo_paint(cr);
        }
        // The picture goes over the colour. The size must be positive because the tiling loops
        // step by it and would not end with a step of 0.
        if (auto img = image(bg.image.c_str()); img && bg.image_size.width > 0 && bg.image_size.height > 0) {
            double w = bg.image_size.width, h = bg.image_size.height;
            double x0 = bg.position_x, y0 = bg.position_y;
            const auto& clip = bg.clip_box;
            bool rx = bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_x;
            bool ry = bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_y;
            // Along a repeating axis, steps back by whole tiles to the last start at or before the
            // clip's edge. With x0 = 50, w = 20 and the clip at 0: ceil(2.5) = 3 tiles, so it
            // starts at -10. If x0 is left of the clip the count is negative and the start moves
            // right instead.
            double startX = rx ? x0 - std::ceil((x0 - clip.x) / w) * w : x0;
            double startY = ry ? y0 - std::ceil((y0 - clip.y) / h) * h : y0;
            // Where an axis does not repeat, the condition compares with the start, so the loop
            // runs exactly once.
            for (double y = startY; ry ? y < clip.bottom() : y == startY; y += h)
                for (double x = startX; rx ? x < clip.right() : x == startX; x += w) drawImage(cr, *img, x, y, w, h);
        }
        cairo_restore(cr);
    }

    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& b, const litehtml::position& p, bool) override {
        auto* cr = reinterpret_cast<cairo_t*>(hdc);
        if (!cr) return;
        // The style matters just for whether a side shows; a visible side is painted solid.
        auto visible = [](const litehtml::border& side) {
            return side.width > 0 && side.style != litehtml::border_style_none && side.style != litehtml::border_style_hidden;
        };
        cairo_save(cr);
        applyClip(cr);
        // A single stroked outline can stand for the border only if the four sides agree in width
        // and colour and all show; otherwise each side is filled as its own rectangle, with square
        // corners.
        bool uniform = b.left.width == b.top.width && b.top.width == b.right.width && b.right.width == b.bottom.width &&
                       sameColor(b.left.color, b.top.color) && sameColor(b.top.color, b.right.color) &&
                       sameColor(b.right.color, b.bottom.color) &&
                       visible(b.left) && visible(b.top) && visible(b.right) && visible(b.bottom);
        if (uniform && hasRadius(b.radius)) {
            // A stroke lies half on either side of its path, so the path is moved in by half the
            // width to keep the line within the box. For a 4-pixel border on a box 100 wide, the
            // path starts 2 in and is 96 wide.
            double half = b.top.width / 2.0;
            litehtml::position inner(int(p.x + half), int(p.y + half), int(p.width - 2 * half), int(p.height - 2 * half));
            roundedRect(cr, inner, b.radius);
            setColor(cr, b.top.color);
            cairo_set_line_width(cr, b.top.width);
            cairo_stroke(cr);
        } else {
            auto side = [&](const litehtml::border& s, double x, double y, double w, double h) {
                if (!visible(s)) return;
                setColor(cr, s.color);
                cairo_rectangle(cr, x, y, w, h);
                cairo_fill(cr);
            };
            // Top and bottom span the full width and the sides the full height, so they overlap in
            // the corners, where the left and right colours win because they come last.
            side(b.top, p.x, p.y, p.width, b.top.width);
            side(b.bottom, p.x, p.bottom() - b.bottom.width, p.width, b.bottom.width);
            side(b.left, p.x, p.y, b.left.width, p.height);
            side(b.right, p.right() - b.right.width, p.y, b.right.width, p.height);
        }
        cairo_restore(cr);
    }

    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override {
        auto* cr = reinterpret_cast<cairo_t*>(hdc);
        if (!cr) return;
        cairo_save(cr);
        applyClip(cr);
        // A marker picture takes precedence; if it cannot be loaded, the shape for the marker type
        // is drawn instead.
        if (auto img = image(marker.image.c_str())) {
            drawImage(cr, *img, marker.pos.x, marker.pos.y, marker.pos.width, marker.pos.height);
        } else {
            const auto& p = marker.pos;
            setColor(cr, marker.color);
            switch (marker.marker_type) {
            case litehtml::list_style_type_circle:
                cairo_set_line_width(cr, 1);
                // The radius is half a pixel short so the one-pixel outline stays in the box: a
                // width of 6 gives radius 2.5 and an outer edge at 3.
                cairo_arc(cr, p.x + p.width / 2.0, p.y + p.height / 2.0, p.width / 2.0 - 0.5, 0, 2 * M_PI);
                cairo_stroke(cr);
                break;
            case litehtml::list_style_type_square:
                cairo_rectangle(cr, p.x, p.y, p.width, p.height);
                cairo_fill(cr);
                break;
            case litehtml::list_style_type_none:
                break;
            // Any type without a case of its own gets a filled dot.
            default:
                cairo_arc(cr, p.x + p.width / 2.0, p.y + p.height / 2.0, p.width / 2.0, 0, 2 * M_PI);
                cairo_fill(cr);
                break;
            }
        }
        cairo_restore(cr);
    }

    // --- clipping ---
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool, bool) override {
        m_clips.push_back(pos);
    }
    void del_clip() override {
        if (!m_clips.empty()) m_clips.pop_back();
    }
    // Narrows the context to the intersection of the open clips. A cairo clip can only shrink, so
    // callers must wrap this in cairo_save and cairo_restore or the clip would carry over into
    // later drawing.
    void applyClip(cairo_t* cr) {
        for (auto& c : m_clips) {
            cairo_rectangle(cr, c.x, c.y, c.width, c.height);
            cairo_clip(cr);
        }
    }

    // --- the page ---
    void set_caption(const litehtml::tchar_t* caption) override {
        m_title.clear();
        bool space = false;
        for (const char* c = caption; c && *c; ++c) {
            if (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r') {
                space = !m_title.empty();
                continue;
            }
            if (space) m_title += ' ';
            space = false;
            m_title += *c;
        }
    }
    // The page's base address has no effect: relative references are resolved against
    // m_pageFolder.
    void set_base_url(const litehtml::tchar_t*) override {}
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override {}
    void set_cursor(const litehtml::tchar_t*) override {}
    // Supplies a style sheet the page refers to. If the address is not a readable local file the
    // text is left as passed in; if reading fails it becomes empty. The text is cut to the size
    // limit that WebView sets.
    void import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring&) override {
        auto path = resolveLocal(url);
        if (!path) return;
        text = foundation::readFile(*path).valueOr("").substr(0, WebView::kMaxPageSize);
    }
    void get_client_rect(litehtml::position& client) const override {
        client = litehtml::position(0, 0, m_viewport.width, m_viewport.height);
    }
    // Returning null tells litehtml to build its usual element for the tag; just iframe gets a
    // class of its own.
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t* tag, const litehtml::string_map&,
                                                      const std::shared_ptr<litehtml::document>& doc) override {
        if (tag && std::string(tag) == "iframe") return std::make_shared<FrameElement>(doc);
        return nullptr;
    }
    void get_media_features(litehtml::media_features& media) const override {
        media.type = litehtml::media_type_screen;
        // Device size and viewport size are the same here, so at a width of 320 a query on either
        // one gives the same answer.
        media.width = media.device_width = m_viewport.width;
        media.height = media.device_height = m_viewport.height;
        media.color = 8;
        media.resolution = 96;
    }
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
        language = "en";
        culture.clear();
    }

    // Decides which file, if any, a reference in the page stands for. It gives nothing for other
    // schemes, bare fragments, files outside m_root and paths that are not regular files; just the
    // outside case is logged. Without a page folder nothing resolves, not even an absolute path.
    std::optional<fs::path> resolveLocal(const std::string& href) const {
        if (href.empty() || m_pageFolder.empty()) return std::nullopt;
        // The query and fragment are cut off before percent decoding, so "a.png?v=2" finds a.png
        // while "a%23b.png" still names a file with a # in it. A reference such as "#top" is empty
        // after this and names no file.
        std::string ref = href.substr(0, href.find_first_of("?#"));
        if (ref.empty()) return std::nullopt;
        fs::path path;
        if (ref.rfind("file:", 0) == 0) {
            auto url = foundation::URL::fromString(ref);
            if (!url) return std::nullopt;
            path = url->path();
        } else if (ref.find(':') != std::string::npos) {
            return std::nullopt;  // another scheme: nothing local
        } else {
            path = ref.front() == '/' ? fs::path(ref) : m_pageFolder / foundation::URL::percentDecode(ref);
        }
        // Must follow decoding and come before the folder check: "..%2Fx.png" becomes "../x.png",
        // and normalising then shows where it really points.
        path = path.lexically_normal();
        if (!isInside(path, m_root)) {
            foundation::LogString("web view: " + href + " lies outside the page's folder; not read");
            return std::nullopt;
        }
        // The error-code form reports a missing or unreadable path as false instead of throwing.
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) return std::nullopt;
        return path;
    }

    litehtml::document::ptr m_document;
    fs::path m_pageFolder;
    fs::path m_root;
    std::string m_title;
    // Kept as a member because get_default_font_name returns a pointer into it.
    std::string m_defaultFont = Font::systemFontFamily();
    std::map<litehtml::uint_ptr, FontEntry> m_fonts;
    litehtml::uint_ptr m_nextFont = 0;
    std::map<std::string, std::shared_ptr<Image>> m_images;
    std::vector<litehtml::position> m_clips;
    litehtml::size m_viewport;
    PangoLayout* m_layout = nullptr;
};

namespace {

// Tells which elements start and end a line in the plain text. Table cells are not among them, so
// the cells of a row share one line.
bool isBlock(const litehtml::element::ptr& el) {
    auto d = el->get_display();
    return d == litehtml::display_block || d == litehtml::display_list_item || d == litehtml::display_table ||
           d == litehtml::display_table_row || d == litehtml::display_table_caption;
}

// Appends the visible text below an element in document order, skipping hidden subtrees. Newlines
// go in freely before and after blocks, and collapse later drops the blank lines this makes. An
// iframe contributes its address in brackets.
void collectText(const litehtml::element::ptr& el, std::string& out) {
    if (el->get_display() == litehtml::display_none) return;
    if (dynamic_cast<litehtml::el_text*>(el.get())) {
        std::string t;
        el->get_text(t);
        out += t;
        return;
    }
    const char* tag = el->get_tagName();
    std::string name = tag ? tag : "";
    bool block = isBlock(el) || name == "br";
    if (block) out += '\n';
    if (name == "iframe") {
        if (const char* src = el->get_attr("src")) out += std::string("[") + src + "]";
    }
    for (size_t i = 0; i < el->get_children_count(); ++i) collectText(el->get_child(int(i)), out);
    if (block) out += '\n';
}

// Tidies raw text line by line: runs of blanks become one space, line ends are trimmed and empty
// lines vanish. "  a \n\n b  c " becomes "a" and "b c" on two lines.
std::string collapse(const std::string& raw) {
    std::istringstream lines(raw);
    std::string line, out;
    while (std::getline(lines, line, '\n')) {
        std::string collapsed;
        bool space = false;
        for (char ch : line) {
            if (ch == ' ' || ch == '\t' || ch == '\r') {
                space = !collapsed.empty();
                continue;
            }
            if (space) collapsed += ' ';
            space = false;
            collapsed += ch;
        }
        if (collapsed.empty()) continue;
        if (!out.empty()) out += '\n';
        out += collapsed;
    }
    return out;
}

// Gathers the rectangles of the innermost boxes instead of the element's own, since a link broken
// over two lines is not one rectangle: each piece of text or picture gives its own. Empty boxes
// are left out.
void collectBoxes(const litehtml::element::ptr& el, std::vector<Rect>& rects) {
    if (dynamic_cast<litehtml::el_text*>(el.get()) || el->is_replaced() || el->get_children_count() == 0) {
        auto p = el->get_placement();
        if (p.width > 0 && p.height > 0) rects.push_back(Rect{double(p.x), double(p.y), double(p.width), double(p.height)});
        return;
    }
    for (size_t i = 0; i < el->get_children_count(); ++i) collectBoxes(el->get_child(int(i)), rects);
}

// Collects visible links in document order, taking href from an anchor and src from an iframe.
// Once an element counts as a link its children are not searched; an anchor without an address is
// passed through to them.
void collectLinks(const litehtml::element::ptr& el, std::vector<WebLink>& links) {
    if (el->get_display() == litehtml::display_none) return;
    const char* tag = el->get_tagName();
    std::string name = tag ? tag : "";
    const char* href = name == "a" ? el->get_attr("href") : name == "iframe" ? el->get_attr("src") : nullptr;
    if (href && *href) {
        WebLink link;
        link.href = href;
        std::string raw;
        collectText(el, raw);
        link.text = collapse(raw);
        // An iframe is tapped as a whole, so its full box is the target rather than the boxes
        // within it.
        if (name == "iframe") {
            auto p = el->get_placement();
            link.rects.push_back(Rect{double(p.x), double(p.y), double(p.width), double(p.height)});
        } else {
            collectBoxes(el, link.rects);
        }
        links.push_back(std::move(link));
        return;
    }
    for (size_t i = 0; i < el->get_children_count(); ++i) collectLinks(el->get_child(int(i)), links);
}

}  // namespace

// Wraps one parsed page. The constructor parses, so title and text are there at once, while
// height, drawing and the rectangles in links() depend on the last layout() and need it to be
// called first. The container sits behind a unique_ptr so that its address, which the litehtml
// document holds, stays fixed.
class LitehtmlDocument final : public HtmlDocument {
public:
    LitehtmlDocument(const std::string& html, fs::path pageFolder, fs::path readableRoot)
        : m_container(std::make_unique<Container>(std::move(pageFolder), std::move(readableRoot))) {
        m_container->load(html);
    }

    double layout(double width, double viewportHeight) override {
        // The viewport must be set before the two calls below, since litehtml reads it back
        // through the container. Fractions are dropped, so 375.9 lays out at 375, and sizes below
        // 1 become 1.
        m_container->m_viewport.width = std::max(1, int(width));
        m_container->m_viewport.height = std::max(1, int(viewportHeight));
        auto& doc = m_container->m_document;
        if (!doc) return 0;
        // Re-evaluates the media queries for the new size; render comes after it so the layout
        // uses the styles that now apply.
        doc->media_changed();
        doc->render(m_container->m_viewport.width);
        return doc->height();
    }

    double height() const override { return m_container->m_document ? m_container->m_document->height() : 0; }

    void draw(cairo_t* cr, const Rect& clip) override {
        auto& doc = m_container->m_document;
        if (!doc || !cr) return;
        // Rounds the clip outward to whole pixels. The extra 1 makes up for the floored origin: a
        // clip from 10.9 with width 20 ends at 30.9, and 10 + 20 would stop short of it while 31
        // covers it.
        litehtml::position c(int(std::floor(clip.x())), int(std::floor(clip.y())), int(std::ceil(clip.width())) + 1,
                             int(std::ceil(clip.height())) + 1);
        // Each draw starts without clips, so nothing left on the stack by an earlier one can cut
        // it.
        m_container->m_clips.clear();
        // The context travels through litehtml as an integer handle, which the container's drawing
        // methods cast back. The page is drawn with its top left at the context's origin, so the
        // caller does any scrolling beforehand.
        doc->draw(reinterpret_cast<litehtml::uint_ptr>(cr), 0, 0, &c);
    }

    const std::string& title() const override { return m_container->m_title; }

    std::string text() const override {
        auto& doc = m_container->m_document;
        if (!doc || !doc->root()) return {};
        std::string raw;
        collectText(doc->root(), raw);
        return collapse(raw);
    }

    // Walks the tree anew on each call; the rectangles are in page coordinates as of the last
    // layout.
    std::vector<WebLink> links() const override {
        std::vector<WebLink> links;
        auto& doc = m_container->m_document;
        if (doc && doc->root()) collectLinks(doc->root(), links);
        return links;
    }

    std::optional<fs::path> resolveLocal(const std::string& href) const override {
        return m_container->resolveLocal(href);
    }

private:
    std::unique_ptr<Container> m_container;
};

// Holds no state of its own, so one instance can make documents for the whole program.
class LitehtmlEngine final : public HtmlEngine {
public:
    std::unique_ptr<HtmlDocument> makeDocument(const std::string& html, fs::path pageFolder,
                                               fs::path readableRoot) override {
        return std::make_unique<LitehtmlDocument>(html, std::move(pageFolder), std::move(readableRoot));
    }
};

}  // namespace ui

// The entry point of the module. C linkage and default visibility keep its name plain and exported
// so that it can be looked up by name. The engine is a static object: the caller must not delete
// it.
extern "C" __attribute__((visibility("default"))) void* tonesmith_module_html() {
    static ui::LitehtmlEngine engine;
    // Converted to the base class before it becomes void*, because the receiver has to cast back
    // to exactly the type that went in, HtmlEngine*.
    return static_cast<ui::HtmlEngine*>(&engine);
}
