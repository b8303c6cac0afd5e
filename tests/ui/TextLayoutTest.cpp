#include <gtest/gtest.h>

#include <glib.h>

#include "platform/ui/Font.h"
#include "platform/ui/TextLayout.h"

using namespace ui;

namespace {

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace

TEST(TextLayout, RunsEndAfterSpacesAndNeverInsideACluster) {
    struct Case {
        std::string text;
        std::vector<size_t> cuts;
    };
    for (const auto& c : std::vector<Case>{
             {"aaaa bbbb cccc dd", {5, 10, 15}},
             // No space near: cut at twice the length.
             {std::string(20, 'a'), {8, 16}},
             {"", {}},
         }) {
        EXPECT_EQ(text::runBoundaries(c.text, 4), c.cuts) << c.text;
    }
    // Accents, joined emoji, skin tones and flags stay with the character before them.
    for (const std::string& piece : {std::string("e\xCC\x81\xCC\xA3"), std::string("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"),
                                     std::string("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"), std::string("x\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA")}) {
        std::string text = repeated(piece, 50);
        auto cuts = text::runBoundaries(text, 5);
        ASSERT_FALSE(cuts.empty());
        for (size_t cut : cuts) EXPECT_EQ(cut % piece.size(), 0u) << cut;
    }
}

TEST(TextLayout, LongTextIsMeasuredAsOneLayoutWouldBe) {
    // Wrapping is unchanged by the runs: the same lines, of the same widths.
    Font font = Font::systemFontOfSize(13);
    std::string text = repeated("Tones for every caller, made from your own songs. ", 60);
    PangoLayout* plain = pango_layout_new(text::measuringContext());
    pango_layout_set_font_description(plain, font.pangoDescription());
    pango_layout_set_text(plain, text.c_str(), int(text.size()));
    pango_layout_set_width(plain, 200 * PANGO_SCALE);
    pango_layout_set_wrap(plain, PANGO_WRAP_WORD_CHAR);
    PangoRectangle logical;
    pango_layout_get_extents(plain, nullptr, &logical);
    g_object_unref(plain);
    Size size = font.sizeWithText(text, 200);
    // (Measured sizes are whole points, rounded up.)
    EXPECT_NEAR(size.height, double(logical.height) / PANGO_SCALE, 1);
    EXPECT_NEAR(size.width, double(logical.width) / PANGO_SCALE, 1);
}

TEST(TextLayout, WrappingAWordWithoutSpacesTakesTimeInProportionToItsLength) {
    // Laid out as one run, this word takes about eight minutes to wrap, past the test's time-out.
    Font font = Font::systemFontOfSize(13);
    std::string word(200000, 'w');
    Size size = font.sizeWithText(word, 250);
    EXPECT_LE(size.width, 250);
    EXPECT_GT(size.height, 2000 * font.lineHeight());
}
