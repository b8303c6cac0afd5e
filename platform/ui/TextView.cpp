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

Rect TextView::textRect() const { return bounds().insetBy(kPadding, kPadding); }

double TextView::contentHeight() const {
    Layout l(text().empty() ? std::string(" ") : text(), font(), textRect().width());
    return text::measure(l.layout, 0).height;
}

Rect TextView::caretInText(std::size_t offset) const {
    const std::string& s = text();
    if (s.empty()) return {0, 0, kCaretWidth, font().lineHeight()};
    Layout l(s, font(), textRect().width());
    PangoRectangle strong;
    pango_layout_get_cursor_pos(l.layout, int(std::min(offset, s.size())), &strong, nullptr);
    return {double(strong.x) / PANGO_SCALE, double(strong.y) / PANGO_SCALE, kCaretWidth,
            double(strong.height) / PANGO_SCALE};
}

Rect TextView::caretRect() const {
    Rect t = textRect();
    Rect c = caretInText(caretPosition());
    return {std::round(t.x() + c.x() - kCaretWidth / 2), t.y() + c.y() - m_scrollY, kCaretWidth, c.height()};
}

std::size_t TextView::offsetAtPoint(const Point& p) const {
    const std::string& s = text();
    if (s.empty()) return 0;
    Rect t = textRect();
    Layout l(s, font(), t.width());
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(l.layout, int((p.x - t.x()) * PANGO_SCALE), int((p.y - t.y() + m_scrollY) * PANGO_SCALE),
                             &index, &trailing);
    const char* q = s.data() + index;
    const char* end = s.data() + s.size();
    for (; trailing > 0 && q < end; --trailing) q = g_utf8_next_char(q);
    return std::size_t(std::min(q, end) - s.data());
}

void TextView::scrollToCaret() {
    Rect t = textRect();
    Rect c = caretInText(caretPosition());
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
            Layout l(s, font(), textRect().width());
            int line = 0, x = 0;
            pango_layout_index_to_line_x(l.layout, int(caretPosition()), FALSE, &line, &x);
            int target = line + (key == EditingKey::Up ? -1 : 1);
            if (target < 0) return setCaretPosition(0);
            if (target >= pango_layout_get_line_count(l.layout)) return setCaretPosition(s.size());
            int index = 0, trailing = 0;
            pango_layout_line_x_to_index(pango_layout_get_line_readonly(l.layout, target), x, &index, &trailing);
            const char* q = s.data() + index;
            const char* end = s.data() + s.size();
            for (; trailing > 0 && q < end; --trailing) q = g_utf8_next_char(q);
            return setCaretPosition(std::size_t(std::min(q, end) - s.data()));
        }
        default: TextField::handleKey(key);
    }
}

void TextView::layoutSubviews() {
    TextField::layoutSubviews();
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
        // Line by line, where the measuring layout puts them, so the caret and taps agree with
        // what is drawn (a drawing context may size an empty line differently).
        const std::string& s = text();
        Layout l(s, font(), t.width());
        PangoLayoutIter* iter = pango_layout_get_iter(l.layout);
        do {
            PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(iter, nullptr, &logical);
            double top = t.y() - m_scrollY + double(logical.y) / PANGO_SCALE;
            double height = double(logical.height) / PANGO_SCALE;
            if (top > rect.maxY() || top + height < rect.y() || line->length <= 0) continue;
            std::string piece = s.substr(std::size_t(line->start_index), std::size_t(line->length));
            context.drawText(piece, Point{t.x() + double(logical.x) / PANGO_SCALE, top}, font(), color);
        } while (pango_layout_iter_next_line(iter));
        pango_layout_iter_free(iter);
    }
    context.restoreGState();
    if (isFirstResponder()) {
        context.setFillColor(kCaretColor);
        context.fillRect(caretRect());
    }
}

}  // namespace ui
