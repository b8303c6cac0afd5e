/*
 * Makes control characters in a name visible instead of letting them act on the display. shownName
 * walks the bytes once, lets decode find the next code point, then writes a replacement chosen by
 * kind or copies the original bytes. appendUtf8 encodes the replacements that are single
 * characters. Nothing is kept between calls.
 */
#include "platform/foundation/ShownText.h"

#include <cstdio>

namespace foundation {

namespace {

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The code point at `i` and its length in bytes; length 0 for a byte that starts no valid sequence.
std::pair<char32_t, std::size_t> decode(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return {c, 1};
    std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (n == 0 || i + n > s.size()) return {0, 0};
    // The shift drops the length bits of the lead byte: n = 2 keeps 0x1F, n = 3 keeps 0x0F, n = 4
    // keeps 0x07.
    char32_t cp = c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return {0, 0};
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return {0, 0};
    return {cp, n};
}

bool shownAsCode(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string shownName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        auto [c, n] = decode(name, i);
        if (n == 0) {
            appendUtf8(out, 0xFFFD);
            // Steps over one byte only, so text after a broken sequence is still read: 0xE2
            // followed by "A" gives U+FFFD, then "A".
            ++i;
            continue;
        }
        if (c < 0x20) {
            // A tab, 0x09, becomes U+2409.
            appendUtf8(out, 0x2400 + c);
        } else if (c == 0x7F) {
            appendUtf8(out, 0x2421);
        } else if (shownAsCode(c)) {
            // The code points chosen by shownAsCode have at most four hex digits, so the text is
            // eight characters long and fits.
            char code[16];
            std::snprintf(code, sizeof code, "<U+%04X>", unsigned(c));
            out += code;
        } else {
            out.append(name.substr(i, n));
        }
        i += n;
    }
    return out;
}

}  // namespace foundation
