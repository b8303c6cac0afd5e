#pragma once
// ASCII case folding for names the program compares (schemes, header names, extensions, keys).
// Header-only: the loadable modules use it without linking the foundation library. Only A-Z and
// a-z change, whatever the process locale, so UTF-8 bytes pass through untouched.
#include <algorithm>
#include <string>
#include <string_view>

namespace foundation {

constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
constexpr char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

inline std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = asciiLower(c);
    return out;
}

inline std::string asciiUpper(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = asciiUpper(c);
    return out;
}

// <0, 0, >0 like strcmp, with ASCII letters compared without case.
inline int compareAsciiCaseless(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int ca = static_cast<unsigned char>(asciiLower(a[i]));
        const int cb = static_cast<unsigned char>(asciiLower(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

inline bool equalsAsciiCaseless(std::string_view a, std::string_view b) { return compareAsciiCaseless(a, b) == 0; }

}  // namespace foundation
