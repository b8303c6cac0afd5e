#include "platform/ui/TextField.h"

#include <algorithm>
#include <cmath>

#include <pango/pangocairo.h>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

constexpr double kPadding = 7;
constexpr double kClearButtonSize = 19;
constexpr double kCaretWidth = 2;
const Color kCaretColor{0.25, 0.42, 0.95, 1};

std::weak_ptr<TextField> g_firstResponder;

std::string singleLine(const std::string& in) { return TextField::cleanText(in, false); }

PangoLayout* layoutFor(const std::string& text, const Font& font) {
    PangoLayout* layout = pango_layout_new(text::measuringContext());
    text::configure(layout, text, font, 0, 1, LineBreakMode::Clip, TextAlignment::Left);
    return layout;
}

std::optional<TextBorderStyle> borderStyleFrom(const foundation::Value& v) {
    if (v.isNumber()) {
        auto n = v.asInteger();
        if (n < 0 || n > 3) return std::nullopt;
        return TextBorderStyle(n);
    }
    std::string s = v.asString();
    if (s == "none") return TextBorderStyle::None;
    if (s == "line") return TextBorderStyle::Line;
    if (s == "bezel") return TextBorderStyle::Bezel;
    if (s == "roundedRect") return TextBorderStyle::RoundedRect;
    return std::nullopt;
}

std::optional<TextFieldViewMode> viewModeFrom(const foundation::Value& v) {
    if (v.isNumber()) {
        auto n = v.asInteger();
        if (n < 0 || n > 3) return std::nullopt;
        return TextFieldViewMode(n);
    }
    std::string s = v.asString();
    if (s == "never") return TextFieldViewMode::Never;
    if (s == "whileEditing") return TextFieldViewMode::WhileEditing;
    if (s == "unlessEditing") return TextFieldViewMode::UnlessEditing;
    if (s == "always") return TextFieldViewMode::Always;
    return std::nullopt;
}

}  // namespace

TextField::TextField() = default;
TextField::TextField(const Rect& frame) : Control(frame) {}

TextField::~TextField() {
    // The weak reference has expired already; nothing else points at this field.
}

std::string TextField::sanitized(const std::string& text) const { return singleLine(text); }

std::string TextField::cleanText(const std::string& in, bool multiLine) {
    std::string out;
    out.reserve(in.size());
    const char* p = in.data();
    const char* end = p + in.size();
    while (p < end) {
        gunichar c = g_utf8_get_char_validated(p, end - p);
        if (c == gunichar(-1) || c == gunichar(-2)) {
            ++p;
            continue;
        }
        const char* next = g_utf8_next_char(p);
        if (c == '\r' && next < end && *next == '\n') {
            p = next;
            continue;
        }
        const bool lineBreak = c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
        if (lineBreak) out += multiLine ? '\n' : ' ';
        else if (c == '\t') out += multiLine ? "    " : " ";
        else if (c != 0 && !g_unichar_iscntrl(c)) out.append(p, next);
        p = next;
    }
    return out;
}

void TextField::setText(const std::string& text) {
    std::string clean = sanitized(text);
    if (clean == m_text) return;
    m_text = std::move(clean);
    m_positionsValid = false;
    m_caret = m_text.size();
    scrollToCaret();
    setNeedsDisplay();
}

void TextField::setPlaceholder(const std::string& placeholder) {
    m_placeholder = singleLine(placeholder);
    setNeedsDisplay();
}

void TextField::setFont(const Font& font) {
    m_font = font;
    scrollToCaret();
    setNeedsDisplay();
}

void TextField::setTextColor(const Color& color) {
    m_textColor = color;
    setNeedsDisplay();
}

void TextField::setPlaceholderColor(const Color& color) {
    m_placeholderColor = color;
    setNeedsDisplay();
}

void TextField::setBorderStyle(TextBorderStyle style) {
    m_borderStyle = style;
    setNeedsDisplay();
}

void TextField::setClearButtonMode(TextFieldViewMode mode) {
    m_clearButtonMode = mode;
    setNeedsDisplay();
}

void TextField::setLeftView(std::shared_ptr<View> view) {
    if (m_leftView) m_leftView->removeFromSuperview();
    m_leftView = std::move(view);
    if (m_leftView) {
        // Taps on the glass focus the field.
        m_leftView->setUserInteractionEnabled(false);
        addSubview(m_leftView);
    }
    setNeedsLayout();
    setNeedsDisplay();
}

std::shared_ptr<TextField> TextField::firstResponder() { return g_firstResponder.lock(); }

bool TextField::isFirstResponder() const { return g_firstResponder.lock().get() == this; }

bool TextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!isEnabled() || isHidden()) return false;
    auto self = std::static_pointer_cast<TextField>(shared_from_this());
    if (auto previous = g_firstResponder.lock()) previous->resignFirstResponder();
    g_firstResponder = self;
    scrollToCaret();
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEvent::EditingDidBegin);
    return true;
}

bool TextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    auto self = shared_from_this();
    g_firstResponder.reset();
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEvent::EditingDidEnd);
    return true;
}

const std::vector<std::size_t>& TextField::cursorPositions() const {
    if (m_positionsValid) return m_positions;
    m_positions.clear();
    glong chars = g_utf8_strlen(m_text.data(), glong(m_text.size()));
    std::vector<PangoLogAttr> attrs(std::size_t(chars) + 1);
    pango_get_log_attrs(m_text.data(), int(m_text.size()), -1, pango_language_get_default(), attrs.data(),
                        int(attrs.size()));
    const char* p = m_text.data();
    for (glong i = 0; i <= chars; ++i) {
        if (attrs[std::size_t(i)].is_cursor_position || i == 0 || i == chars)
            m_positions.push_back(std::size_t(p - m_text.data()));
        if (i < chars) p = g_utf8_next_char(p);
    }
    m_positionsValid = true;
    return m_positions;
}

std::size_t TextField::previousPosition(std::size_t offset) const {
    const auto& pos = cursorPositions();
    auto it = std::lower_bound(pos.begin(), pos.end(), offset);
    return it == pos.begin() ? 0 : *(it - 1);
}

std::size_t TextField::nextPosition(std::size_t offset) const {
    const auto& pos = cursorPositions();
    auto it = std::upper_bound(pos.begin(), pos.end(), offset);
    return it == pos.end() ? m_text.size() : *it;
}

void TextField::setCaretPosition(std::size_t offset) {
    offset = std::min(offset, m_text.size());
    const auto& pos = cursorPositions();
    auto it = std::upper_bound(pos.begin(), pos.end(), offset);
    std::size_t snapped = it == pos.begin() ? 0 : *(it - 1);
    if (snapped == m_caret) return;
    m_caret = snapped;
    scrollToCaret();
    setNeedsDisplay();
}

void TextField::eraseRange(std::size_t from, std::size_t to) {
    if (from >= to) return;
    m_text.erase(from, to - from);
    m_caret = from;
    textDidChange();
}

void TextField::insertText(const std::string& text) {
    std::string clean = sanitized(text);
    if (clean.empty()) return;
    m_text.insert(m_caret, clean);
    m_caret += clean.size();
    m_positionsValid = false;
    // A combining mark typed after a letter joins it; keep the caret on a cursor position.
    setCaretPosition(m_caret);
    textDidChange();
}

void TextField::handleKey(EditingKey key) {
    switch (key) {
        case EditingKey::Backspace:
            if (m_caret > 0) eraseRange(previousPosition(m_caret), m_caret);
            break;
        case EditingKey::Delete:
            if (m_caret < m_text.size()) eraseRange(m_caret, nextPosition(m_caret));
            break;
        case EditingKey::Left: setCaretPosition(previousPosition(m_caret)); break;
        case EditingKey::Right: setCaretPosition(nextPosition(m_caret)); break;
        // One line: up and down go to its ends, as desktop fields do.
        case EditingKey::Up:
        case EditingKey::Home: setCaretPosition(0); break;
        case EditingKey::Down:
        case EditingKey::End: setCaretPosition(m_text.size()); break;
        case EditingKey::Return: {
            auto self = shared_from_this();
            sendActionsForControlEvents(ControlEvent::EditingDidEndOnExit);
            resignFirstResponder();
            break;
        }
        case EditingKey::Escape: resignFirstResponder(); break;
    }
}

void TextField::clear() {
    if (m_text.empty()) return;
    m_text.clear();
    m_caret = 0;
    textDidChange();
}

void TextField::textDidChange() {
    m_positionsValid = false;
    scrollToCaret();
    setNeedsDisplay();
    auto self = shared_from_this();
    sendActionsForControlEvents(ControlEvent::EditingChanged);
}

double TextField::xForOffset(std::size_t offset) const {
    if (m_text.empty() || offset == 0) return 0;
    PangoLayout* layout = layoutFor(m_text, m_font);
    PangoRectangle strong;
    pango_layout_get_cursor_pos(layout, int(std::min(offset, m_text.size())), &strong, nullptr);
    g_object_unref(layout);
    return double(strong.x) / PANGO_SCALE;
}

std::size_t TextField::offsetForX(double x) const {
    if (m_text.empty() || x <= 0) return 0;
    PangoLayout* layout = layoutFor(m_text, m_font);
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(layout, int(x * PANGO_SCALE), 0, &index, &trailing);
    g_object_unref(layout);
    const char* p = m_text.data() + index;
    const char* end = m_text.data() + m_text.size();
    for (; trailing > 0 && p < end; --trailing) p = g_utf8_next_char(p);
    return std::size_t(std::min(p, end) - m_text.data());
}

bool TextField::isClearButtonShown() const {
    if (m_text.empty()) return false;
    switch (m_clearButtonMode) {
        case TextFieldViewMode::Never: return false;
        case TextFieldViewMode::WhileEditing: return isFirstResponder();
        case TextFieldViewMode::UnlessEditing: return !isFirstResponder();
        case TextFieldViewMode::Always: return true;
    }
    return false;
}

Rect TextField::clearButtonRect() const {
    Rect b = bounds();
    return {b.maxX() - kPadding - kClearButtonSize, b.midY() - kClearButtonSize / 2, kClearButtonSize, kClearButtonSize};
}

Rect TextField::textRect() const {
    Rect b = bounds();
    double left = b.x() + kPadding;
    if (m_leftView) left = m_leftView->frame().maxX() + 4;
    double right = b.maxX() - kPadding;
    // The clear button's room is kept whenever it may show, so the text does not jump.
    if (m_clearButtonMode != TextFieldViewMode::Never) right = clearButtonRect().x() - 4;
    double h = m_font.lineHeight();
    return {left, b.midY() - h / 2, std::max(0.0, right - left), h};
}

Rect TextField::caretRect() const {
    Rect t = textRect();
    double x = t.x() + xForOffset(m_caret) - m_scrollX;
    return {std::round(x - kCaretWidth / 2), t.y(), kCaretWidth, t.height()};
}

void TextField::scrollToCaret() {
    double width = textRect().width();
    double caretX = xForOffset(m_caret);
    double full = m_text.empty() ? 0 : m_font.sizeWithText(m_text).width;
    if (full <= width) m_scrollX = 0;
    else if (caretX - m_scrollX > width) m_scrollX = caretX - width;
    else if (caretX < m_scrollX) m_scrollX = caretX;
    // Deleting at the end pulls the text back rather than leaving empty room on the right.
    m_scrollX = std::clamp(m_scrollX, 0.0, std::max(0.0, full - width));
}

void TextField::layoutSubviews() {
    Control::layoutSubviews();
    if (m_leftView) {
        Rect f = m_leftView->frame();
        Rect b = bounds();
        m_leftView->setFrame(Rect{b.x() + kPadding, b.midY() - f.height() / 2, f.width(), f.height()});
    }
    scrollToCaret();
}

void TextField::drawRect(GraphicsContext& context, const Rect& rect) {
    (void)rect;
    Rect b = bounds();
    switch (m_borderStyle) {
        case TextBorderStyle::None: break;
        case TextBorderStyle::Line:
            context.setStrokeColor(Color::blackColor());
            context.setLineWidth(1);
            context.strokeRect(b.insetBy(0.5, 0.5));
            break;
        case TextBorderStyle::Bezel:
            context.setFillColor(Color::whiteColor());
            context.fillRect(b);
            context.setStrokeColor(Color::fromWhite(0.55));
            context.setLineWidth(1);
            context.strokeRect(b.insetBy(0.5, 0.5));
            break;
        case TextBorderStyle::RoundedRect:
            context.beginPath();
            context.addRoundedRect(b.insetBy(0.5, 0.5), std::min(7.0, b.height() / 2));
            context.setFillColor(Color::whiteColor());
            context.setStrokeColor(isFirstResponder() ? kCaretColor.withAlpha(0.7) : Color::fromWhite(0.75));
            context.setLineWidth(1);
            context.fillAndStrokePath();
            break;
    }

    Rect t = textRect();
    Color textColor = isEnabled() ? m_textColor : m_textColor.withAlpha(m_textColor.alpha() * 0.5);
    if (m_text.empty()) {
        if (!m_placeholder.empty())
            context.drawText(m_placeholder, t, m_font, m_placeholderColor, TextAlignment::Left, 1,
                             LineBreakMode::TruncateTail);
    } else {
        context.saveGState();
        context.clipToRect(t.insetBy(0, -2));
        context.drawText(m_text, Point{t.x() - m_scrollX, t.y()}, m_font, textColor);
        context.restoreGState();
    }
    if (isFirstResponder()) {
        context.setFillColor(kCaretColor);
        context.fillRect(caretRect());
    }
    if (isClearButtonShown()) {
        Rect c = clearButtonRect();
        context.setFillColor(Color::fromWhite(0.72));
        context.fillEllipseInRect(c);
        context.setStrokeColor(Color::whiteColor());
        context.setLineWidth(1.8);
        context.setLineCap(LineCap::Round);
        double d = c.width() * 0.22;
        Point m = c.center();
        context.strokeLine(Point{m.x - d, m.y - d}, Point{m.x + d, m.y + d});
        context.strokeLine(Point{m.x + d, m.y - d}, Point{m.x - d, m.y + d});
    }
}

void TextField::touchesEnded(const TouchSet& touches) {
    bool wasTracking = isTracking() && isEnabled() && !touches.empty();
    Point p = touches.empty() ? Point{} : touches.front()->locationInView(this);
    bool inside = bounds().contains(p);
    auto self = shared_from_this();
    Control::touchesEnded(touches);
    if (!wasTracking || !inside) return;
    if (isClearButtonShown() && clearButtonRect().insetBy(-6, -6).contains(p)) {
        clear();
        becomeFirstResponder();
        return;
    }
    becomeFirstResponder();
    setCaretPosition(offsetAtPoint(p));
}

std::size_t TextField::offsetAtPoint(const Point& p) const { return offsetForX(p.x - textRect().x() + m_scrollX); }

void TextField::willMoveToWindow(Window* newWindow) {
    Control::willMoveToWindow(newWindow);
    // A field that leaves the screen cannot keep the keyboard.
    if (!newWindow && isFirstResponder()) resignFirstResponder();
}

void TextField::setEnabled(bool enabled) {
    Control::setEnabled(enabled);
    if (!enabled && isFirstResponder()) resignFirstResponder();
}

bool TextField::setNibProperty(const std::string& key, const foundation::Value& value) {
    if (key == "text") {
        setText(value.asString());
    } else if (key == "placeholder") {
        setPlaceholder(value.asString());
    } else if (key == "font") {
        auto f = Font::fromNibValue(value);
        if (!f) return false;
        setFont(*f);
    } else if (key == "textColor" || key == "placeholderColor") {
        auto c = Color::fromNibValue(value);
        if (!c) return false;
        if (key == "textColor") setTextColor(*c);
        else setPlaceholderColor(*c);
    } else if (key == "borderStyle") {
        auto s = borderStyleFrom(value);
        if (!s) return false;
        setBorderStyle(*s);
    } else if (key == "clearButtonMode") {
        auto m = viewModeFrom(value);
        if (!m) return false;
        setClearButtonMode(*m);
    } else {
        return Control::setNibProperty(key, value);
    }
    return true;
}

}  // namespace ui
