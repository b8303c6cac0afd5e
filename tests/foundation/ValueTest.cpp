/*
 * Fixes how a dynamically typed value converts, copies, looks up and compares. Reading is lenient:
 * a type that does not fit yields the caller's fallback, null or an empty container. Equality is
 * strict and compares the type as well as the content.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Value.h"

using namespace foundation;

TEST(Value, LenientAccessorsConvertNumbersAndNumericStrings) {
    struct Case {
        Value v;
        std::int64_t integer;
        double real;
        bool boolean;
        std::string string;
    };
    // The fallbacks used below are -1, false and "fallback", so those results mark a value that
    // did not convert. Fractions are cut toward zero: 2.75 gives 2 and " -3.5 " gives -3. YES
    // counts as true although it is no number.
    const Case cases[] = {
        {Value(42), 42, 42.0, true, "42"},
        {Value(2.75), 2, 2.75, true, "2.75"},
        {Value(true), 1, 1.0, true, "1"},
        {Value(false), 0, 0.0, false, "0"},
        {Value("17"), 17, 17.0, true, "17"},
        {Value(" -3.5 "), -3, -3.5, true, " -3.5 "},
        {Value("YES"), -1, -1.0, true, "YES"},
        {Value("no"), -1, -1.0, false, "no"},
        {Value("abc"), -1, -1.0, false, "abc"},
        {Value(), -1, -1.0, false, "fallback"},
        {Value(Array{Value(1)}), -1, -1.0, false, "fallback"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v.description());
        EXPECT_EQ(c.v.asInteger(-1), c.integer);
        EXPECT_DOUBLE_EQ(c.v.asReal(-1), c.real);
        EXPECT_EQ(c.v.asBool(false), c.boolean);
        EXPECT_EQ(c.v.asString("fallback"), c.string);
    }
}

TEST(Value, CopiesDoNotShareEdits) {
    Value a(Dictionary{{"list", Value(Array{Value(1)})}});
    Value b = a;
    b.mutableDictionary()["extra"] = Value("x");
    // This is a copy, so the appended element reaches b when the list is stored back under its
    // key.
    auto list = b["list"];
    list.mutableArray().push_back(Value(2));
    b.mutableDictionary()["list"] = list;

    EXPECT_FALSE(a.contains("extra"));
    EXPECT_EQ(a["list"].size(), 1u);
    EXPECT_EQ(b["list"].size(), 2u);
    EXPECT_NE(a, b);
}

TEST(Value, LookupsOnWrongTypesAnswerNull) {
    Value s("text");
    EXPECT_TRUE(s["key"].isNull());
    EXPECT_TRUE(s.at(3).isNull());
    EXPECT_TRUE(s.asArray().empty());
    EXPECT_TRUE(s.asDictionary().empty());
    // A null value becomes an array on its first mutable access.
    Value n;
    n.mutableArray().push_back(Value(1));
    EXPECT_TRUE(n.isArray());
    EXPECT_TRUE(n.at(1).isNull());
}

TEST(Value, EqualityIsDeepAndTypeSensitive) {
    Value a(Dictionary{{"k", Value(Array{Value(1), Value("two"), Value(Data{1, 2})})}});
    Value b(Dictionary{{"k", Value(Array{Value(1), Value("two"), Value(Data{1, 2})})}});
    EXPECT_EQ(a, b);
    EXPECT_NE(Value(1), Value(1.0));
    EXPECT_NE(Value(1), Value(true));
    EXPECT_EQ(Value(Date{5}), Value(Date{5}));
}
