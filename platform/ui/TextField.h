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
#include <vector>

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
    // Moves the caret to the nearest cursor position at or before `offset`.
    void setCaretPosition(std::size_t offset);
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

    // Keys: text, placeholder, font, textColor, placeholderColor, borderStyle ("none", "line",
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
    // Byte offsets of every cursor position in m_text (0 and size() included).
    const std::vector<std::size_t>& cursorPositions() const;
    std::size_t previousPosition(std::size_t offset) const;
    std::size_t nextPosition(std::size_t offset) const;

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
    TextBorderStyle m_borderStyle = TextBorderStyle::None;
    TextFieldViewMode m_clearButtonMode = TextFieldViewMode::Never;
    std::shared_ptr<View> m_leftView;
    std::size_t m_caret = 0;
    // How far the text is shifted left so the caret stays in view.
    double m_scrollX = 0;
    mutable std::vector<std::size_t> m_positions;
    mutable bool m_positionsValid = false;
};

}  // namespace ui
