/*
 * Turns font names and nib values into pango descriptions and lays text out to measure it. A Font
 * keeps its family, size and style beside a description built from them, which its copies share.
 * Its line height and text sizes come from a short-lived layout on the calling thread's measuring
 * context: configure sets it up, then measure reads it, in that order, since the text, width and
 * line limit must be in place first. Pango counts in units of 1/PANGO_SCALE, so lengths are
 * multiplied on the way in and divided on the way out.
 */
#include "platform/ui/Font.h"

#include <cmath>
#include <sstream>
#include <vector>

#include "platform/foundation/Text.h"
#include "platform/ui/TextLayout.h"

namespace ui {

namespace text {

// Built once, on the first call, and kept for the life of the process, so callers must not destroy
// it. With metric hinting off, advances are not rounded to whole pixels.
const cairo_font_options_t* fontOptions() {
    static cairo_font_options_t* options = [] {
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        return o;
    }();
    return options;
}

// Each thread gets its own context, made on first use and released when the thread ends. The
// caller borrows it: unreferencing it would leave the holder with a dangling pointer.
PangoContext* measuringContext() {
    struct Holder {
        PangoContext* ctx = nullptr;
        ~Holder() {
            if (ctx) g_object_unref(ctx);
        }
    };
    thread_local Holder holder;
    if (!holder.ctx) {
        PangoFontMap* map = pango_cairo_font_map_get_default();
        holder.ctx = pango_font_map_create_context(map);
        pango_cairo_context_set_font_options(holder.ctx, fontOptions());
        pango_cairo_context_set_resolution(holder.ctx, 72);
    }
    return holder.ctx;
}

namespace {

// Whether a run may end before the character at `p`: not inside a cluster (a mark, a joiner or a
// selector joins the character before it), so splitting there changes no shape.
bool startsCluster(const char* p, const char* previous) {
    gunichar c = g_utf8_get_char(p);
    gunichar before = g_utf8_get_char(previous);
    // The joiner is tested on both sides because it binds the character after it as well as the
    // one before.
    if (g_unichar_ismark(c) || before == 0x200D || c == 0x200D) return false;
    if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x1F3FB && c <= 0x1F3FF)) return false;
    // Refuses even the gap between two whole flags: telling it from the middle of a pair would
    // mean counting back through the text.
    if (c >= 0x1F1E6 && c <= 0x1F1FF) return false;  // flags come in pairs
    return true;
}

}  // namespace

// Returns ascending byte offsets, without 0 or the text's end. With a runLength of 4, "abc def
// ghi" gives 4 and 8, each just after a space; "abcdefghij" has no space, so its only cut waits
// for twice the length, at 8. The text must be valid UTF-8, as the walk trusts each lead byte for
// the character's length.
std::vector<size_t> runBoundaries(const std::string& text, size_t runLength) {
    std::vector<size_t> cuts;
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* runStart = begin;
    const char* previous = nullptr;
    for (const char* p = begin; p < end; previous = p, p = g_utf8_next_char(p)) {
        // The test for a previous character comes first: it rules out a cut at 0 and lets the code
        // below read through the pointer.
        if (!previous || size_t(p - runStart) < runLength) continue;
        // After a space where there is one nearby, so words keep their shaping whole.
        const bool afterSpace = *previous == ' ';
        if ((afterSpace || size_t(p - runStart) >= 2 * runLength) && startsCluster(p, previous)) {
            cuts.push_back(size_t(p - begin));
            runStart = p;
        }
    }
    return cuts;
}

// Sets each of these properties on every call, with a null attribute list or -1 where one does not
// apply, so a layout used again keeps none of them from its last text. A width of 0 or less means
// no wrapping and no ellipsis.
void configure(PangoLayout* layout, const std::string& anyText, const Font& font, double width, int maxLines,
               LineBreakMode mode, TextAlignment alignment) {
    // Pango refuses invalid UTF-8 as a whole (and says so on the console): damaged bytes show as
    // replacement characters instead.
    std::string repaired;
    // The reference binds to the caller's string or to the repaired one without a copy, so the
    // latter has to be declared outside this expression to live long enough. The run offsets below
    // count bytes of this text, not of the argument.
    const std::string& textValue = foundation::isValidUtf8(anyText) ? anyText : (repaired = foundation::validUtf8(anyText));
    pango_layout_set_font_description(layout, font.pangoDescription());
    pango_layout_set_text(layout, textValue.c_str(), int(textValue.size()));
    // Pango shapes the rest of a run again at every line it breaks, so wrapping one long run costs
    // the square of its length; neutral attributes on alternate pieces end runs every so often and
    // keep wrapping linear.
    PangoAttrList* runs = nullptr;
    // Without a width nothing wraps, and a text of at most two runs is left whole.
    if (width > 0 && textValue.size() > 2 * kRunLength) {
        runs = pango_attr_list_new();
        size_t from = 0;
        bool mark = true;
        auto cuts = runBoundaries(textValue, kRunLength);
        // The text's end closes the last piece; without it the tail after the last cut would get
        // no attribute.
        cuts.push_back(textValue.size());
        for (size_t cut : cuts) {
            // Marking every second piece makes each cut a change between having the attribute and
            // lacking it. With cuts at 4 and 8 in 11 bytes, 0-4 and 8-11 are marked and 4-8 is
            // bare.
            if (mark) {
                PangoAttribute* a = pango_attr_letter_spacing_new(0);
                a->start_index = guint(from);
                a->end_index = guint(cut);
                // The list takes ownership of the attribute, so it is not freed here.
                pango_attr_list_insert(runs, a);
            }
            mark = !mark;
            from = cut;
        }
    }
    // The layout takes its own reference to the list, which is why ours is dropped next. Null
    // clears attributes set earlier.
    pango_layout_set_attributes(layout, runs);
    if (runs) pango_attr_list_unref(runs);
    // Rounded down so that lines do not exceed the width asked for; -1 turns wrapping off.
    pango_layout_set_width(layout, width > 0 ? int(std::floor(width * PANGO_SCALE)) : -1);
    pango_layout_set_wrap(layout, mode == LineBreakMode::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_NONE;
    // Truncation applies to a limited number of lines; unlimited text wraps.
    if (width > 0 && maxLines > 0) {
        if (mode == LineBreakMode::TruncateTail) ellipsize = PANGO_ELLIPSIZE_END;
        if (mode == LineBreakMode::TruncateHead) ellipsize = PANGO_ELLIPSIZE_START;
        if (mode == LineBreakMode::TruncateMiddle) ellipsize = PANGO_ELLIPSIZE_MIDDLE;
    }
    pango_layout_set_ellipsize(layout, ellipsize);
    // With ellipsizing, a negative height is the most lines per paragraph.
    pango_layout_set_height(layout, ellipsize != PANGO_ELLIPSIZE_NONE ? -maxLines : -1);
    switch (alignment) {
        case TextAlignment::Left: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
        case TextAlignment::Center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
        case TextAlignment::Right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
    }
}

// Gives the size in points of the first maxLines lines, or of the whole layout when the limit is 0
// or less or is not reached. The line walk serves modes without an ellipsis, where pango itself
// does not stop at the limit.
Size measure(PangoLayout* layout, int maxLines) {
    int lines = pango_layout_get_line_count(layout);
    if (maxLines <= 0 || lines <= maxLines) {
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        return {double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE};
    }
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    double width = 0, bottom = 0;
    for (int i = 0; i < maxLines; ++i) {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        width = std::max(width, double(logical.width) / PANGO_SCALE);
        bottom = double(logical.y + logical.height) / PANGO_SCALE;
        if (!pango_layout_iter_next_line(iter)) break;
    }
    pango_layout_iter_free(iter);
    return {width, bottom};
}

}  // namespace text

namespace {
// The shared pointer frees the description with pango's own function once the last copy of the
// font is gone. The size has a floor of 0.1 here, while the Font goes on reporting the size it was
// given.
std::shared_ptr<PangoFontDescription> makeDescription(const std::string& family, double size, bool bold, bool italic) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, family.c_str());
    pango_font_description_set_absolute_size(d, std::max(size, 0.1) * PANGO_SCALE);
    pango_font_description_set_weight(d, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return std::shared_ptr<PangoFontDescription>(d, pango_font_description_free);
}
}  // namespace

Font::Font() : Font(systemFontFamily(), 17) {}

Font::Font(const std::string& family, double pointSize, bool bold, bool italic)
    : m_family(family), m_size(pointSize), m_bold(bold), m_italic(italic),
      m_desc(makeDescription(family, pointSize, bold, italic)) {}

std::string Font::systemFontFamily() { return "DejaVu Sans"; }
Font Font::systemFontOfSize(double size) { return Font(systemFontFamily(), size); }
Font Font::boldSystemFontOfSize(double size) { return Font(systemFontFamily(), size, true); }
Font Font::italicSystemFontOfSize(double size) { return Font(systemFontFamily(), size, false, true); }

// Splits at the last dash: "Helvetica-BoldOblique" becomes the family Helvetica with both styles
// set. The suffix leaves the family name even when it sets no style, so "Helvetica-Light" gives
// plain Helvetica.
Font Font::fontWithName(const std::string& name, double size) {
    std::string family = name;
    bool bold = false, italic = false;
    auto dash = name.rfind('-');
    if (dash != std::string::npos) {
        std::string style = name.substr(dash + 1);
        family = name.substr(0, dash);
        bold = style.find("Bold") != std::string::npos;
        italic = style.find("Oblique") != std::string::npos || style.find("Italic") != std::string::npos;
    }
    return Font(family, size, bold, italic);
}

// The range test must precede the cast, which relies on the enum's values being 0 to 2.
std::optional<TextAlignment> textAlignmentFromNibValue(const foundation::Value& v) {
    if (v.isNumber()) {
        auto n = v.asInteger();
        if (n < 0 || n > 2) return std::nullopt;
        return TextAlignment(n);
    }
    std::string s = v.asString();
    if (s == "left") return TextAlignment::Left;
    if (s == "center") return TextAlignment::Center;
    if (s == "right") return TextAlignment::Right;
    return std::nullopt;
}

// A bare number is a system font size. The dictionary form suits families with spaces, since the
// string form is split at white space and takes two words at most.
std::optional<Font> Font::fromNibValue(const foundation::Value& v) {
    if (v.isNumber()) return v.asReal() > 0 ? std::optional<Font>(systemFontOfSize(v.asReal())) : std::nullopt;
    if (v.isDictionary()) {
        double size = v["size"].asReal(0);
        if (size <= 0) return std::nullopt;
        std::string name = v["name"].asString();
        if (name.empty() || name == "system") return systemFontOfSize(size);
        if (name == "boldSystem" || name == "bold") return boldSystemFontOfSize(size);
        return fontWithName(name, size);
    }
    if (!v.isString()) return std::nullopt;
    std::istringstream in(v.asString());
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    if (words.empty() || words.size() > 2) return std::nullopt;
    char* end = nullptr;
    double size = std::strtod(words.back().c_str(), &end);
    // The whole word has to be a number, so "17pt" is refused, as are zero, negative sizes,
    // infinity and, through the negated comparison, NaN.
    if (*end != '\0' || !(size > 0) || !std::isfinite(size)) return std::nullopt;
    // With a single word, words[0] is the size itself, so the count is tested before it is read as
    // a name.
    if (words.size() == 1 || words[0] == "system") return systemFontOfSize(size);
    if (words[0] == "bold" || words[0] == "boldSystem") return boldSystemFontOfSize(size);
    if (words[0] == "italic" || words[0] == "italicSystem") return italicSystemFontOfSize(size);
    return fontWithName(words[0], size);
}

// Writes suffixes that fontWithName can read back: it finds both "Bold" and "Oblique" in
// "-BoldOblique".
std::string Font::fontName() const {
    std::string n = m_family;
    if (m_bold && m_italic) return n + "-BoldOblique";
    if (m_bold) return n + "-Bold";
    if (m_italic) return n + "-Oblique";
    return n;
}

Font Font::withSize(double size) const { return Font(m_family, size, m_bold, m_italic); }

const PangoFontDescription* Font::pangoDescription() const { return m_desc.get(); }

namespace {
struct Metrics {
    double ascent, descent;
};
// Both values are distances from the baseline; descender() negates the second to place it below.
Metrics metricsOf(const Font& font) {
    PangoFontMetrics* m = pango_context_get_metrics(text::measuringContext(), font.pangoDescription(), nullptr);
    Metrics r{double(pango_font_metrics_get_ascent(m)) / PANGO_SCALE,
              double(pango_font_metrics_get_descent(m)) / PANGO_SCALE};
    pango_font_metrics_unref(m);
    return r;
}
}  // namespace

// Takes the same path as real text, so it agrees with the height sizeWithText finds before
// rounding up for one such line.
double Font::lineHeight() const {
    PangoLayout* layout = pango_layout_new(text::measuringContext());
    text::configure(layout, "Ag", *this, 0, 1, LineBreakMode::Clip, TextAlignment::Left);
    double h = text::measure(layout, 1).height;
    g_object_unref(layout);
    return h;
}

double Font::ascender() const { return metricsOf(*this).ascent; }
double Font::descender() const { return -metricsOf(*this).descent; }

// Empty text is answered before pango is asked, as an empty layout still has the height of a line.
Size Font::sizeWithText(const std::string& s, double maxWidth, int maxLines, LineBreakMode mode) const {
    if (s.empty()) return {0, 0};
    PangoLayout* layout = pango_layout_new(text::measuringContext());
    text::configure(layout, s, *this, maxWidth, maxLines, mode, TextAlignment::Left);
    Size size = text::measure(layout, maxLines);
    g_object_unref(layout);
    // Rounded up so that a view given this size has room for the text: a width of 41.2 becomes 42.
    return {std::ceil(size.width), std::ceil(size.height)};
}

}  // namespace ui
