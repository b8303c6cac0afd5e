#pragma once
// A font as a pango font description: family, size in points, weight. Text measurement uses the
// same layout rules as drawing (GraphicsContext::drawText), so measured text fits where drawn.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/Geometry.h"

typedef struct _PangoFontDescription PangoFontDescription;

namespace ui {

enum class TextAlignment { Left = 0, Center = 1, Right = 2 };
// A nib's alignment: "left", "center", "right" or 0-2.
std::optional<TextAlignment> textAlignmentFromNibValue(const foundation::Value& v);

enum class LineBreakMode {
    WordWrap = 0,
    CharWrap,
    Clip,
    TruncateHead,
    TruncateTail,
    TruncateMiddle,
};

class Font {
public:
    // The system font of 17 points.
    Font();
    Font(const std::string& family, double pointSize, bool bold = false, bool italic = false);

    static Font systemFontOfSize(double size);
    static Font boldSystemFontOfSize(double size);
    static Font italicSystemFontOfSize(double size);
    // Names in the platform's manner, "Helvetica-Bold", "Helvetica-Oblique": a "-Bold" or
    // "-Oblique"/"-Italic" suffix sets the style; families not installed fall back through pango.
    static Font fontWithName(const std::string& name, double size);
    // The family that stands in for the system font (DejaVu Sans).
    static std::string systemFontFamily();

    // Nib forms: "17", "bold 17", "system 17", "boldSystem 17", "Helvetica-Bold 17", or a
    // dictionary {name, size}. nullopt otherwise.
    static std::optional<Font> fromNibValue(const foundation::Value& v);

    const std::string& familyName() const { return m_family; }
    // "Helvetica-Bold" style name for descriptions and dumps.
    std::string fontName() const;
    double pointSize() const { return m_size; }
    bool isBold() const { return m_bold; }
    bool isItalic() const { return m_italic; }
    Font withSize(double size) const;

    // Height of one line (ascent + descent + leading) and the metrics, in points.
    double lineHeight() const;
    double ascender() const;
    double descender() const;  // negative, below the baseline

    // Size of text laid out in at most `maxWidth` points (<= 0: one unwrapped line per paragraph)
    // and at most `maxLines` lines (0: no limit).
    Size sizeWithText(const std::string& text, double maxWidth = 0, int maxLines = 0,
                      LineBreakMode mode = LineBreakMode::WordWrap) const;

    // The pango description (owned by the font; shared by copies).
    const PangoFontDescription* pangoDescription() const;

    bool operator==(const Font& o) const {
        return m_family == o.m_family && m_size == o.m_size && m_bold == o.m_bold && m_italic == o.m_italic;
    }

private:
    std::string m_family;
    double m_size = 17;
    bool m_bold = false;
    bool m_italic = false;
    std::shared_ptr<PangoFontDescription> m_desc;
};

}  // namespace ui
