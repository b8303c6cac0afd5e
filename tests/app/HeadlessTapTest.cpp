// A headless `tap` on a list row below the fold scrolls the row into view and taps it, as a user
// would; one that would land on another view fails and names its target.
#include <gtest/gtest.h>

#include "BuildFolders.h"

#include <filesystem>
#include <fstream>

#include "tests/support/ShellSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tools.h"

namespace {

namespace fs = std::filesystem;

TEST(HeadlessTapTest, ARowBelowTheFoldIsScrolledIntoViewAndTapped) {
    testsupport::TempDir temp;
    const fs::path music = temp.path() / "music";
    fs::create_directories(music);
    for (int i = 10; i < 30; ++i) {
        auto made = testsupport::runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=330:duration=2",
                                          "-metadata", "title=Song " + std::to_string(i),
                                          (music / ("song" + std::to_string(i) + ".mp3")).string()});
        ASSERT_EQ(made.status, 0) << made.err;
    }
    auto run = [&](const std::string& lines) {
        const fs::path script = temp.path() / "tap.script";
        std::ofstream(script, std::ios::trunc) << "launch\n"
                                                  "tap Create Ringtone\n"
                                                  "alert-button Don't show again\n"
                                                  "tap @selectMusicBtn\n"
                                                  "expect-text Song 10\n"
                                               << lines;
        return testsupport::runTool({"env", "SDL_VIDEODRIVER=dummy", "TONESMITH_AUDIO=null",
                                     "TONESMITH_RESOURCES=" + shelltest::sourceResources().string(),
                                     (fs::path(TONESMITH_BINARY_DIR) / "tonesmith").string(), "--headless", "--home",
                                     (temp.path() / "home").string(), "--music-dir", music.string(), "--script",
                                     script.string()});
    };
    // The last rows lie under the list's bottom edge until it scrolls.
    auto r = run("tap Song 29\n"
                 "wait 1\n"
                 "expect-screen KTCreateRingtoneViewController\n"
                 "expect-text Song 29\n");
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
