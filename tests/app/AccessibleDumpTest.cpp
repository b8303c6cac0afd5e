// The view tree a headless script dumps says what a screen reader is told: the editor's controls
// with their roles and names, their values and states as the editor keeps them, and nothing for
// the parts inside a control or for decoration.
#include <gtest/gtest.h>

#include "BuildFolders.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/app/ViewDump.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tools.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Walks the tree depth first and records each node with a role under its name. `insideTold` says
// that an ancestor is a control already told of as a whole. A node with a role must also have a
// name, and each node needs a "children" array. The multimap keeps duplicates, so the test can
// count them.
void collect(const json& node, std::multimap<std::string, std::string>& told, bool insideTold) {
    if (node.contains("role")) {
        EXPECT_FALSE(insideTold) << "a part of " << node.value("name", "") << " is told of on its own";
        told.emplace(node["name"].get<std::string>(), node["role"].get<std::string>());
    }
    // These four roles are containers, whose children may be told of themselves: a slider in a
    // scroll pane passes, a label with a role inside a push button fails.
    const bool leaf = node.contains("role") && node["role"] != "list" && node["role"] != "scroll pane" &&
                      node["role"] != "panel" && node["role"] != "alert";
    // Once set, the flag holds for the whole subtree, through nodes without a role too. A hidden
    // child of a control doesn't set it, but is still collected.
    for (const auto& c : node["children"]) collect(c, told, insideTold || (leaf && !c.value("hidden", false)));
}

TEST(AccessibleDump, TheEditorsControlsHaveTheirRolesAndNames) {
    testsupport::TempDir temp{"ts-a11y-dump"};
    fs::create_directories(temp.path() / "music");
    // The title tag matters: the script below picks the song by tapping "Night Drive", while the
    // file is called night.flac.
    auto song = testsupport::runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=330:duration=20",
                                      "-metadata", "title=Night Drive", (temp.path() / "music" / "night.flac").string()});
    ASSERT_EQ(song.status, 0) << song.err;
    const fs::path script = temp.path() / "dump.script";
    const fs::path out = temp.path() / "editor.json";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before the binary reads it.
    std::ofstream(script) << "launch --device iphone-4in\n"
                             "tap Create Ringtone\n"
                             "alert-button OK\n"
                             "tap @selectMusicBtn\n"
                             "tap Night Drive\n"
                             "wait 1\n"
                             "dump "
                          << out.string() << "\n";
    // The dummy video driver and null audio let this run without display or sound card; home and
    // music folders lie in the temporary folder, away from the user's own.
    auto r = testsupport::runTool({"env", "SDL_VIDEODRIVER=dummy", "TONESMITH_AUDIO=null",
                                   (fs::path(TONESMITH_BINARY_DIR) / "tonesmith").string(), "--headless", "--script",
                                   script.string(), "--home", (temp.path() / "home").string(), "--music-dir",
                                   (temp.path() / "music").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(out);
    const json tree = json::parse(in);

    std::multimap<std::string, std::string> told;
    collect(tree["window"], told, false);
    // The least that must be told of; further names in the dump don't fail the test.
    const std::pair<const char*, const char*> expected[] = {
        {"Music", "push button"},      {"Record", "push button"},   {"Play", "toggle button"},
        {"Forward", "push button"},    {"Save", "push button"},     {"Suggest", "push button"},
        {"Start marker", "slider"},    {"End marker", "slider"},    {"Fade", "check box"},
        {"Normalize", "check box"},    {"Start time", "entry"},     {"End time", "entry"},
        {"Segment length", "label"},   {"Waveform", "scroll pane"},
    };
    for (const auto& [name, role] : expected) {
        // On a multimap, find gives just one of several equal names, so the count below is what
        // catches a control told of twice.
        auto it = told.find(name);
        ASSERT_NE(it, told.end()) << name << " is not told of";
        EXPECT_EQ(it->second, role) << name;
        EXPECT_EQ(told.count(name), 1u) << name << " is told of twice";
    }
    // Pictures behind the controls (the strip's backdrop, the arrows' frames) are not.
    auto* backdrop = apptest::findOutlet(tree["window"], "changePosLeftBtn");
    // The view must be in the dump and lack a role; a missing view would otherwise pass for an
    // untold one.
    ASSERT_TRUE(backdrop);
    EXPECT_FALSE(backdrop->contains("role"));
}

}  // namespace
