/*
 * A label's font, text and frame go in here, and the checks read back what it derives from them:
 * the font size after shrinking, the measured size, the text rectangle and the values set by nib
 * property name. Expected widths come from the font's own measurement where possible, so the tests
 * don't depend on exact glyph widths.
 */
#include <gtest/gtest.h>

#include "platform/ui/Label.h"

using namespace ui;

TEST(ViewsLabel, ShrinksToFitTheWidthButNotBelowTheMinimum) {
    auto label = Label::create({0, 0, 120, 30});
    label->setFont(Font::boldSystemFontOfSize(20));
    label->setText("A rather long song title");
    // The shrinking checks below mean something only if the text overflows 120 points at size 20.
    EXPECT_GT(label->font().sizeWithText(label->text()).width, 120);
    EXPECT_DOUBLE_EQ(label->effectiveFont().pointSize(), 20);  // shrinking is off

    label->setAdjustsFontSizeToFitWidth(true);
    Font fitted = label->effectiveFont();
    EXPECT_LT(fitted.pointSize(), 20);
    EXPECT_TRUE(fitted.isBold());
    EXPECT_LE(fitted.sizeWithText(label->text()).width, 120);
    // One point larger must overflow again, so the fitted size is within a point of the largest
    // that fits. Shrinking much further than needed would fail here.
    EXPECT_GT(fitted.withSize(fitted.pointSize() + 1).sizeWithText(label->text()).width, 120);

    label->setMinimumFontSize(16);
    // The minimum wins over the fit, even if the text is then wider than the label.
    EXPECT_DOUBLE_EQ(label->effectiveFont().pointSize(), 16);

    label->setText("Short");
    // The effective size follows the current text, so an earlier shrink leaves no trace once the
    // text fits.
    EXPECT_DOUBLE_EQ(label->effectiveFont().pointSize(), 20);
    // Only single-line labels shrink.
    label->setText("A rather long song title");
    label->setNumberOfLines(2);
    EXPECT_DOUBLE_EQ(label->effectiveFont().pointSize(), 20);
}

TEST(ViewsLabel, SizeToFitAndTextRect) {
    auto label = Label::create({10, 20, 0, 0});
    label->setText("0:00.0");
    label->sizeToFit();
    Size measured = label->font().sizeWithText("0:00.0");
    // The origin stays at (10, 20); only the size changes.
    EXPECT_EQ(label->frame(), Rect(10, 20, measured.width, measured.height));
    EXPECT_GT(measured.width, 30);
    EXPECT_GT(measured.height, 15);

    auto tall = Label::create({0, 0, 200, 100});
    tall->setText("x");
    Rect r = tall->textRectForBounds(tall->bounds());
    EXPECT_NEAR(r.midY(), 50, 0.5);  // vertically centred
    EXPECT_FALSE(tall->isUserInteractionEnabled());

    // Wrapping text grows in height, not width.
    auto multi = Label::create({0, 0, 100, 0});
    // Zero means no limit on the number of lines.
    multi->setNumberOfLines(0);
    multi->setText("one two three four five six seven eight");
    Size s = multi->sizeThatFits({100, 1000});
    EXPECT_LE(s.width, 100);
    // The text needs at least two lines at this width; the subtracted point leaves room for
    // rounding.
    EXPECT_GT(s.height, 2 * multi->font().lineHeight() - 1);
}

TEST(ViewsLabel, NibProperties) {
    auto label = Label::create();
    EXPECT_TRUE(label->setNibProperty("text", foundation::Value("MyRecording")));
    EXPECT_TRUE(label->setNibProperty("font", foundation::Value("boldSystem 13")));
    EXPECT_TRUE(label->setNibProperty("textAlignment", foundation::Value("center")));
    EXPECT_TRUE(label->setNibProperty("textColor", foundation::Value("1 1 1 0.5")));
    EXPECT_TRUE(label->setNibProperty("minimumFontSize", foundation::Value(9)));
    // A refused value returns false and leaves the earlier one in place, which the font and
    // alignment checks below confirm.
    EXPECT_FALSE(label->setNibProperty("font", foundation::Value("bold")));
    EXPECT_FALSE(label->setNibProperty("textAlignment", foundation::Value("justified")));
    EXPECT_EQ(label->text(), "MyRecording");
    EXPECT_EQ(label->font(), Font::boldSystemFontOfSize(13));
    EXPECT_EQ(label->textAlignment(), TextAlignment::Center);
    EXPECT_DOUBLE_EQ(label->textColor().alpha(), 0.5);
    EXPECT_DOUBLE_EQ(label->minimumFontSize(), 9);
}
