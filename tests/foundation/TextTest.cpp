#include <gtest/gtest.h>

#include "platform/foundation/Text.h"

using namespace foundation;

TEST(Text, CaseFoldingTouchesOnlyAsciiLetters) {
    EXPECT_EQ(asciiLower("HTTP://Example.COM/Ä@[Z]"), "http://example.com/Ä@[z]");
    EXPECT_EQ(asciiUpper("en_gb-ä`{"), "EN_GB-ä`{");
    // UTF-8 continuation bytes stay as they are, whatever their value.
    EXPECT_EQ(asciiLower("\xC3\x84\xC3\xA4"), "\xC3\x84\xC3\xA4");
}

TEST(Text, CaselessCompareOrdersLikeStrcmpOnFoldedText) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // "Z" sorts after "_" as "z" does, although 'Z' < '_' in ASCII: letters fold before comparing.
    const Case cases[] = {
        {"Abba", "abba", 0}, {"abc", "ABD", -1}, {"b", "A", 1}, {"ab", "AbC", -1},
        {"", "", 0},         {"_", "a", -1},     {"Z", "_", 1}, {"\xC3\x84", "z", 1},
    };
    for (const auto& c : cases) {
        const int got = compareAsciiCaseless(c.a, c.b);
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ(equalsAsciiCaseless(c.a, c.b), c.sign == 0) << c.a << " vs " << c.b;
    }
}
