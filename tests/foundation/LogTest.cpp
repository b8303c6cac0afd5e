/*
 * Checks what reaches the captured log when code logs directly and when calls on an Object fail.
 * One formatted message and two refused calls must give three lines, in that order.
 */
#include <gtest/gtest.h>

#include <regex>

#include "platform/foundation/Log.h"
#include "platform/foundation/Object.h"
#include "tests/support/LogCapture.h"

using namespace foundation;

TEST(Log, LinesLookLikeTheSystemLogAndGoToTheSink) {
    testsupport::LogCapture log;
    Log("Wave scroll view Zoom scale: %f", 1.5);
    auto obj = std::make_shared<Object>();
    EXPECT_FALSE(obj->performSelector("noSuchThing:"));
    EXPECT_FALSE(obj->setOutlet("nothing", nullptr));
    const auto lines = log.lines();

    // An assertion, because the lines are indexed below.
    ASSERT_EQ(lines.size(), 3u);
    // The group starts after the bracketed numbers, so m[1] is the bare message, where %f gives
    // six decimals.
    std::regex format(R"(^[A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d\.\d{3} tonesmith\[\d+:\d+\] (.*)$)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, format)) << lines[0];
    EXPECT_EQ(m[1], "Wave scroll view Zoom scale: 1.500000");
    EXPECT_NE(lines[1].find("Object"), std::string::npos);
    EXPECT_NE(lines[1].find("noSuchThing:"), std::string::npos);
    EXPECT_NE(lines[2].find("nothing"), std::string::npos);
}
