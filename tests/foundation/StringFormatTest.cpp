// Formatting of localised texts: sequential and positional directives, and formats from string
// tables that do not match their arguments.
#include <gtest/gtest.h>

#include "platform/foundation/StringFormat.h"

namespace {

using foundation::stringWithFormat;

TEST(StringFormat, SequentialAndPositionalDirectives) {
    struct Case {
        const char* format;
        const char* expected;
    };
    // The first argument is text and the second an integer. "%@ %ld %i" uses both up, so its %i
    // has nothing left to print and stays in the output.
    const std::vector<foundation::FormatArgument> args{std::string("Anna"), 3LL};
    for (const auto& c : {Case{"%@ has %d tones", "Anna has 3 tones"}, Case{"%2$d tones: %1$@", "3 tones: Anna"},
                          Case{"%1$@, %1$@!", "Anna, Anna!"}, Case{"%@ %ld %i", "Anna 3 %i"},
                          Case{"100%% %@", "100% Anna"}}) {
        EXPECT_EQ(stringWithFormat(c.format, args), c.expected) << c.format;
    }
}

TEST(StringFormat, MismatchedDirectivesStayAsWritten) {
    struct Case {
        const char* format;
        const char* expected;
    };
    // With a single text argument, %d has the wrong type and is left as written without using the
    // argument up, so the %@ after it still prints "Anna". Positions count from 1, which makes
    // %0$@ as invalid as %3$@.
    const std::vector<foundation::FormatArgument> args{std::string("Anna")};
    for (const auto& c : {Case{"%3$@ and %@", "%3$@ and Anna"}, Case{"%d then %@", "%d then Anna"},
                          Case{"%s %n %x", "%s %n %x"}, Case{"ends with %", "ends with %"}, Case{"%1$", "%1$"},
                          Case{"%0$@", "%0$@"}}) {
        EXPECT_EQ(stringWithFormat(c.format, args), c.expected) << c.format;
    }
}

}  // namespace
