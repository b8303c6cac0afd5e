// The menu at rest, with the More button blinking, over a minute of the manual clock: a frame is
// drawn only when a view changed, and the blink changes a few small ones a second.
#include <gtest/gtest.h>

#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/ViewTree.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "tests/app/AppTestSupport.h"

namespace {

using IdleFramesTest = shelltest::AppTest;

TEST_F(IdleFramesTest, TheBlinkingMenuDrawsAFewSmallFramesAMinute) {
    launch();
    ASSERT_TRUE(foundation::BackgroundWork::shared().waitUntilIdle(20));
    auto& loop = foundation::RunLoop::main();
    loop.advance(5);  // the nag's time-out and the launch's own animations are over
    ASSERT_EQ(host::visibleScreenClass(), "MasterViewController");
    ASSERT_TRUE(ui::Application::sharedApplication().visibleAlerts().empty());
    auto window = ui::Application::sharedApplication().keyWindow();
    ASSERT_TRUE(window);
    const double scale = ui::Screen::mainScreen().scale();
    ui::Renderer renderer;
    renderer.render(*window, scale);
    const double screenPixels = window->bounds().width() * window->bounds().height() * scale * scale;

    int frames = 0;
    double changed = 0;
    // The window host's pace: the clock moves on, then a frame is drawn if something changed.
    for (int step = 0; step < 6000; ++step) {
        loop.advance(0.01);
        if (!window->hasInvalidRegion()) continue;
        renderer.render(*window, scale);
        ++frames;
        for (const auto& r : renderer.changedPixels()) changed += double(r.width) * r.height;
    }
    // 40 changes a minute, each a short fade of a few frames (before: one every frame).
    EXPECT_GT(frames, 0) << "the button still blinks";
    EXPECT_LE(frames, 60 * 5);
    EXPECT_LT(changed / std::max(frames, 1), 0.02 * screenPixels) << "each frame redraws the button, not the screen";
}

}  // namespace
