#pragma once
// A label: one or more lines of text in a font and colour, with an optional shadow and
// shrinking to fit its width down to a minimum font size.
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace ui {

class Label : public View {
public:
    Label();
    explicit Label(const Rect& frame);
    ~Label() override;
    static std::shared_ptr<Label> create(const Rect& frame = {}) { return std::make_shared<Label>(frame); }
    TS_CLASS_NAME(Label)

    const std::string& text() const { return m_text; }
    void setText(const std::string& text);
    const Font& font() const { return m_font; }
    void setFont(const Font& font);
    Color textColor() const { return m_textColor; }
    void setTextColor(const Color& color);
    Color highlightedTextColor() const { return m_highlightedTextColor; }
    void setHighlightedTextColor(const Color& color);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    // Clear shadow colour: no shadow. Default offset (0, -1).
    Color shadowColor() const { return m_shadowColor; }
    void setShadowColor(const Color& color);
    Size shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(Size offset);
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment alignment);
    LineBreakMode lineBreakMode() const { return m_lineBreakMode; }
    void setLineBreakMode(LineBreakMode mode);
    // 0: as many lines as fit. Default 1.
    int numberOfLines() const { return m_numberOfLines; }
    void setNumberOfLines(int lines);
    // With one line: the font shrinks (never below minimumFontSize) until the text fits the width.
    bool adjustsFontSizeToFitWidth() const { return m_adjustsFontSizeToFitWidth; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    double minimumFontSize() const { return m_minimumFontSize; }
    void setMinimumFontSize(double size);

    // The font the text is drawn with in the current bounds (after any shrinking).
    Font effectiveFont() const;
    // The rectangle the text occupies in `bounds`, vertically centred as the platform does.
    Rect textRectForBounds(const Rect& bounds) const;

    Size sizeThatFits(Size size) const override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    // Draws the text into `rect` (override to inset or decorate).
    virtual void drawTextInRect(GraphicsContext& context, const Rect& rect);

    // Keys: text, font, textColor, highlightedTextColor, shadowColor, shadowOffset, textAlignment
    // ("left"/"center"/"right" or 0-2), numberOfLines, lineBreakMode, adjustsFontSizeToFitWidth,
    // minimumFontSize, enabled, highlighted.
    bool setNibProperty(const std::string& key, const foundation::Value& value) override;

private:
    std::string m_text;
    Font m_font = Font::systemFontOfSize(17);
    Color m_textColor = Color::blackColor();
    Color m_highlightedTextColor;
    bool m_highlighted = false;
    bool m_enabled = true;
    Color m_shadowColor;
    Size m_shadowOffset{0, -1};
    TextAlignment m_alignment = TextAlignment::Left;
    LineBreakMode m_lineBreakMode = LineBreakMode::TruncateTail;
    int m_numberOfLines = 1;
    bool m_adjustsFontSizeToFitWidth = false;
    double m_minimumFontSize = 0;
    // Shrink result cache: valid for this text, font and width.
    mutable double m_cachedFitWidth = -1;
    mutable double m_cachedFitSize = 0;
    // The last measurement of the text (textRectForBounds).
    struct TextMeasure {
        bool valid = false;
        std::string text;
        Font font;
        double width = 0;
        int lines = 0;
        LineBreakMode mode = LineBreakMode::WordWrap;
        Size used;
        double lineHeight = 0;
    };
    mutable TextMeasure m_textMeasure;
};

}  // namespace ui
