#pragma once
// Names from outside (file names, tags) as they are shown on screen: control characters, line
// separators and the controls that reorder text made visible, so that a name can neither hide
// its rest behind a line break nor read backwards ("rtl-\u202Eevil.mp3" is not "rtl-3pm.live").
#include <string>
#include <string_view>

namespace foundation {

// C0 controls become their pictures (U+2400…U+241F, DEL U+2421); C1 controls, U+2028, U+2029 and
// the bidirectional controls become "<U+XXXX>"; bytes that are not UTF-8 become U+FFFD. Other
// text is unchanged.
std::string shownName(std::string_view name);

}  // namespace foundation
