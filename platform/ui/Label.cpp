/*
 * Draws a string inside a view: picks a font size, measures the text, centres it vertically and
 * paints it with an optional shadow. Setters store a property and ask for a redraw; those that can
 * change the fitted font size also drop its cached value. Drawing goes from drawRect, which skips
 * work when the dirty part misses the text, to drawTextInRect, and both take their geometry from
 * textRectForBounds. Two caches are filled from const methods: the fitted size, which setters must
 * reset, and the text measurement, which compares its own inputs.
 */
#include "platform/ui/Label.h"

#include <cmath>

#include "platform/foundation/Text.h"
#include "platform/ui/GraphicsContext.h"

namespace ui {

Label::Label() { setUserInteractionEnabled(false); }
Label::Label(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }
Label::~Label() = default;

void Label::setText(const std::string& anyText) {
    // A damaged tag or a file name in another encoding: shown (and dumped) with replacement
    // characters, never as bytes text layout and JSON refuse.
    std::string text = foundation::validUtf8(anyText);
    // Compared after the UTF-8 repair, so setting the same damaged string again keeps the cached
    // fit and causes no redraw.
    if (text == m_text) return;
    m_text = std::move(text);
    // Widths of zero or less never reach the cache test in effectiveFont, so -1 matches nothing
    // and forces a new fit.
    m_cachedFitWidth = -1;
    setNeedsDisplay();
}

void Label::setFont(const Font& font) {
    m_font = font;
    m_cachedFitWidth = -1;
    setNeedsDisplay();
}

void Label::setTextColor(const Color& color) {
    m_textColor = color;
    setNeedsDisplay();
}

void Label::setHighlightedTextColor(const Color& color) {
    m_highlightedTextColor = color;
    setNeedsDisplay();
}

void Label::setHighlighted(bool highlighted) {
    m_highlighted = highlighted;
    setNeedsDisplay();
}

void Label::setEnabled(bool enabled) {
    m_enabled = enabled;
    setNeedsDisplay();
}

void Label::setShadowColor(const Color& color) {
    m_shadowColor = color;
    setNeedsDisplay();
}

void Label::setShadowOffset(Size offset) {
    m_shadowOffset = offset;
    setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment alignment) {
    m_alignment = alignment;
    setNeedsDisplay();
}

void Label::setLineBreakMode(LineBreakMode mode) {
    // No reset of the fitted size here: the fit measures the text without a break mode, and the
    // measurement cache compares the mode itself.
    m_lineBreakMode = mode;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines) {
    // Negative counts become 0, which means as many lines as the height holds.
    m_numberOfLines = std::max(0, lines);
    m_cachedFitWidth = -1;
    setNeedsDisplay();
}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts) {
    m_adjustsFontSizeToFitWidth = adjusts;
    m_cachedFitWidth = -1;
    setNeedsDisplay();
}

void Label::setMinimumFontSize(double size) {
    m_minimumFontSize = std::max(0.0, size);
    m_cachedFitWidth = -1;
    setNeedsDisplay();
}

// Shrinks the font only for a single line with a positive width; otherwise the set font is
// returned unchanged. The result is cached by width alone, so a setter that affects the fit must
// reset m_cachedFitWidth.
Font Label::effectiveFont() const {
    double width = bounds().size.width;
    if (!m_adjustsFontSizeToFitWidth || m_numberOfLines != 1 || m_text.empty() || width <= 0) return m_font;
    if (m_cachedFitWidth == width) return m_font.withSize(m_cachedFitSize);
    double size = m_font.pointSize();
    // The floor never exceeds the font's own size, so a large minimum cannot enlarge the text.
    // Without a minimum it is 1 point.
    double lowest = m_minimumFontSize > 0 ? std::min(m_minimumFontSize, size) : std::min(1.0, size);
    double natural = m_font.sizeWithText(m_text).width;
    if (natural > width) {
        // Start from the proportional guess, then step down until the text fits or the floor is hit.
        size = std::max(lowest, std::floor(size * width / natural * 2) / 2);
        // The guess is rounded down to half points: size 17, natural width 200 and width 150 give
        // 12.75, so 12.5. Text may still be too wide once the floor is reached.
        while (size > lowest && m_font.withSize(size).sizeWithText(m_text).width > width)
            size = std::max(lowest, size - 0.5);
    }
    m_cachedFitWidth = width;
    m_cachedFitSize = size;
    return m_font.withSize(size);
}

namespace {
int linesThatFit(const Label& label, const Font& font, double height) {
    if (label.numberOfLines() > 0) return label.numberOfLines();
    double lh = font.lineHeight();
    // The small addition keeps a quotient such as 2.9999 from losing a line to rounding; even a
    // very low label gets one line.
    return lh > 0 ? std::max(1, int(std::floor(height / lh + 0.001))) : 1;
}
}  // namespace

Rect Label::textRectForBounds(const Rect& b) const {
    if (m_text.empty()) return {b.x(), b.midY(), b.width(), 0};
    Font font = effectiveFont();
    int lines = linesThatFit(*this, font, b.height());
    // Measuring lays the text out; a label redrawn unchanged measures once.
    auto& c = m_textMeasure;
    if (!(c.valid && c.text == m_text && c.font == font && c.width == b.width() && c.lines == lines &&
          c.mode == m_lineBreakMode)) {
        c = {true, m_text, font, b.width(), lines, m_lineBreakMode, font.sizeWithText(m_text, b.width(), lines, m_lineBreakMode),
             font.lineHeight()};
    }
    // Tall text is limited to the bounds, but never below one line height. With a line of 20 in
    // bounds 10 high, the rectangle starts 5 above the bounds and stays centred.
    double h = std::min(c.used.height, std::max(b.height(), c.lineHeight));
    return {b.x(), b.y() + (b.height() - h) / 2, b.width(), h};
}

Size Label::sizeThatFits(Size size) const {
    if (m_text.empty()) return {0, 0};
    // A single line passes 0, so its answer ignores the offered width. The set font is measured,
    // not the shrunken one.
    double maxWidth = m_numberOfLines == 1 ? 0 : size.width;
    return m_font.sizeWithText(m_text, maxWidth, m_numberOfLines, LineBreakMode::WordWrap);
}

void Label::drawRect(GraphicsContext& context, const Rect& rect) {
    if (m_text.empty()) return;
    // Nothing to do when the part to draw misses the text (and its shadow) altogether.
    Rect b = bounds();
    // Must come before m_textMeasure is read below, since this call refreshes it for the current
    // bounds.
    Rect text = textRectForBounds(b);
    double used = std::min(b.width(), m_textMeasure.used.width);
    double x = m_alignment == TextAlignment::Center ? b.x() + (b.width() - used) / 2
               : m_alignment == TextAlignment::Right ? b.maxX() - used
                                                     : b.x();
    Rect ink = Rect{x, text.y(), used, text.height()};
    // Covers text and shadow together, grown by 2 on every side as a margin for ink outside the
    // measured box.
    ink = ink.unionWith(ink.offsetBy(m_shadowOffset.width, m_shadowOffset.height)).insetBy(-2, -2);
    if (!ink.intersects(rect)) return;
    drawTextInRect(context, b);
}

void Label::drawTextInRect(GraphicsContext& context, const Rect& rect) {
    Font font = effectiveFont();
    Rect r = textRectForBounds(rect);
    int lines = linesThatFit(*this, font, rect.height());
    // A clear highlighted colour counts as unset, so the normal colour stays. Disabling halves the
    // alpha of the text but not of the shadow.
    Color color = m_highlighted && !m_highlightedTextColor.isClear() ? m_highlightedTextColor : m_textColor;
    if (!m_enabled) color = color.withAlpha(color.alpha() * 0.5);
    if (!m_shadowColor.isClear()) {
        Rect sr = r.offsetBy(m_shadowOffset.width, m_shadowOffset.height);
        // The shadow goes first so that the text lies over it.
        context.drawText(m_text, sr, font, m_shadowColor, m_alignment, lines, m_lineBreakMode);
    }
    context.drawText(m_text, r, font, color, m_alignment, lines, m_lineBreakMode);
}

namespace {

std::optional<LineBreakMode> lineBreakFrom(const foundation::Value& v) {
    if (v.isNumber()) {
        auto n = v.asInteger();
        if (n < 0 || n > int(LineBreakMode::TruncateMiddle)) return std::nullopt;
        return LineBreakMode(n);
    }
    // The index is cast straight to the enum, so the order here must follow LineBreakMode.
    static const char* names[] = {"wordWrap", "charWrap", "clip", "truncateHead", "truncateTail", "truncateMiddle"};
    std::string s = v.asString();
    for (int i = 0; i < 6; ++i)
        if (s == names[i]) return LineBreakMode(i);
    return std::nullopt;
}
}  // namespace

// A value that cannot be parsed returns false and leaves the property as it was; keys not handled
// here go to View.
bool Label::setNibProperty(const std::string& key, const foundation::Value& value) {
    if (key == "text") {
        setText(value.asString());
    } else if (key == "font") {
        auto f = Font::fromNibValue(value);
        if (!f) return false;
        setFont(*f);
    } else if (key == "textColor" || key == "highlightedTextColor" || key == "shadowColor") {
        auto c = Color::fromNibValue(value);
        if (!c) return false;
        if (key == "textColor") setTextColor(*c);
        if (key == "highlightedTextColor") setHighlightedTextColor(*c);
        if (key == "shadowColor") setShadowColor(*c);
    } else if (key == "shadowOffset") {
        auto s = sizeFromString(value.asString());
        if (!s) return false;
        setShadowOffset(*s);
    } else if (key == "textAlignment") {
        auto a = textAlignmentFromNibValue(value);
        if (!a) return false;
        setTextAlignment(*a);
    } else if (key == "lineBreakMode") {
        auto m = lineBreakFrom(value);
        if (!m) return false;
        setLineBreakMode(*m);
    } else if (key == "numberOfLines") {
        setNumberOfLines(int(value.asInteger(1)));
    } else if (key == "adjustsFontSizeToFitWidth") {
        setAdjustsFontSizeToFitWidth(value.asBool());
    } else if (key == "minimumFontSize") {
        setMinimumFontSize(value.asReal());
    } else if (key == "enabled") {
        setEnabled(value.asBool(true));
    } else if (key == "highlighted") {
        setHighlighted(value.asBool());
    } else {
        return View::setNibProperty(key, value);
    }
    return true;
}

}  // namespace ui
