/*
 * Edits, measures and draws one line of UTF-8 text, with a caret, a selection, a placeholder and a
 * clear button. The text is held whole in m_text and also described by m_pieces, consecutive byte
 * lengths with cached widths, so an edit needs only the pieces it touches laid out again. Offsets
 * are bytes into m_text; m_caret and m_anchor are the two ends of the selection and are equal when
 * there is none. An edit must change m_text first, then the pieces, then the caret, because the
 * later steps read the earlier ones. Keys, touches and focus changes all end in scrollToCaret,
 * which sets the shift m_scrollX that drawing and hit testing share.
 */
#include "platform/ui/TextField.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <pango/pangocairo.h>

#include "platform/ui/Accessibility.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// Room kept at both ends of the field: before the text or the left view, and after the text or the
// clear button.
constexpr double kPadding = 7;
constexpr double kClearButtonSize = 19;
constexpr double kCaretWidth = 2;
const Color kCaretColor{0.25, 0.42, 0.95, 1};

// One field at a time holds the keyboard, across all windows. The reference is weak, so having
// focus does not keep a field alive, and it reads as null once the field is gone.
std::weak_ptr<TextField> g_firstResponder;

std::string singleLine(const std::string& in) { return TextField::cleanText(in, false); }

// The caller owns the returned layout and must release it with g_object_unref.
PangoLayout* layoutFor(const std::string& text, const Font& font) {
    PangoLayout* layout = pango_layout_new(text::measuringContext());
    text::configure(layout, text, font, 0, 1, LineBreakMode::Clip, TextAlignment::Left);
    return layout;
}

// Accepts a number from 0 to 3 or one of the exact, case-sensitive names. Anything else gives
// nullopt, which setNibProperty turns into false without touching the field.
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

// Follows the same rules as borderStyleFrom: 0 to 3 or an exact name, else nullopt.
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

// Copies the text character by character, normalizing what a field cannot show. A line break
// becomes '\n' when multiLine is set, else a space; a tab becomes four spaces or one; other
// control characters are dropped. The result is valid UTF-8, which the Pango and GLib calls on
// m_text rely on.
std::string TextField::cleanText(const std::string& in, bool multiLine) {
    std::string out;
    out.reserve(in.size());
    const char* p = in.data();
    const char* end = p + in.size();
    while (p < end) {
        gunichar c = g_utf8_get_char_validated(p, end - p);
        // An invalid or cut-off sequence loses one byte at a time, so decoding picks up again at
        // the next valid character.
        if (c == gunichar(-1) || c == gunichar(-2)) {
            ++p;
            continue;
        }
        const char* next = g_utf8_next_char(p);
        // The '\r' of a "\r\n" pair is skipped and the '\n' does the work, so "a\r\nb" becomes "a
        // b" with one space, not two.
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

// Replaces the text from code: the caret goes to the end and accessibility is told, but
// EditingChanged is not sent, unlike the edits that go through textDidChange. Text equal to the
// current one after cleaning leaves the caret and selection as they were.
void TextField::setText(const std::string& text) {
    std::string clean = sanitized(text);
    if (clean == m_text) return;
    m_text = std::move(clean);
    // Must come before scrollToCaret, which measures through the pieces.
    rebuildPieces();
    m_caret = m_anchor = m_text.size();
    scrollToCaret();
    setNeedsDisplay();
    postAccessibilityNotification(AccessibilityNotification::TextChanged, this);
}

void TextField::setPlaceholder(const std::string& placeholder) {
    m_placeholder = singleLine(placeholder);
    setNeedsDisplay();
}

void TextField::setFont(const Font& font) {
    m_font = font;
    // A negative width marks a piece as unmeasured; pieceWidth measures it again when next asked.
    // The cuts between pieces do not depend on the font and stay.
    for (auto& piece : m_pieces) piece.width = piece.height = -1;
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

// Alignment takes effect through m_scrollX, so it has to be worked out again here.
void TextField::setTextAlignment(TextAlignment alignment) {
    m_alignment = alignment;
    scrollToCaret();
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

// Takes the keyboard from the field that has it. The previous field resigns first, so its
// EditingDidEnd goes out before this field's EditingDidBegin, and this field is already registered
// when its own handlers run. Returns false for a disabled or hidden field. The field must be owned
// by a shared_ptr, as shared_from_this needs one.
bool TextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!isEnabled() || isHidden()) return false;
    auto self = std::static_pointer_cast<TextField>(shared_from_this());
    if (auto previous = g_firstResponder.lock()) previous->resignFirstResponder();
    g_firstResponder = self;
    scrollToCaret();
    setNeedsDisplay();
    postAccessibilityNotification(AccessibilityNotification::FocusChanged, this);
    sendActionsForControlEvents(ControlEvent::EditingDidBegin);
    return true;
}

// Returns true even when the field was not focused, but sends EditingDidEnd only when it was, so
// calling it twice reports one end.
bool TextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    // Keeps the field alive while the handlers run, since one of them may drop the last other
    // reference to it.
    auto self = shared_from_this();
    g_firstResponder.reset();
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEvent::EditingDidEnd);
    return true;
}

// Lays out a part of m_text on its own and adds its size to the running count of bytes laid out.
// As with layoutFor, the caller releases the result.
PangoLayout* TextField::layoutOfPart(std::size_t start, std::size_t length) const {
    m_laidOutBytes += length;
    return layoutFor(m_text.substr(start, length), m_font);
}

// Gives the byte offsets at which to cut the text. With whole unset, text of up to twice
// kRunLength is left uncut, so a piece that grows by typing is not split again at every key.
std::vector<std::size_t> TextField::pieceBoundaries(const std::string& text, bool whole) const {
    if (!whole && text.size() <= 2 * text::kRunLength) return {};
    return text::runBoundaries(text, text::kRunLength);
}

// Cuts all of m_text afresh, dropping every cached width. Afterwards the piece lengths add up to
// m_text.size(); empty text has no pieces.
void TextField::rebuildPieces() {
    m_pieces.clear();
    auto cuts = pieceBoundaries(m_text, true);
    cuts.push_back(m_text.size());
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        // Skips cuts at 0 and repeated cuts, so no piece is empty.
        if (cut > from) m_pieces.push_back(Piece{cut - from});
        from = cut;
    }
}

// Finds the piece holding a byte offset and sets start to where that piece begins. An offset on a
// boundary belongs to the piece that ends there: with pieces of 10 and 5 bytes, 10 gives piece 0
// and 11 gives piece 1 with start 10. Returns m_pieces.size() when there are no pieces or the
// offset lies past them.
std::size_t TextField::pieceAt(std::size_t offset, std::size_t& start) const {
    start = 0;
    for (std::size_t i = 0; i < m_pieces.size(); ++i) {
        if (offset <= start + m_pieces[i].length) return i;
        start += m_pieces[i].length;
    }
    return m_pieces.size();
}

// Replaces a piece that has grown too long with several shorter ones. m_text must already hold the
// new text and the piece its new length, since the bytes are read from there; a piece short enough
// stays whole.
void TextField::splitPiece(std::size_t index, std::size_t start) {
    const std::size_t length = m_pieces[index].length;
    auto cuts = pieceBoundaries(m_text.substr(start, length), false);
    if (cuts.empty()) return;
    cuts.push_back(length);
    std::vector<Piece> parts;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        if (cut > from) parts.push_back(Piece{cut - from});
        from = cut;
    }
    m_pieces.erase(m_pieces.begin() + std::ptrdiff_t(index));
    m_pieces.insert(m_pieces.begin() + std::ptrdiff_t(index), parts.begin(), parts.end());
}

// Brings the pieces in line with an insertion already made in m_text. The piece holding the offset
// grows and loses its cached size; text typed on a boundary joins the piece before it.
void TextField::piecesInserted(std::size_t offset, std::size_t length) {
    std::size_t start = 0;
    std::size_t i = pieceAt(offset, start);
    // Happens when the field was empty and had no pieces, so the new text forms the first one.
    if (i == m_pieces.size()) {
        m_pieces.push_back(Piece{length});
        i = m_pieces.size() - 1;
        start = m_text.size() - length;
    } else {
        m_pieces[i].length += length;
        m_pieces[i].width = m_pieces[i].height = -1;
    }
    splitPiece(i, start);
}

// Brings the pieces in line with a range already erased from m_text, while their lengths still
// describe the old text. With three pieces of 10 bytes and 5 to 25 erased, i is 0, j is 2 and last
// is 20, so merged is 20 + 10 - 0 - 20 = 10, one piece for the 10 bytes left.
void TextField::piecesErased(std::size_t from, std::size_t to) {
    std::size_t first = 0, last = 0;
    std::size_t i = pieceAt(from, first);
    std::size_t j = pieceAt(to, last);
    if (i == m_pieces.size() || j == m_pieces.size()) return rebuildPieces();
    // The pieces the range touches become one, less what was erased.
    std::size_t merged = last + m_pieces[j].length - first - (to - from);
    m_pieces.erase(m_pieces.begin() + std::ptrdiff_t(i), m_pieces.begin() + std::ptrdiff_t(j) + 1);
    // Everything in the touched pieces was erased, and an empty piece must not be stored.
    if (merged == 0) return;
    m_pieces.insert(m_pieces.begin() + std::ptrdiff_t(i), Piece{merged});
    // Joining the remains of two pieces can exceed the length limit, so the result may need
    // cutting again.
    splitPiece(i, first);
}

// Measures a piece on first use and caches the width. The piece does not store its own offset, so
// start has to be the sum of the lengths before it.
double TextField::pieceWidth(std::size_t index, std::size_t start) const {
    const Piece& piece = m_pieces[index];
    if (piece.width < 0) {
        PangoLayout* layout = layoutOfPart(start, piece.length);
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        g_object_unref(layout);
        // Pango measures in units of 1/PANGO_SCALE.
        piece.width = double(logical.width) / PANGO_SCALE;
    }
    return piece.width;
}

double TextField::textWidth() const {
    double width = 0;
    std::size_t start = 0;
    // The step adds the length before it advances i, so start is the offset of piece i each time
    // round.
    for (std::size_t i = 0; i < m_pieces.size(); start += m_pieces[i].length, ++i) width += pieceWidth(i, start);
    return width;
}

// Lists, in ascending order, the offsets within a piece where the caret may stand, always
// including both its ends. A letter followed by a combining mark is one stop: "e" plus U+0301,
// three bytes at offset 0, gives 0 and 3.
std::vector<std::size_t> TextField::positionsIn(std::size_t index, std::size_t start) const {
    const std::size_t length = m_pieces[index].length;
    m_laidOutBytes += length;
    const char* text = m_text.data() + start;
    glong chars = g_utf8_strlen(text, glong(length));
    // Pango fills one entry more than there are characters, for the position after the last one.
    std::vector<PangoLogAttr> attrs(std::size_t(chars) + 1);
    pango_get_log_attrs(text, int(length), -1, pango_language_get_default(), attrs.data(), int(attrs.size()));
    std::vector<std::size_t> positions;
    const char* p = text;
    for (glong i = 0; i <= chars; ++i) {
        if (attrs[std::size_t(i)].is_cursor_position || i == 0 || i == chars) positions.push_back(start + std::size_t(p - text));
        if (i < chars) p = g_utf8_next_char(p);
    }
    return positions;
}

// Gives the caret stop before an offset, or 0 at the start of the text. Since pieceAt assigns a
// boundary to the piece ending there, the stop before it is found in that same piece.
std::size_t TextField::previousPosition(std::size_t offset) const {
    offset = std::min(offset, m_text.size());
    if (offset == 0) return 0;
    std::size_t start = 0;
    std::size_t i = pieceAt(offset, start);
    auto pos = positionsIn(i, start);
    auto it = std::lower_bound(pos.begin(), pos.end(), offset);
    return it == pos.begin() ? start : *(it - 1);
}

std::size_t TextField::nextPosition(std::size_t offset) const {
    if (offset >= m_text.size()) return m_text.size();
    std::size_t start = 0;
    std::size_t i = pieceAt(offset, start);
    // On a boundary pieceAt gives the piece that ends there, which has no later stop, so the
    // search moves to the next piece. There is one, because the offset is short of the end of the
    // text.
    if (offset == start + m_pieces[i].length) start += m_pieces[i++].length;
    auto pos = positionsIn(i, start);
    auto it = std::upper_bound(pos.begin(), pos.end(), offset);
    return it == pos.end() ? m_text.size() : *it;
}

// Moves the caret to the nearest stop at or before the offset and drops any selection. With a
// three-byte letter and combining mark at the start, offset 2 gives 0. Offsets past the end are
// brought back to it.
void TextField::setCaretPosition(std::size_t offset) {
    offset = std::min(offset, m_text.size());
    std::size_t snapped = 0;
    if (offset > 0) {
        std::size_t start = 0;
        std::size_t i = pieceAt(offset, start);
        auto pos = positionsIn(i, start);
        auto it = std::upper_bound(pos.begin(), pos.end(), offset);
        snapped = it == pos.begin() ? start : *(it - 1);
    }
    if (snapped == m_caret && m_anchor == m_caret) return;
    m_caret = m_anchor = snapped;
    scrollToCaret();
    setNeedsDisplay();
}

std::pair<std::size_t, std::size_t> TextField::selectedRange() const {
    return {std::min(m_anchor, m_caret), std::max(m_anchor, m_caret)};
}

std::string TextField::selectedText() const {
    const auto [from, to] = selectedRange();
    return m_text.substr(from, to - from);
}

// Puts the anchor at from and the caret at to, each moved to a caret stop. The range may run
// backwards, as selectedRange puts the ends in order.
void TextField::setSelectedRange(std::size_t from, std::size_t to) {
    setCaretPosition(from);
    // The second setCaretPosition sets the anchor as well, so the first end is saved here and put
    // back afterwards.
    const std::size_t anchor = m_caret;
    setCaretPosition(to);
    m_anchor = anchor;
    setNeedsDisplay();
}

void TextField::selectAll() { setSelectedRange(0, m_text.size()); }

// Selects the run of bytes of one kind around the offset: word, space or other. In "ab, c", offset
// 1 selects "ab" and offset 2 selects the comma.
void TextField::selectWordAt(std::size_t offset) {
    offset = std::min(offset, m_text.size());
    // Bytes of a word: letters and digits of any script (every byte of a multi-byte character).
    auto kind = [&](std::size_t i) {
        const auto c = static_cast<unsigned char>(m_text[i]);
        if (c >= 0x80 || std::isalnum(c)) return 0;
        return std::isspace(c) ? 1 : 2;
    };
    if (m_text.empty()) return;
    // At the end of the text there is no byte to look at, so the last one is used: offset 5 of 5
    // bytes looks at byte 4.
    std::size_t at = offset < m_text.size() ? offset : offset - 1;
    const int k = kind(at);
    std::size_t from = at, to = at + 1;
    while (from > 0 && kind(from - 1) == k) --from;
    while (to < m_text.size() && kind(to) == k) ++to;
    setSelectedRange(from, to);
}

// Works out where a key would take the caret without moving it; handleKey and extendSelection then
// do the moving. Keys that do not move the caret give its present position.
std::size_t TextField::movedCaret(EditingKey key) const {
    switch (key) {
        case EditingKey::Left: return previousPosition(m_caret);
        case EditingKey::Right: return nextPosition(m_caret);
        case EditingKey::Up:
        case EditingKey::Home: return 0;
        case EditingKey::Down:
        case EditingKey::End: return m_text.size();
        default: return m_caret;
    }
}

// Moves the caret end of the selection and keeps the other. The anchor is saved first because
// setCaretPosition collapses the selection.
void TextField::extendSelection(EditingKey key) {
    const std::size_t anchor = m_anchor;
    setCaretPosition(movedCaret(key));
    m_anchor = anchor;
    setNeedsDisplay();
}

// Removes a byte range and reports one change; an empty or reversed range does nothing and reports
// nothing. Both ends should be caret stops, as the range is not adjusted here.
void TextField::eraseRange(std::size_t from, std::size_t to) {
    if (from >= to) return;
    m_text.erase(from, to - from);
    piecesErased(from, to);
    m_caret = m_anchor = from;
    textDidChange();
}

void TextField::insertText(const std::string& text) {
    std::string clean = sanitized(text);
    // Input with nothing left after cleaning changes nothing, so a selection is not erased by it.
    if (clean.empty()) return;
    // Typing replaces the selection (one change reported).
    if (hasSelection()) {
        const auto [from, to] = selectedRange();
        m_text.erase(from, to - from);
        piecesErased(from, to);
        m_caret = m_anchor = from;
    }
    // The caret was moved to the start of the erased selection above, so it is a valid place to
    // insert.
    m_text.insert(m_caret, clean);
    piecesInserted(m_caret, clean.size());
    m_caret += clean.size();
    // A combining mark typed after a letter joins it; keep the caret on a cursor position.
    setCaretPosition(m_caret);
    textDidChange();
}

void TextField::handleKey(EditingKey key) {
    switch (key) {
        case EditingKey::Backspace:
        case EditingKey::Delete:
            // A selection is erased whole by either key; otherwise one caret stop is erased, so a
            // letter goes together with its combining marks.
            if (hasSelection()) eraseRange(selectedRange().first, selectedRange().second);
            else if (key == EditingKey::Backspace && m_caret > 0) eraseRange(previousPosition(m_caret), m_caret);
            else if (key == EditingKey::Delete && m_caret < m_text.size()) eraseRange(m_caret, nextPosition(m_caret));
            break;
        // An arrow with a selection goes to its end on that side, as on the desktop.
        case EditingKey::Left:
            setCaretPosition(hasSelection() ? selectedRange().first : movedCaret(key));
            break;
        case EditingKey::Right:
            setCaretPosition(hasSelection() ? selectedRange().second : movedCaret(key));
            break;
        // One line: up and down go to its ends, as desktop fields do.
        case EditingKey::Up:
        case EditingKey::Home:
        case EditingKey::Down:
        case EditingKey::End: setCaretPosition(movedCaret(key)); break;
        case EditingKey::Return: {
            // A handler of the first event may drop the field, which still has to resign
            // afterwards. The order is EditingDidEndOnExit, then EditingDidEnd.
            auto self = shared_from_this();
            sendActionsForControlEvents(ControlEvent::EditingDidEndOnExit);
            resignFirstResponder();
            break;
        }
        case EditingKey::Escape: resignFirstResponder(); break;
    }
}

// Empties the field and reports it as an edit; a field already empty sends no event.
void TextField::clear() {
    if (m_text.empty()) return;
    m_text.clear();
    m_pieces.clear();
    m_caret = m_anchor = 0;
    textDidChange();
}

// The last step of an edit by insertText, eraseRange or clear. The text, pieces and caret must
// agree by now, because scrollToCaret measures them and the EditingChanged handlers, which run
// last, may read or change the field.
void TextField::textDidChange() {
    scrollToCaret();
    setNeedsDisplay();
    auto self = shared_from_this();
    postAccessibilityNotification(AccessibilityNotification::TextChanged, this);
    sendActionsForControlEvents(ControlEvent::EditingChanged);
}

// Gives the distance from the start of the text to an offset, without the scroll shift. It adds up
// the widths of the earlier pieces, then asks Pango for the place within the last one.
double TextField::xForOffset(std::size_t offset) const {
    offset = std::min(offset, m_text.size());
    if (m_text.empty() || offset == 0) return 0;
    std::size_t start = 0;
    std::size_t i = pieceAt(offset, start);
    double x = 0;
    std::size_t before = 0;
    for (std::size_t k = 0; k < i; before += m_pieces[k].length, ++k) x += pieceWidth(k, before);
    // The end of a piece is its full width, which is cached, so a caret at the end of the text
    // needs no new layout.
    if (offset == start + m_pieces[i].length) return x + pieceWidth(i, start);
    PangoLayout* layout = layoutOfPart(start, m_pieces[i].length);
    PangoRectangle strong;
    pango_layout_get_cursor_pos(layout, int(offset - start), &strong, nullptr);
    g_object_unref(layout);
    return x + double(strong.x) / PANGO_SCALE;
}

// The reverse of xForOffset. Widths are taken off until x falls inside a piece: with pieces 80 and
// 60 wide, 100 becomes 20 in the second. Left of the text gives 0, right of it the text's size.
std::size_t TextField::offsetForX(double x) const {
    if (m_text.empty() || x <= 0) return 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < m_pieces.size(); start += m_pieces[i].length, ++i) {
        double width = pieceWidth(i, start);
        if (x >= width) {
            x -= width;
            continue;
        }
        PangoLayout* layout = layoutOfPart(start, m_pieces[i].length);
        int index = 0, trailing = 0;
        pango_layout_xy_to_index(layout, int(x * PANGO_SCALE), 0, &index, &trailing);
        g_object_unref(layout);
        const char* p = m_text.data() + start + std::size_t(index);
        const char* end = m_text.data() + start + m_pieces[i].length;
        // Pango names the character hit and how many characters to step past when x is nearer its
        // far edge. The steps are whole characters, so the offset never lands inside one.
        for (; trailing > 0 && p < end; --trailing) p = g_utf8_next_char(p);
        return std::size_t(std::min(p, end) - m_text.data());
    }
    return m_text.size();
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

// The area for the text, one line high and centred vertically. In a field 200 wide at x 0 with no
// left view, it runs from 7 to 193, or to 170 when a clear button may show. A field too narrow
// gets width 0.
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

// Centres the caret on its offset: a place at x 50 gives a bar from 49 to 51.
Rect TextField::caretRect() const {
    Rect t = textRect();
    double x = t.x() + xForOffset(m_caret) - m_scrollX;
    return {std::round(x - kCaretWidth / 2), t.y(), kCaretWidth, t.height()};
}

// Sets m_scrollX, the amount the text is shifted left, so that the caret is in view. It must run
// after any change to the text, font, caret, alignment or size.
void TextField::scrollToCaret() {
    double width = textRect().width();
    double caretX = xForOffset(m_caret);
    double full = textWidth();
    if (full <= width) {
        // Text that fits sits where the alignment puts it (a negative shift moves it right).
        const double room = width - full;
        // With 100 of room and text 60 wide, right alignment gives -40 and centre gives -20.
        m_scrollX = m_alignment == TextAlignment::Right ? -room : m_alignment == TextAlignment::Center ? -room / 2 : 0;
        return;
    }
    // Shifts no further than needed. Text 250 wide in 100 with the caret at its end gives 150;
    // moving the caret to 120 then gives 120.
    if (caretX - m_scrollX > width) m_scrollX = caretX - width;
    else if (caretX < m_scrollX) m_scrollX = caretX;
    // Deleting at the end pulls the text back rather than leaving empty room on the right.
    m_scrollX = std::clamp(m_scrollX, 0.0, std::max(0.0, full - width));
}

void TextField::layoutSubviews() {
    Control::layoutSubviews();
    if (m_leftView) {
        Rect f = m_leftView->frame();
        Rect b = bounds();
        // Sets the left view's place before scrollToCaret runs, since textRect starts the text
        // from this frame. The view keeps its own size.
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
        // Scrolled text must not run over the left view or clear button; the clip is 2 larger
        // above and below than the line.
        context.clipToRect(t.insetBy(0, -2));
        // Filled before the text so that the letters lie on top, and shown only while the field
        // has the keyboard.
        if (hasSelection() && isFirstResponder()) {
            const auto [from, to] = selectedRange();
            const double x0 = xForOffset(from), x1 = xForOffset(to);
            context.setFillColor(kCaretColor.withAlpha(0.35));
            context.fillRect(Rect{t.x() - m_scrollX + x0, t.y(), x1 - x0, t.height()});
        }
        // Only the pieces in view are drawn, each where the pieces before it end.
        double x = 0;
        std::size_t start = 0;
        // Stops at the first piece past the right edge. Pieces left of the view are not drawn, but
        // their widths still count towards x.
        for (std::size_t i = 0; i < m_pieces.size() && x <= m_scrollX + t.width(); start += m_pieces[i].length, ++i) {
            double width = pieceWidth(i, start);
            if (x + width >= m_scrollX)
                context.drawText(m_text.substr(start, m_pieces[i].length), Point{t.x() - m_scrollX + x, t.y()}, m_font, textColor);
            x += width;
        }
        context.restoreGState();
    }
    // Drawn after the clip is lifted, as the caret reaches half its width outside the text area at
    // either edge.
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
    // Read before the base class handles the lift, which may end the tracking.
    bool wasTracking = isTracking() && isEnabled() && !touches.empty();
    Point p = touches.empty() ? Point{} : touches.front()->locationInView(this);
    bool inside = bounds().contains(p);
    // Keeps the field alive through the handlers that the calls below may run.
    auto self = shared_from_this();
    Control::touchesEnded(touches);
    if (!wasTracking || !inside) return;
    // The button answers 6 beyond its edge on each side, so its 19 wide circle takes taps across
    // 31.
    if (isClearButtonShown() && clearButtonRect().insetBy(-6, -6).contains(p)) {
        clear();
        becomeFirstResponder();
        return;
    }
    const bool wasEditing = isFirstResponder();
    becomeFirstResponder();
    // Worked out after focusing, because becomeFirstResponder may scroll the text and its handlers
    // may change it.
    const std::size_t at = offsetAtPoint(p);
    if (touches.front()->tapCount() >= 2) {
        selectWordAt(at);
        return;
    }
    // A field that selected its text as its editing began (a time field) keeps it selected, so
    // typing replaces it.
    if (!wasEditing && hasSelection()) return;
    setCaretPosition(at);
}

// Undoes the shift that drawing applies, so a tap finds the character shown there. The height of
// the point does not matter on a single line.
std::size_t TextField::offsetAtPoint(const Point& p) const { return offsetForX(p.x - textRect().x() + m_scrollX); }

void TextField::willMoveToWindow(Window* newWindow) {
    Control::willMoveToWindow(newWindow);
    // A field that leaves the screen cannot keep the keyboard.
    if (!newWindow && isFirstResponder()) resignFirstResponder();
}

// A disabled field cannot become first responder, so one that has the keyboard gives it up, which
// sends EditingDidEnd.
void TextField::setEnabled(bool enabled) {
    Control::setEnabled(enabled);
    if (!enabled && isFirstResponder()) resignFirstResponder();
}

// Goes through the setters, so text is cleaned and measured as usual. A value that cannot be read
// returns false and leaves the property as it was; keys not known here go to Control.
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
    } else if (key == "textAlignment") {
        auto a = textAlignmentFromNibValue(value);
        if (!a) return false;
        setTextAlignment(*a);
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
