// Scripts press keys on the real binary: the same commands a keyboard gives the window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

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

}  // namespace
