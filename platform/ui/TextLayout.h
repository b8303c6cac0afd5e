#pragma once
// Shared text layout rules for measuring (Font) and drawing (GraphicsContext), so that text
// measured to fit is drawn the same way.
#include <string>
#include <vector>

#include <pango/pangocairo.h>

#include "platform/ui/Font.h"

namespace ui::text {

// The options every layout uses: no metric hinting, so sizes do not depend on the pixel scale.
const cairo_font_options_t* fontOptions();
// A pango context for measuring on the calling thread.
PangoContext* measuringContext();

// Wrapped text is laid out in runs of about this many bytes (see configure).
constexpr size_t kRunLength = 128;
// Where runs of about `runLength` bytes end: after a space when one comes within twice that,
// never inside a character's cluster. Byte offsets, ascending.
std::vector<size_t> runBoundaries(const std::string& text, size_t runLength);

// Sets text, font, width (<= 0: none), wrap/ellipsis mode and alignment on `layout`.
void configure(PangoLayout* layout, const std::string& text, const Font& font, double width, int maxLines,
               LineBreakMode mode, TextAlignment alignment);
// The size of the first `maxLines` lines (0: all) in points.
Size measure(PangoLayout* layout, int maxLines);

}  // namespace ui::text
