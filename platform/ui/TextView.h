#pragma once
// A multi-line editable text view: the text field's focus, keyboard handling and events, with
// text that wraps at the view's width, keeps its line breaks (Return starts a new line instead of
// ending the editing) and scrolls vertically so the caret stays in view.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TextField.h"

namespace ui {

class TextView : public TextField {
public:
    TextView();
    explicit TextView(const Rect& frame);
    static std::shared_ptr<TextView> create(const Rect& frame = {}) { return std::make_shared<TextView>(frame); }
    TS_CLASS_NAME(TextView)

    // Return inserts a line break; Up and Down move a line; Home and End go to the text's ends;
    // Escape ends the editing.
    void handleKey(EditingKey key) override;
    Rect caretRect() const override;
    // The bounds less the padding: the width the text wraps at, from the top.
    Rect textRect() const override;
    // Height of the whole wrapped text, and how far it is scrolled up.
    double contentHeight() const;
    double contentOffsetY() const { return m_scrollY; }

    void drawRect(GraphicsContext& context, const Rect& rect) override;
    void layoutSubviews() override;

protected:
    // Valid UTF-8 with line breaks kept ("\r\n", "\r" and the Unicode separators become "\n").
    std::string sanitized(const std::string& text) const override;
    std::size_t offsetAtPoint(const Point& p) const override;
    void scrollToCaret() override;
    // One piece a paragraph (its line break included), so an edit wraps its paragraph again only;
    // a long paragraph is cut further, at the starts of its wrapped lines (see the .cpp).
    std::vector<std::size_t> pieceBoundaries(const std::string& text, bool whole) const override;

private:
    // A paragraph's place: its bytes (without the line break) and its top and height in points.
    struct Paragraph {
        std::size_t index, start, length;
        double top, height;
    };
    // The paragraph holding a byte offset, or at a height; a text that is empty or ends in a line
    // break has an empty last paragraph after its pieces.
    Paragraph paragraphAtOffset(std::size_t offset) const;
    Paragraph paragraphAtY(double y) const;
    Paragraph paragraph(std::size_t index, std::size_t start, double top) const;
    std::size_t paragraphCount() const;
    PangoLayout* layoutOf(const Paragraph& p) const;
    void checkWrapWidth() const;
    // The caret's position in the wrapped text, in points from the text's top left.
    Rect caretInText(std::size_t offset) const;

    double m_scrollY = 0;
    mutable double m_wrapWidth = -1;
    mutable unsigned m_wrapFont = 0;
};

}  // namespace ui
