#pragma once
// A single-line editable text field. A tap makes it the first responder (the one field that gets
// the keyboard); the hosts hand it typed text and editing keys. Edits made by the user are
// reported through the control's target-action events (EditingDidBegin, EditingChanged,
// EditingDidEnd, EditingDidEndOnExit); setting the text in code reports nothing.
//
// The caret is a byte offset into the UTF-8 text that always sits on a cursor position: caret
// moves and deletions step over whole grapheme clusters (an accented letter written with a
// combining mark, an emoji sequence), as desktop text fields do.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <pango/pango.h>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"

namespace ui {

enum class TextBorderStyle { None = 0, Line, Bezel, RoundedRect };
enum class TextFieldViewMode { Never = 0, WhileEditing, UnlessEditing, Always };

// Keys other than text that a field understands.
enum class EditingKey { Backspace, Delete, Left, Right, Home, End, Return, Escape, Up, Down };

class TextField : public Control {
public:
    TextField();
    explicit TextField(const Rect& frame);
    ~TextField() override;
    static std::shared_ptr<TextField> create(const Rect& frame = {}) { return std::make_shared<TextField>(frame); }
    TS_CLASS_NAME(TextField)

    const std::string& text() const { return m_text; }
    // Replaces the text (made valid UTF-8, line breaks and controls removed) and puts the caret
    // at its end. Sends no event.
    void setText(const std::string& text);
    const std::string& placeholder() const { return m_placeholder; }
    void setPlaceholder(const std::string& placeholder);
    const Font& font() const { return m_font; }
    void setFont(const Font& font);
    Color textColor() const { return m_textColor; }
    void setTextColor(const Color& color);
    Color placeholderColor() const { return m_placeholderColor; }
    void setPlaceholderColor(const Color& color);
    // Where text shorter than the field sits; longer text scrolls with the caret whatever this says.
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment alignment);
    TextBorderStyle borderStyle() const { return m_borderStyle; }
    void setBorderStyle(TextBorderStyle style);
    TextFieldViewMode clearButtonMode() const { return m_clearButtonMode; }
    void setClearButtonMode(TextFieldViewMode mode);
    // A view at the left edge inside the field (a search glass); the text starts after it.
    std::shared_ptr<View> leftView() const { return m_leftView; }
    void setLeftView(std::shared_ptr<View> view);

    // --- focus ---
    // The field that has the keyboard, if any.
    static std::shared_ptr<TextField> firstResponder();
    bool isFirstResponder() const;
    bool isEditing() const { return isFirstResponder(); }
    // Takes the keyboard from any other field (which ends its editing) and sends EditingDidBegin.
    // False when the field is disabled or hidden.
    bool becomeFirstResponder();
    // Gives the keyboard up and sends EditingDidEnd.
    bool resignFirstResponder();

    // --- editing, as the keyboard does it; each change sends EditingChanged ---
    // Inserts text at the caret. Invalid UTF-8 is dropped, tabs and line breaks become spaces and
    // other control characters are dropped.
    void insertText(const std::string& text);
    // Return sends EditingDidEndOnExit and resigns; Escape resigns.
    virtual void handleKey(EditingKey key);
    // Empties the field (the clear button does this).
    void clear();

    // Byte offset of the caret in text().
    std::size_t caretPosition() const { return m_caret; }
    // Moves the caret to the nearest cursor position at or before `offset`; no text stays selected.
    void setCaretPosition(std::size_t offset);

    // --- selection: the text between the anchor and the caret, replaced by typing and erased by
    // Backspace or Delete, as on the desktop ---
    // [from, to) byte offsets; from == to without a selection.
    std::pair<std::size_t, std::size_t> selectedRange() const;
    bool hasSelection() const { return m_anchor != m_caret; }
    std::string selectedText() const;
    // Selects [from, to) (snapped to cursor positions); the caret goes to `to`.
    void setSelectedRange(std::size_t from, std::size_t to);
    void selectAll();
    // The word (or run of spaces or marks) around `offset`: what a double-click selects.
    void selectWordAt(std::size_t offset);
    // A caret move with Shift held: the caret moves as the key would move it, the anchor stays.
    void extendSelection(EditingKey key);
    // The caret's rectangle in the field's bounds.
    virtual Rect caretRect() const;
    // Where the text is drawn (bounds less padding, the left view and the clear button).
    virtual Rect textRect() const;
    Rect clearButtonRect() const;
    bool isClearButtonShown() const;

    void drawRect(GraphicsContext& context, const Rect& rect) override;
    void layoutSubviews() override;

    void touchesEnded(const TouchSet& touches) override;
    void willMoveToWindow(Window* newWindow) override;
    void setEnabled(bool enabled) override;

    // Keys: text, placeholder, font, textColor, placeholderColor, textAlignment, borderStyle ("none", "line",
    // "bezel", "roundedRect" or 0-3), clearButtonMode ("never", "whileEditing", "unlessEditing",
    // "always" or 0-3). Plus the Control keys.
    bool setNibProperty(const std::string& key, const foundation::Value& value) override;

    // Valid UTF-8 only: invalid bytes are dropped, other control characters go, a "\r\n" counts
    // as one break. One line turns breaks and tabs into spaces; several keep breaks and turn a tab
    // into four spaces.
    static std::string cleanText(const std::string& text, bool multiLine);

protected:
    // What the field keeps of typed or set text; a field keeps one line.
    virtual std::string sanitized(const std::string& text) const;
    // The text offset under a point in the field's bounds (a tap places the caret there).
    virtual std::size_t offsetAtPoint(const Point& p) const;
    // Shifts the text so the caret is in view.
    virtual void scrollToCaret();
    // The cursor positions before and after `offset` (0 and size() at the ends).
    std::size_t previousPosition(std::size_t offset) const;
    std::size_t nextPosition(std::size_t offset) const;

public:
    // Bytes of text laid out for this field so far: an edit lays out a piece around it, never the
    // whole text (tests count it).
    std::size_t laidOutBytes() const { return m_laidOutBytes; }

protected:
    // The text is kept as consecutive pieces of a few hundred bytes, each starting a character
    // cluster; an edit measures again only the piece it falls in. A piece's width is measured
    // alone (kerning across a piece border is not applied).
    struct Piece {
        std::size_t length = 0;
        mutable double width = -1;   // < 0: not measured yet
        mutable double height = -1;  // (wrapped text)
    };
    // Where the text is cut into pieces (byte offsets, ascending); a piece is cut again when an
    // edit makes it long. A field cuts runs of a few hundred bytes.
    virtual std::vector<std::size_t> pieceBoundaries(const std::string& text, bool whole) const;
    const std::vector<Piece>& pieces() const { return m_pieces; }
    // Cuts the whole text into pieces again (pieceBoundaries changed its mind: another wrap width).
    void rebuildPieces();
    // The piece holding `offset` (at a border, the piece before it) and where that piece starts.
    std::size_t pieceAt(std::size_t offset, std::size_t& start) const;
    double pieceWidth(std::size_t index, std::size_t start) const;
    // A layout of part of the text, counted in laidOutBytes.
    PangoLayout* layoutOfPart(std::size_t start, std::size_t length) const;

private:
    // x of a byte offset in the laid-out text, in points from the text's start.
    double xForOffset(std::size_t offset) const;
    std::size_t offsetForX(double x) const;
    void textDidChange();
    void eraseRange(std::size_t from, std::size_t to);

    std::string m_text;
    std::string m_placeholder;
    Font m_font = Font::systemFontOfSize(17);
    Color m_textColor = Color::blackColor();
    Color m_placeholderColor{0.7, 0.7, 0.72, 1};
    TextAlignment m_alignment = TextAlignment::Left;
    TextBorderStyle m_borderStyle = TextBorderStyle::None;
    TextFieldViewMode m_clearButtonMode = TextFieldViewMode::Never;
    std::shared_ptr<View> m_leftView;
    std::size_t m_caret = 0;
    // The other end of the selection; the caret itself when nothing is selected.
    std::size_t m_anchor = 0;
    // Where a caret move by `key` goes (one line: up and down go to its ends).
    std::size_t movedCaret(EditingKey key) const;
    // How far the text is shifted left so the caret stays in view.
    double m_scrollX = 0;
    void piecesInserted(std::size_t offset, std::size_t length);
    void piecesErased(std::size_t from, std::size_t to);
    void splitPiece(std::size_t index, std::size_t start);
    // Cursor positions inside one piece, its two ends included.
    std::vector<std::size_t> positionsIn(std::size_t index, std::size_t start) const;
    double textWidth() const;

    std::vector<Piece> m_pieces;

protected:
    mutable std::size_t m_laidOutBytes = 0;
};

}  // namespace ui
