// Scripts press keys on the real binary: the same commands a keyboard gives the window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/ui/Image.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tools.h"

namespace {

namespace fs = std::filesystem;

TEST(KeyScript, KeysMakeATone) {
    testsupport::TempDir temp{"ts-key-script"};
    fs::create_directories(temp.path() / "music");
    auto song = testsupport::runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=330:duration=60",
                                      "-metadata", "title=Night Drive", (temp.path() / "music" / "night.mp3").string()});
    ASSERT_EQ(song.status, 0) << song.err;
    const fs::path script = temp.path() / "keys.script";
    std::ofstream(script) << "launch\n"
                             "tap Create Ringtone\n"
                             "expect-alert How it works\n"
                             "key return\n"
                             "key space\n"  // no song yet: the picker
                             "expect-screen MediaPickerController\n"
                             "tap Night Drive\n"
                             "wait 1\n"
                             "key space\n"
                             "wait 1\n"
                             "key space\n"
                             "key ctrl+s\n"
                             "wait 6\n"
                             "expect-alert Tone saved\n"
                             "key escape\n"
                             "wait 1\n"
                             "key escape\n"
                             "wait 1\n"
                             "expect-screen MasterViewController\n"
                             "key ctrl+q\n"
                             "expect-screen NeverReached\n";  // the script ends at the quit
    auto r = testsupport::runTool({"env", "SDL_VIDEODRIVER=dummy", "TONESMITH_AUDIO=null",
                                   (fs::path(TONESMITH_BINARY_DIR) / "tonesmith").string(), "--headless", "--script",
                                   script.string(), "--home", (temp.path() / "home").string(), "--music-dir",
                                   (temp.path() / "music").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    int tones = 0;
    for (const auto& e : fs::directory_iterator(temp.path() / "home" / "Documents")) tones += e.path().extension() == ".m4r";
    EXPECT_EQ(tones, 1) << r.out;

    // A key nothing answers is a failed line, named.
    std::ofstream(script, std::ios::trunc) << "launch\nkey space\n";
    r = testsupport::runTool({"env", "SDL_VIDEODRIVER=dummy", (fs::path(TONESMITH_BINARY_DIR) / "tonesmith").string(),
                              "--headless", "--script", script.string(), "--home", (temp.path() / "home2").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("keys.script:2: key: nothing on screen answers the key space"), std::string::npos) << r.err;
}

// The rate prompt comes at launch, before the window is on screen: it is drawn over the menu, it
// has the keyboard, and a blind Return presses its bold button, which neither leaves the
// application nor declines for good.
TEST(KeyScript, AnAlertRaisedDuringLaunchIsDrawnAndReturnPressesItsPreferredButton) {
    testsupport::TempDir temp{"ts-launch-alert"};
    const fs::path script = temp.path() / "launch.script";
    auto run = [&] {
        // The prompt needs a store page to rate on; nothing listens there, and nothing may open it.
        return testsupport::runTool({"env", "SDL_VIDEODRIVER=dummy", "TONESMITH_AUDIO=null",
                                     "TONESMITH_STOREPAGE=http://127.0.0.1:9/store/app/id%@",
                                     (fs::path(TONESMITH_BINARY_DIR) / "tonesmith").string(), "--headless", "--script",
                                     script.string(), "--home", (temp.path() / "home").string()});
    };
    std::ofstream(script) << "launch --device iphone-4in\nwait 1\ndump " << (temp.path() / "early.json").string() << "\n";
    for (int launch = 1; launch <= 3; ++launch) {
        auto r = run();
        ASSERT_EQ(r.status, 0) << r.err;
        std::ifstream in(temp.path() / "early.json");
        EXPECT_TRUE(nlohmann::json::parse(in)["alerts"].empty()) << "launch " << launch;
    }
    const fs::path shot = temp.path() / "prompt.png", after = temp.path() / "after.json";
    std::ofstream(script, std::ios::trunc) << "launch --device iphone-4in\n"
                                              "expect-alert Rate Tonesmith\n"
                                              "screenshot " << shot.string() << "\n"
                                              "key space\n"
                                              "key ctrl+s\n"
                                              "key left\n"
                                              "expect-alert Rate Tonesmith\n"
                                              "key return\n"
                                              "wait 1\n"
                                              "dump " << after.string() << "\n";
    auto r = run();
    ASSERT_EQ(r.status, 0) << r.err;
    // The box lies in the middle of the dimmed screen (270 points wide, two pixels a point).
    auto image = ui::Image::imageWithContentsOfFile(shot.string());
    ASSERT_TRUE(image);
    const int middle = int(image->size().height * image->scale() / 2);
    auto light = [](ui::Color c) { return (c.red() + c.green() + c.blue()) / 3; };
    const double inBox = light(image->colorAt(2 * 28, middle)), outside = light(image->colorAt(2 * 10, middle));
    EXPECT_GT(inBox, 0.85);
    EXPECT_LT(outside, inBox - 0.2);
    std::ifstream in(after);
    auto tree = nlohmann::json::parse(in);
    EXPECT_TRUE(tree["alerts"].empty());
    EXPECT_TRUE(tree["openedURLs"].empty());
    EXPECT_EQ(tree["screen"], "MasterViewController");
}

}  // namespace
