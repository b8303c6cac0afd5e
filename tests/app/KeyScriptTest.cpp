// Scripts press keys on the real binary: the same commands a keyboard gives the window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "BuildFolders.h"
#include "platform/ui/Image.h"
#include "platform/ui/ScrollView.h"
#include "tests/app/ViewDump.h"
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

// Seconds in a label such as "4:09.0".
double seconds(const nlohmann::json& label) {
    const std::string text = label["text"];
    const auto colon = text.find(':');
    return std::stod(text.substr(0, colon)) * 60 + std::stod(text.substr(colon + 1));
}

// A tone made with the keyboard alone: the menu's rows, the picker's filtered list, the markers
// by keys, the overview of the whole song; the wheel, the focus and a tool tip in the dumps.
TEST(KeyScript, TheKeyboardAlonePicksASongMovesTheMarkersZoomsOutAndSaves) {
    testsupport::TempDir temp{"ts-key-road"};
    fs::create_directories(temp.path() / "music");
    for (auto [title, length, file] : {std::tuple{"Night Drive", "300", "night.mp3"}, std::tuple{"Apple", "20", "apple.mp3"}}) {
        auto song = testsupport::runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                          std::string("sine=frequency=330:duration=") + length, "-metadata",
                                          std::string("title=") + title, (temp.path() / "music" / file).string()});
        ASSERT_EQ(song.status, 0) << song.err;
    }
    auto dump = [&](int n) { return (temp.path() / ("d" + std::to_string(n) + ".json")).string(); };
    const fs::path script = temp.path() / "road.script";
    std::ofstream(script) << "launch\n"
                             "key down\n"  // the first row: Create Ringtone
                             "key return\n"
                             "wait 1\n"
                             "expect-alert How it works\n"
                             "key return\n"
                             "key space\n"
                             "expect-screen MediaPickerController\n"
                             "expect-text \"Night Drive\"\n"
                             "wait 1\n"
                             "type nig\n"  // the list narrows to the one song; Down and Return pick it
                             "key down\n"
                             "key return\n"
                             "expect-screen KTCreateRingtoneViewController\n"
                             "dump " << dump(0) << "\n"
                             "key ]\n"
                             "key shift+right\n"
                             "key right\n"
                             "dump " << dump(1) << "\n"
                             "key [\n"
                             "key right\n"
                             "dump " << dump(2) << "\n"
                             "key -\nkey -\nkey -\nkey -\nkey -\nkey -\nkey -\nkey -\nkey -\n"
                             "dump " << dump(3) << "\n"
                             "drag @secondButton 250 0\n"  // far beyond 40 s: the start follows
                             "dump " << dump(4) << "\n"
                             "key +\nkey +\nkey +\n"
                             "key end\n"
                             "dump " << dump(7) << "\n"
                             "key home\n"
                             "wheel @waveView 0 -1\n"
                             "hover @saveMusicBtn\n"
                             "wait 0.6\n"
                             "dump " << dump(5) << "\n"
                             "key tab\n"
                             "dump " << dump(6) << "\n"
                             "key ctrl+s\n"
                             "expect-alert Tone saved\n";
    auto r = testsupport::runTool({"env", "SDL_VIDEODRIVER=dummy", "TONESMITH_AUDIO=null",
                                   (fs::path(TONESMITH_BINARY_DIR) / "tonesmith").string(), "--headless", "--script",
                                   script.string(), "--home", (temp.path() / "home").string(), "--music-dir",
                                   (temp.path() / "music").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<nlohmann::json> d;
    for (int i = 0; i <= 7; ++i) {
        std::ifstream in(dump(i));
        d.push_back(nlohmann::json::parse(in));
    }
    auto view = [&](int i, const char* outlet) { return *apptest::findOutlet(d[size_t(i)]["window"], outlet); };
    auto start = [&](int i) { return seconds(view(i, "startTimeField")); };
    auto end = [&](int i) { return seconds(view(i, "endTimeField")); };

    EXPECT_EQ(view(0, "songNameLbl")["text"], "Night Drive");
    // ] selects the end marker (the focus shows it); Shift+Right and Right move it 1.1 s.
    EXPECT_EQ(d[1]["focus"], "secondButton");
    EXPECT_EQ(view(1, "secondButton")["focused"], true);
    EXPECT_NEAR(end(1) - end(0), 1.1, 1e-9);
    EXPECT_NEAR(start(1), start(0), 1e-9);
    EXPECT_EQ(d[2]["focus"], "firstButton");
    EXPECT_NEAR(start(2) - start(1), 0.1, 1e-9);
    // Zoomed out to the whole five minutes, and no further; the segment kept its times.
    EXPECT_NEAR(view(3, "waveScroll")["zoomScale"].get<double>(), 0.2, 0.001);
    EXPECT_EQ(view(3, "timeRightLbl")["text"], "5:00.0");
    EXPECT_NEAR(start(3), start(2), 0.15);
    EXPECT_NEAR(end(3), end(2), 0.15);
    // The longest segment is still 40 s in the overview.
    EXPECT_NEAR(end(4) - start(4), 40.0, 0.15);
    // End shows the song's end; Home its start, and the wheel a step on (less where the end is near).
    EXPECT_GE(seconds(view(7, "timeRightLbl")), 300.0);
    EXPECT_GT(seconds(view(7, "timeLeftLbl")), 0.0);
    const double home = view(0, "waveScroll")["contentOffset"][0], wheeled = view(5, "waveScroll")["contentOffset"][0];
    EXPECT_GT(wheeled, home);
    EXPECT_LE(wheeled, home + ui::ScrollView::kWheelStep);
    EXPECT_EQ(d[5]["toolTip"], "Save");
    EXPECT_EQ(view(5, "toolTip")["text"], "Save");
    EXPECT_EQ(view(5, "saveMusicBtn")["toolTip"], "Save");
    EXPECT_NE(d[6]["focus"], d[5]["focus"]);
    int tones = 0;
    for (const auto& e : fs::directory_iterator(temp.path() / "home" / "Documents")) tones += e.path().extension() == ".m4r";
    EXPECT_EQ(tones, 1) << r.out;

    // A text tone opens fully zoomed in and stays so.
    std::ofstream(script, std::ios::trunc) << "launch\n"
                                              "tap Create Text Tone\n"
                                              "expect-alert How it works\n"
                                              "key return\n"
                                              "drop " << (temp.path() / "music" / "apple.mp3").string() << "\n"
                                              "wait 1\n"
                                              "key -\n"
                                              "wheel @waveView 0 -5 ctrl\n"
                                              "wait 1\n"
                                              "dump " << dump(0) << "\n";
    r = testsupport::runTool({"env", "SDL_VIDEODRIVER=dummy", "TONESMITH_AUDIO=null",
                              (fs::path(TONESMITH_BINARY_DIR) / "tonesmith").string(), "--headless", "--script",
                              script.string(), "--home", (temp.path() / "home2").string(), "--music-dir",
                              (temp.path() / "music").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(dump(0));
    auto textTone = nlohmann::json::parse(in);
    EXPECT_EQ(apptest::findOutlet(textTone["window"], "songNameLbl")->at("text"), "Apple");
    EXPECT_EQ(apptest::findOutlet(textTone["window"], "waveScroll")->at("zoomScale"), 5.0);
}

}  // namespace
