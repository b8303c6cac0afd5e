// The format menu from the keyboard and by taps: what it reports and that it goes away.
#include <gtest/gtest.h>

#include "editor/screens/KTToneFormatMenu.h"
#include "platform/ui/Button.h"
#include "platform/ui/KeyCommand.h"

namespace {

struct KeyRun {
    std::vector<std::string> keys;
    std::optional<KTToneFormat> reported;
};

}  // namespace

TEST(ToneFormatMenu, KeysAndTapsChooseOrCancelOnce) {
    const KeyRun runs[] = {
        {{"down", "down", "return"}, KTToneFormat::Ogg},  // from m4r, two rows down
        {{"up", "return"}, KTToneFormat::MP3},            // wraps to the last row
        {{"2"}, KTToneFormat::M4A},
        {{"escape"}, std::nullopt},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(testing::PrintToString(run.keys));
        auto host = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 480});
        int calls = 0;
        std::optional<KTToneFormat> reported = KTToneFormat::M4R;
        auto menu = std::make_shared<KTToneFormatMenu>(KTToneFormat::M4R, [&](std::optional<KTToneFormat> f) {
            ++calls;
            reported = f;
        });
        menu->showInView(host);
        ASSERT_EQ(menu->superview(), host);
        for (const auto& key : run.keys) EXPECT_TRUE(menu->handleKeyCommand(*ui::KeyCommand::named(key)));
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(reported, run.reported);
        EXPECT_FALSE(menu->isOpen());
        EXPECT_EQ(menu->superview(), nullptr);
        // Closed, it takes no more keys and reports nothing more.
        EXPECT_FALSE(menu->handleKeyCommand(*ui::KeyCommand::named("return")));
        EXPECT_EQ(calls, 1);
    }

    // A tap on a row chooses that row.
    auto host = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 480});
    std::optional<KTToneFormat> reported;
    auto menu = std::make_shared<KTToneFormatMenu>(KTToneFormat::Ogg, [&](std::optional<KTToneFormat> f) { reported = f; });
    menu->showInView(host);
    ASSERT_EQ(menu->rows().size(), 4u);
    EXPECT_EQ(menu->rows()[3]->outletName(), "formatMenu_mp3");
    menu->rows()[3]->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(reported, KTToneFormat::MP3);
    EXPECT_FALSE(menu->isOpen());
}
