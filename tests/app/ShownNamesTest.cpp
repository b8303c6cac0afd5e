// Names from outside as the file browser and the picker show them, through the whole binary on a
// headless script: a line break or a reordering control in a name is made visible, and a folder
// that cannot be opened says so and why.
#include <gtest/gtest.h>

#include "BuildFolders.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/ShellSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tools.h"

namespace {

namespace fs = std::filesystem;

TEST(ShownNamesTest, TheBrowserAndThePickerShowControlsInNamesAndSayWhyAFolderCannotBeOpened) {
    testsupport::TempDir temp;
    const fs::path music = temp.path() / "music";
    fs::create_directories(music / "two\nlines");
    fs::create_directories(music / "locked");
    auto made = testsupport::runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=330:duration=3",
                                      "-metadata", "title=Song\u202Eevil", (music / "rtl-\u202Eevil.mp3").string()});
    ASSERT_EQ(made.status, 0) << made.err;
    fs::permissions(music / "locked", fs::perms::none);
    const bool permissionsHold = geteuid() != 0;  // root reads every folder

    const fs::path script = temp.path() / "names.script";
    std::ofstream(script) << "launch\n"
                             "tap Create Ringtone\n"
                             "alert-button Don't show again\n"
                             "tap @selectMusicBtn\n"
                             "expect-text Song<U+202E>evil\n"
                             "key escape\n"
                             "wait 1\n"
                             "key ctrl+o\n"
                             "wait 1\n"
                             "expect-screen FileBrowserController\n"
                             "expect-text two\u240Alines/\n"
                             "expect-text rtl-<U+202E>evil.mp3\n"
                          << (permissionsHold ? "tap locked/\nexpect-text This folder cannot be read (Permission denied).\n" : "");
    auto run = testsupport::runTool({"env", "SDL_VIDEODRIVER=dummy", "TONESMITH_AUDIO=null",
                                     "TONESMITH_RESOURCES=" + shelltest::sourceResources().string(),
                                     (fs::path(TONESMITH_BINARY_DIR) / "tonesmith").string(), "--headless", "--home",
                                     (temp.path() / "home").string(), "--music-dir", music.string(), "--script",
                                     script.string()});
    fs::permissions(music / "locked", fs::perms::owner_all);
    EXPECT_EQ(run.status, 0) << run.err;
}

}  // namespace
