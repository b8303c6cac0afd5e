/*
 * These tests pin the geometry value types through exact examples: text parsing and formatting,
 * rectangle arithmetic, and affine transforms. Parsers give an empty result on bad input, and
 * formatted text must parse back to an equal value. Results that pass through an inverse or a
 * rotation are compared with a tolerance, the others exactly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/Geometry.h"

using namespace ui;

TEST(ViewsGeometry, ParsesNibStringsAndRefusesMalformedOnes) {
    EXPECT_EQ(rectFromString("{{0, 0}, {320, 504}}"), Rect(0, 0, 320, 504));
    EXPECT_EQ(rectFromString(" {{-14.5,2},{1e2, 3}} "), Rect(-14.5, 2, 100, 3));
    EXPECT_EQ(sizeFromString("{320, 504}"), (Size{320, 504}));
    EXPECT_EQ(pointFromString("{1.5, -2}"), (Point{1.5, -2}));
    EXPECT_EQ(edgeInsetsFromString("{1, 2, 3, 4}"), (EdgeInsets{1, 2, 3, 4}));
    // Each string must fail both as a point and as a rectangle, so a well-formed point cannot be
    // listed here. Trailing text, an extra brace and non-finite numbers count as malformed.
    for (const char* bad : {"", "{1, 2", "{1, 2, 3}", "{{0, 0}, {320}}", "{a, b}", "{1, 2} x", "{{0,0},{1,2}}}",
                            "{nan, 1}", "{inf, 2}"}) {
        EXPECT_FALSE(pointFromString(bad)) << bad;
        EXPECT_FALSE(rectFromString(bad)) << bad;
    }
    EXPECT_FALSE(edgeInsetsFromString("{1, 2, 3}"));
}

TEST(ViewsGeometry, FormatsRoundTrip) {
    Rect r(0, 0, 320, 504);
    EXPECT_EQ(stringFromRect(r), "{{0, 0}, {320, 504}}");
    // Negative zero prints without its sign.
    EXPECT_EQ(stringFromPoint({0.5, -0.0}), "{0.5, 0}");
    EXPECT_EQ(rectFromString(stringFromRect({1.25, -3, 7, 9.5})), Rect(1.25, -3, 7, 9.5));
    EXPECT_EQ(edgeInsetsFromString(stringFromEdgeInsets({0, 15, 0, 14})), (EdgeInsets{0, 15, 0, 14}));
}

TEST(ViewsGeometry, RectHelpers) {
    Rect a(0, 0, 10, 10), b(5, 5, 10, 10);
    EXPECT_EQ(a.intersection(b), Rect(5, 5, 5, 5));
    EXPECT_TRUE(a.intersection(Rect(20, 20, 1, 1)).isEmpty());
    EXPECT_EQ(a.unionWith(b), Rect(0, 0, 15, 15));
    EXPECT_TRUE(a.contains(Point{0, 0}));
    EXPECT_FALSE(a.contains(Point{10, 5}));  // the far edge is outside
    EXPECT_EQ(Rect(10, 10, -4, -6).standardized(), Rect(6, 4, 4, 6));
    // Rounds outward: x spans 0.2 to 1.7 and y spans 0.7 to 1.7, so both become 0 to 2.
    EXPECT_EQ(Rect(0.2, 0.7, 1.5, 1).integral(), Rect(0, 0, 2, 2));
    // Insets run top, left, bottom, right: the origin moves to (2, 1), the width is 10 - 2 - 4 = 4
    // and the height 10 - 1 - 3 = 6.
    EXPECT_EQ(a.inset({1, 2, 3, 4}), Rect(2, 1, 4, 6));
}

TEST(ViewsGeometry, TransformsComposeAndInvert) {
    // The receiver applies first: (1, 1) scales to (2, 3), then moves to (12, 23). The opposite
    // order would give (22, 63).
    auto t = AffineTransform::makeScale(2, 3).concat(AffineTransform::makeTranslation(10, 20));
    EXPECT_EQ(t.apply(Point{1, 1}), (Point{12, 23}));
    auto inv = t.inverted();
    ASSERT_TRUE(inv);
    Point back = inv->apply(Point{12, 23});
    EXPECT_NEAR(back.x, 1, 1e-12);
    EXPECT_NEAR(back.y, 1, 1e-12);
    EXPECT_FALSE(AffineTransform::makeScale(0, 1).inverted());
    Point r = AffineTransform::makeRotation(M_PI / 2).apply(Point{1, 0});
    EXPECT_NEAR(r.x, 0, 1e-12);
    EXPECT_NEAR(r.y, 1, 1e-12);  // clockwise on a y-down screen
    Rect box = AffineTransform::makeRotation(M_PI / 2).apply(Rect(0, 0, 4, 2));
    EXPECT_NEAR(box.width(), 2, 1e-12);
    EXPECT_NEAR(box.height(), 4, 1e-12);
}
