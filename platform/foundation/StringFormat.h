#pragma once
// The string formatting used for localised texts: "%@" takes a string, "%d" / "%i" (also with
// "l" or "ll") an integer, "%%" is a percent sign. Translations may reorder the arguments with
// positional directives ("%2$@ %1$d"). A directive this formatter does not know, or one whose
// argument is missing or of the other kind, is left in the text as written: the format comes from
// a string table, not from code, and must never break the text around it.
#include <string>
#include <variant>
#include <vector>

namespace foundation {

using FormatArgument = std::variant<std::string, long long>;

std::string stringWithFormat(const std::string& format, const std::vector<FormatArgument>& arguments);

}  // namespace foundation
