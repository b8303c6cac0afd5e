/*
 * Lays out, edits and draws wrapped text as a stack of pieces, each a paragraph or a run of whole
 * wrapped lines from a long one, handing Pango one piece at a time. pieces() holds their byte
 * lengths and cached heights; lookups walk it from the top, adding lengths into a start offset and
 * heights into a top, and so turn byte offsets into points and back. Caret placement, taps, Up and
 * Down, and drawing rest on that walk plus a fresh layout of the piece found. checkWrapWidth has
 * to come before a walk, because a new width or font moves the cuts and voids the heights.
 */
#include "platform/ui/TextView.h"

#include <algorithm>
#include <cmath>

#include <pango/pangocairo.h>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TextLayout.h"

namespace ui {

namespace {

constexpr double kPadding = 8;
constexpr double kCaretWidth = 2;
const Color kCaretColor{0.25, 0.42, 0.95, 1};

// Owns one Pango layout for a scope and releases it at the end, also on an early return. Copying
// is deleted because two owners would release the same layout twice.
struct Layout {
    PangoLayout* layout;
    Layout(const std::string& s, const Font& font, double width) : layout(pango_layout_new(text::measuringContext())) {
        text::configure(layout, s, font, width, 0, LineBreakMode::WordWrap, TextAlignment::Left);
    }
    ~Layout() { g_object_unref(layout); }
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;
};

}  // namespace

TextView::TextView() = default;
TextView::TextView(const Rect& frame) : TextField(frame) {}

std::string TextView::sanitized(const std::string& in) const { return cleanText(in, true); }

// A view 16 points wide or narrower leaves no positive width, which pieceBoundaries and
// text::configure take as text that does not wrap.
Rect TextView::textRect() const { return bounds().insetBy(kPadding, kPadding); }

namespace {

// A paragraph longer than twice this is kept as pieces of whole wrapped lines of about this many
// bytes. Wrapping is greedy, line by line, so text that starts at one of its lines' starts wraps
// alone exactly as it does inside its paragraph; an edit then lays out its piece only, and each
// key costs the same however long the paragraph. (An edit before such a cut re-wraps its own piece
// only: its last line may end short of the cut, as before a line break.)
constexpr std::size_t kLinesPieceBytes = 512;

}  // namespace

// Returns the ascending byte offsets at which a new piece starts, leaving out 0 and the text's
// size. "ab\ncd\n" gives just 3: the last line break ends the text, so no piece follows it.
std::vector<std::size_t> TextView::pieceBoundaries(const std::string& s, bool) const {
    std::vector<std::size_t> cuts;
    const double width = textRect().width();
    auto cutAtLines = [&](std::size_t from, std::size_t to) {
        if (width <= 0 || to - from <= 2 * kLinesPieceBytes) return;
        Layout l(s.substr(from, to - from), font(), width);
        m_laidOutBytes += to - from;
        std::size_t last = from;
        PangoLayoutIter* iter = pango_layout_get_iter(l.layout);
        do {
            const std::size_t start = from + std::size_t(pango_layout_iter_get_line_readonly(iter)->start_index);
            // Cuts once 512 bytes have gathered, unless fewer than 256 would remain. A 1100-byte
            // paragraph with lines of 100 bytes is cut at 600, the first line start past 512,
            // leaving 500; the later starts are too close to that cut.
            if (start - last >= kLinesPieceBytes && to - start >= kLinesPieceBytes / 2) {
                cuts.push_back(start);
                last = start;
            }
        } while (pango_layout_iter_next_line(iter));
        pango_layout_iter_free(iter);
    };
    std::size_t from = 0;
    for (auto at = s.find('\n'); at != std::string::npos && at + 1 < s.size(); at = s.find('\n', at + 1)) {
        cutAtLines(from, at);
        cuts.push_back(at + 1);
        from = at + 1;
    }
    // A final line break is left out of the length, as it is for the paragraphs cut in the loop,
    // so it does not count towards the size limit.
    cutAtLines(from, s.size() - (!s.empty() && s.back() == '\n' ? 1 : 0));
    return cuts;
}

// Brings the pieces up to date with the current width and font, and returns at once when neither
// has changed. The font is compared by its hash. The methods that walk the pieces call this first.
void TextView::checkWrapWidth() const {
    const double width = textRect().width();
    const unsigned fontKey = pango_font_description_hash(font().pangoDescription());
    if (width == m_wrapWidth && fontKey == m_wrapFont) return;
    m_wrapWidth = width;
    m_wrapFont = fontKey;
    // Long paragraphs are cut where their lines start, which moves with the width and the font.
    const_cast<TextView*>(this)->rebuildPieces();
    // A negative height means not measured yet; paragraph() fills it in when a walk next reaches
    // the piece.
    for (auto& piece : pieces()) piece.height = -1;
}

// "ab" counts one paragraph and "ab\n" two: the empty line after a final break has no piece but
// still needs a height and a place for the caret.
std::size_t TextView::paragraphCount() const {
    const std::string& s = text();
    return pieces().size() + (s.empty() || s.back() == '\n' ? 1 : 0);
}

// The caller owns the result and has to g_object_unref it. Pango sees the piece's text alone, so
// its byte indexes count from p.start and need that added to become offsets in the whole text.
PangoLayout* TextView::layoutOf(const Paragraph& p) const {
    m_laidOutBytes += p.length;
    PangoLayout* layout = pango_layout_new(text::measuringContext());
    text::configure(layout, text().substr(p.start, p.length), font(), textRect().width(), 0, LineBreakMode::WordWrap,
                    TextAlignment::Left);
    return layout;
}

// `start` and `top` have to be the summed lengths and heights of the pieces before `index`;
// nothing here checks them. An index just past the pieces gives the empty last paragraph.
TextView::Paragraph TextView::paragraph(std::size_t index, std::size_t start, double top) const {
    const std::string& s = text();
    Paragraph p{index, start, 0, top, 0};
    const Piece* piece = index < pieces().size() ? &pieces()[index] : nullptr;
    // Drops the line break from the length. A piece cut inside a long paragraph ends in ordinary
    // text and keeps its full length.
    if (piece) p.length = piece->length - (s[start + piece->length - 1] == '\n' ? 1 : 0);
    if (piece && piece->height >= 0) {
        p.height = piece->height;
        return p;
    }
    // An empty paragraph is as tall as a line.
    Layout l(p.length == 0 ? std::string(" ") : s.substr(p.start, p.length), font(), textRect().width());
    m_laidOutBytes += p.length;
    p.height = text::measure(l.layout, 0).height;
    // The height is cached in the piece, so later walks need no layout for it. The empty last
    // paragraph has no piece and is measured on each call.
    if (piece) piece->height = p.height;
    return p;
}

TextView::Paragraph TextView::paragraphAtOffset(std::size_t offset) const {
    checkWrapWidth();
    const std::string& s = text();
    std::size_t start = 0;
    double top = 0;
    const auto& all = pieces();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const bool last = i + 1 == all.size();
        // An offset on a boundary belongs to the later piece. In "ab\ncd", 2 is in the first piece
        // and 3 in the second; 5, the end, stays in the last piece, while the end of "ab\n" falls
        // through to the empty paragraph.
        if (offset < start + all[i].length || (last && s.back() != '\n')) return paragraph(i, start, top);
        top += paragraph(i, start, top).height;
        start += all[i].length;
    }
    return paragraph(all.size(), s.size(), top);
}

TextView::Paragraph TextView::paragraphAtY(double y) const {
    checkWrapWidth();
    std::size_t start = 0;
    double top = 0;
    const std::size_t count = paragraphCount();
    for (std::size_t i = 0;; ++i) {
        Paragraph p = paragraph(i, start, top);
        // A height above the text gives the first paragraph and one below it the last. The count
        // also keeps the index below in range, since the last paragraph alone may lack a piece.
        if (y < p.top + p.height || i + 1 >= count) return p;
        top += p.height;
        start += pieces()[i].length;
    }
}

double TextView::contentHeight() const {
    checkWrapWidth();
    double height = 0;
    std::size_t start = 0;
    const std::size_t count = paragraphCount();
    for (std::size_t i = 0; i < count; ++i) {
        // The running height doubles as the paragraph's top. Pieces with a cached height cost no
        // layout, so after an edit few need measuring.
        height += paragraph(i, start, height).height;
        if (i < pieces().size()) start += pieces()[i].length;
    }
    return height;
}

Rect TextView::caretInText(std::size_t offset) const {
    const std::string& s = text();
    if (s.empty()) return {0, 0, kCaretWidth, font().lineHeight()};
    offset = std::min(offset, s.size());
    Paragraph p = paragraphAtOffset(offset);
    PangoLayout* layout = layoutOf(p);
    PangoRectangle strong;
    // Pango reports positions in units of 1/PANGO_SCALE point, relative to the piece, hence the
    // division and the added p.top.
    pango_layout_get_cursor_pos(layout, int(offset - p.start), &strong, nullptr);
    g_object_unref(layout);
    return {double(strong.x) / PANGO_SCALE, p.top + double(strong.y) / PANGO_SCALE, kCaretWidth,
            double(strong.height) / PANGO_SCALE};
}

Rect TextView::caretRect() const {
    Rect t = textRect();
    Rect c = caretInText(caretPosition());
    // Centers the bar on the insertion point and rounds to a whole point: text at x 38.4 puts the
    // caret at 37.
    return {std::round(t.x() + c.x() - kCaretWidth / 2), t.y() + c.y() - m_scrollY, kCaretWidth, c.height()};
}

namespace {

// The byte offset, in the whole text, at `x` on a line of a paragraph's layout.
std::size_t offsetOnLine(const std::string& s, std::size_t paragraphStart, PangoLayoutLine* line, int x) {
    int index = 0, trailing = 0;
    pango_layout_line_x_to_index(line, x, &index, &trailing);
    const char* q = s.data() + paragraphStart + index;
    const char* end = s.data() + s.size();
    // `trailing` counts characters, not bytes, and is above 0 when x is in the far half of a
    // cluster. In the far half of a two-byte letter at index 4 the result is 6.
    for (; trailing > 0 && q < end; --trailing) q = g_utf8_next_char(q);
    return std::size_t(std::min(q, end) - s.data());
}

}  // namespace

std::size_t TextView::offsetAtPoint(const Point& pt) const {
    const std::string& s = text();
    if (s.empty()) return 0;
    Rect t = textRect();
    Paragraph p = paragraphAtY(pt.y - t.y() + m_scrollY);
    PangoLayout* layout = layoutOf(p);
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(layout, int((pt.x - t.x()) * PANGO_SCALE), int((pt.y - t.y() + m_scrollY - p.top) * PANGO_SCALE),
                             &index, &trailing);
    g_object_unref(layout);
    const char* q = s.data() + p.start + index;
    // The end is the paragraph's own, before its line break, so a tap to the right of the last
    // line stays on that line.
    const char* end = s.data() + p.start + p.length;
    for (; trailing > 0 && q < end; --trailing) q = g_utf8_next_char(q);
    return std::size_t(std::min(q, end) - s.data());
}

void TextView::scrollToCaret() {
    Rect t = textRect();
    Rect c = caretInText(caretPosition());
    // The bottom edge is handled first, so when the caret is taller than the view its top wins. A
    // caret from 200 to 220 in a view 100 high scrolls to 120.
    if (c.maxY() - m_scrollY > t.height()) m_scrollY = c.maxY() - t.height();
    if (c.y() < m_scrollY) m_scrollY = c.y();
    // Deleting lines pulls the text back down rather than leaving empty room below it.
    m_scrollY = std::clamp(m_scrollY, 0.0, std::max(0.0, contentHeight() - t.height()));
}

void TextView::handleKey(EditingKey key) {
    switch (key) {
        case EditingKey::Return: insertText("\n"); return;
        case EditingKey::Up:
        case EditingKey::Down: {
            const std::string& s = text();
            if (s.empty()) return;
            const bool up = key == EditingKey::Up;
            Paragraph p = paragraphAtOffset(caretPosition());
            PangoLayout* layout = layoutOf(p);
            int line = 0, x = 0;
            // Keeps the caret's x in Pango units, to find the nearest place on the target line.
            pango_layout_index_to_line_x(layout, int(caretPosition() - p.start), FALSE, &line, &x);
            int target = line + (up ? -1 : 1);
            int lines = pango_layout_get_line_count(layout);
            if (target >= 0 && target < lines) {
                std::size_t to = offsetOnLine(s, p.start, pango_layout_get_line_readonly(layout, target), x);
                g_object_unref(layout);
                return setCaretPosition(to);
            }
            g_object_unref(layout);
            // Into the paragraph before or after, at its nearest line; the text's ends beyond.
            if (up && p.index == 0) return setCaretPosition(0);
            if (!up && p.index + 1 >= paragraphCount()) return setCaretPosition(s.size());
            // The byte before p.start lies in the previous piece, whether it is a line break or
            // the end of a wrapped line. Going down, the piece's full length, break included,
            // leads to the next start, or to the empty last paragraph.
            Paragraph next = paragraphAtOffset(up ? p.start - 1 : p.start + pieces()[p.index].length);
            PangoLayout* other = layoutOf(next);
            int otherLine = up ? pango_layout_get_line_count(other) - 1 : 0;
            std::size_t to = offsetOnLine(s, next.start, pango_layout_get_line_readonly(other, otherLine), x);
            g_object_unref(other);
            return setCaretPosition(to);
        }
        default: TextField::handleKey(key);
    }
}

void TextView::layoutSubviews() {
    TextField::layoutSubviews();
    // A new size wraps the text differently, so the caret may have moved out of view.
    scrollToCaret();
}

void TextView::drawRect(GraphicsContext& context, const Rect& rect) {
    Rect b = bounds();
    Rect t = textRect();
    context.saveGState();
    context.clipToRect(b);
    if (text().empty()) {
        if (!placeholder().empty())
            context.drawText(placeholder(), Rect{t.x(), t.y(), t.width(), 0}, font(), placeholderColor());
    } else {
        Color color = isEnabled() ? textColor() : textColor().withAlpha(textColor().alpha() * 0.5);
        // Paragraph by paragraph, only those in the rectangle, line by line where the measuring
        // layout puts them, so the caret and taps agree with what is drawn (a drawing context may
        // size an empty line differently).
        const std::string& s = text();
        checkWrapWidth();
        std::size_t start = 0;
        double top = 0;
        const std::size_t count = paragraphCount();
        for (std::size_t i = 0; i < count; ++i) {
            Paragraph p = paragraph(i, start, top);
            // Advanced before the skips below, so paragraphs outside the rectangle still push the
            // later ones down.
            top += p.height;
            if (i < pieces().size()) start += pieces()[i].length;
            const double y = t.y() - m_scrollY + p.top;
            if (y > rect.maxY()) break;
            if (y + p.height < rect.y() || p.length == 0) continue;
            PangoLayout* layout = layoutOf(p);
            PangoLayoutIter* iter = pango_layout_get_iter(layout);
            do {
                PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
                PangoRectangle logical;
                pango_layout_iter_get_line_extents(iter, nullptr, &logical);
                double lineTop = y + double(logical.y) / PANGO_SCALE;
                double height = double(logical.height) / PANGO_SCALE;
                // In a do-while, continue goes on to the loop's condition, so the iterator still
                // moves to the next line.
                if (lineTop > rect.maxY() || lineTop + height < rect.y() || line->length <= 0) continue;
                if (hasSelection() && isFirstResponder()) {
                    // The selected part of this line, behind its text.
                    const auto [from, to] = selectedRange();
                    const std::size_t lineStart = p.start + std::size_t(line->start_index);
                    // The overlap of the selection and this line: a selection of 3 to 12 on a line
                    // holding 10 to 20 gives 10 to 12.
                    const std::size_t a = std::max(from, lineStart), z = std::min(to, lineStart + std::size_t(line->length));
                    if (a < z) {
                        int xa = 0, xz = 0;
                        pango_layout_line_index_to_x(line, int(a - p.start), 0, &xa);
                        pango_layout_line_index_to_x(line, int(z - p.start), 0, &xz);
                        context.setFillColor(kCaretColor.withAlpha(0.35));
                        // In right-to-left text the later index has the smaller x, so the edges
                        // are put in order first.
                        context.fillRect(Rect{t.x() + double(std::min(xa, xz)) / PANGO_SCALE, lineTop,
                                              double(std::abs(xz - xa)) / PANGO_SCALE, height});
                    }
                }
                std::string piece = s.substr(p.start + std::size_t(line->start_index), std::size_t(line->length));
                context.drawText(piece, Point{t.x() + double(logical.x) / PANGO_SCALE, lineTop}, font(), color);
            } while (pango_layout_iter_next_line(iter));
            pango_layout_iter_free(iter);
            g_object_unref(layout);
        }
    }
    context.restoreGState();
    if (isFirstResponder()) {
        context.setFillColor(kCaretColor);
        context.fillRect(caretRect());
    }
}

}  // namespace ui
