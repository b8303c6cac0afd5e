#include <gtest/gtest.h>

#include <thread>

#include "ViewSupport.h"
#include "platform/ui/View.h"

using namespace ui;

// The check exists in debug and sanitized builds only.
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
TEST(ViewsMainThreadDeathTest, MutatingAViewOffTheMainThreadStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testsupport::ManualMainLoop loop{100};
    auto view = View::create({0, 0, 10, 10});
    view->setFrame({1, 1, 5, 5});  // on the main thread: fine
    EXPECT_DEATH(std::thread([&] { view->setFrame({2, 2, 5, 5}); }).join(), "runs off the main thread");
}
#endif
