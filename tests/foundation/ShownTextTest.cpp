/*
 * Checks that shownName replaces control characters, direction marks and invalid UTF-8 with
 * visible text and keeps ordinary characters, accents and emoji.
 */
#include <gtest/gtest.h>

#include "platform/foundation/ShownText.h"

namespace {

TEST(ShownTextTest, ControlsInNamesAreMadeVisibleAndTheRestKept) {
    struct Case {
        std::string name, shown;
    };
    // ASCII controls map to U+2400 plus their code, so a newline (0x0A) gives U+240A. Each invalid
    // byte gives its own U+FFFD.
    const Case cases[] = {
        {"Plain Song – Café 🎵.mp3", "Plain Song – Café 🎵.mp3"},
        {"two\nlines\tand\x1b\x7f", "two\u240Alines\u2409and\u241B\u2421"},
        {"rtl-\u202Eevil.mp3", "rtl-<U+202E>evil.mp3"},
        {"\u2066a\u2069\u200F\u061C", "<U+2066>a<U+2069><U+200F><U+061C>"},
        {"next\u0085line\u2028para\u2029", "next<U+0085>line<U+2028>para<U+2029>"},
        {std::string("bad\xff\xc0\x80", 6) + "end", "bad\uFFFD\uFFFD\uFFFDend"},
        {std::string("nul\0x", 5), "nul\u2400x"},
    };
    for (const auto& c : cases) EXPECT_EQ(foundation::shownName(c.name), c.shown) << c.shown;
}

}  // namespace
