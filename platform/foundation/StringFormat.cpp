/*
 * Builds a string in one left-to-right pass over the format, filling %@, %d and %i from arguments
 * taken in order or by position, and leaving a directive it cannot fill as written.
 */
#include "platform/foundation/StringFormat.h"

#include <cctype>

namespace foundation {

std::string stringWithFormat(const std::string& format, const std::vector<FormatArgument>& arguments) {
    std::string out;
    size_t next = 0;  // the argument a directive without a position takes
    size_t i = 0;
    while (i < format.size()) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i++];
            continue;
        }
        if (format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        size_t j = i + 1;
        size_t position = 0;  // 1-based
        bool positional = false;
        size_t digits = j;
        while (digits < format.size() && std::isdigit(static_cast<unsigned char>(format[digits]))) ++digits;
        // Digits without a closing $ are not a position: j stays on them, so "%5d" comes out
        // unchanged. At most three digits keeps stoul from overflowing.
        if (digits > j && digits < format.size() && format[digits] == '$' && digits - j <= 3) {
            position = std::stoul(format.substr(j, digits - j));
            positional = true;
            j = digits + 1;
        }
        while (j < format.size() && format[j] == 'l') ++j;
        const char conversion = j < format.size() ? format[j] : '\0';
        const bool known = (conversion == '@' || conversion == 'd' || conversion == 'i') && !(positional && position == 0);
        // Position 0 wraps to a huge index here, which the bounds check turns into a null
        // argument.
        const size_t index = positional ? position - 1 : next;
        const FormatArgument* argument = index < arguments.size() ? &arguments[index] : nullptr;
        bool filled = false;
        if (known && argument) {
            if (conversion == '@' && std::holds_alternative<std::string>(*argument)) {
                out += std::get<std::string>(*argument);
                filled = true;
            } else if (conversion != '@' && std::holds_alternative<long long>(*argument)) {
                out += std::to_string(std::get<long long>(*argument));
                filled = true;
            } else if (conversion == '@') {
                out += std::to_string(std::get<long long>(*argument));  // a number shown as an object
                filled = true;
            }
        }
        if (!filled) {
            // Only the % is copied; scanning resumes right after it. next has not moved, so "%d
            // %@" with the single string "a" gives "%d a".
            out += format[i++];
            continue;
        }
        // Positional directives use up no turn: "%2$@ %@" with "a" and "b" gives "b a".
        if (!positional) ++next;
        i = j + 1;
    }
    return out;
}

}  // namespace foundation
