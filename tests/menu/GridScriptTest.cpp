// The grid driven as a user would: the real binary, headless on a pad, drags a 1000-entry
// catalogue from top to bottom and part of the way back, dumping the view tree after every drag.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "BuildFolders.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"
#include "tests/support/FoundationState.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tools.h"

namespace {

namespace fs = std::filesystem;

constexpr int kEntries = 1000;
constexpr int kDragsDown = 125;  // 700 points each: past the end of 334 rows
constexpr int kDragsUp = 20;

struct Tiles {
    int count = 0;
    int lowestEntry = kEntries, highestEntry = -1;
};

// Tiles in a dumped view tree, and the range of entries they show.
void collect(const nlohmann::json& view, Tiles& tiles, bool inTile = false) {
    const bool tile = view.value("class", "") == "MasterViewIPadCell";
    tiles.count += tile;
    static const std::regex entry("Entry (\\d+)");
    std::smatch m;
    const std::string text = view.value("text", "");
    if ((inTile || tile) && std::regex_search(text, m, entry)) {
        int n = std::stoi(m[1]);
        tiles.lowestEntry = std::min(tiles.lowestEntry, n);
        tiles.highestEntry = std::max(tiles.highestEntry, n);
    }
    for (const auto& child : view["children"]) collect(child, tiles, inTile || tile);
}

TEST(GridScriptTest, ScrollingALongCatalogueKeepsAtMostEighteenTiles) {
    testsupport::TempDir temp("ts-grid-script");
    const fs::path bundle = temp / "bundle";
    fs::copy(testsupport::sourceResources(), bundle, fs::copy_options::recursive);
    foundation::Array entries;
    for (int i = 0; i < kEntries; ++i)
        entries.push_back(foundation::Dictionary{{"Title", "Entry " + std::to_string(i)}, {"Prefix", "Studio"}});
    ASSERT_TRUE(foundation::writePropertyListAtomically(
                    foundation::Value(foundation::Dictionary{{"Categories", entries}}), bundle / "Categories.plist")
                    .ok());

    auto dumpFile = [&](int step) { return temp / ("step" + std::to_string(step) + ".json"); };
    std::ostringstream script;
    script << "launch --device ipad\nexpect-screen MasterViewControllerIPad\ndump " << dumpFile(0).string() << "\n";
    for (int step = 1; step <= kDragsDown + kDragsUp; ++step)
        script << "drag @scrollView 0 " << (step <= kDragsDown ? -700 : 700) << "\nwait 0.5\ndump "
               << dumpFile(step).string() << "\n";
    script << "screenshot " << (temp / "end.png").string() << "\n";
    std::ofstream(temp / "grid.script") << script.str();

    const auto run = testsupport::runTool({"env", "SDL_VIDEODRIVER=dummy", "TONESMITH_RESOURCES=" + bundle.string(),
                                           (fs::path(TONESMITH_BINARY_DIR) / "tonesmith").string(), "--headless",
                                           "--home", (temp / "home").string(), "--script",
                                           (temp / "grid.script").string()});
    ASSERT_EQ(run.status, 0) << run.err;

    std::vector<Tiles> steps;
    for (int step = 0; step <= kDragsDown + kDragsUp; ++step) {
        std::ifstream in(dumpFile(step));
        ASSERT_TRUE(in) << step;
        const auto tree = nlohmann::json::parse(in);
        ASSERT_EQ(tree["screen"], "MasterViewControllerIPad") << step;
        Tiles tiles;
        collect(tree["window"], tiles);
        EXPECT_GT(tiles.count, 0) << "step " << step;
        EXPECT_LE(tiles.count, 18) << "step " << step;
        steps.push_back(tiles);
    }
    // The drags really went through the list: to its last entry, then back up.
    EXPECT_EQ(steps.front().lowestEntry, 0);
    EXPECT_EQ(steps[kDragsDown].highestEntry, kEntries - 1);
    EXPECT_LT(steps.back().highestEntry, steps[kDragsDown].lowestEntry - 100);
    EXPECT_TRUE(fs::exists(temp / "end.png"));
}

// The keyboard alone: the arrows walk the tiles, scrolling rows that are not built yet into view,
// and never leave the grid; Return opens the tile the ring stands on.
TEST(GridScriptTest, ArrowsWalkTheTilesAndReturnOpensOne) {
    testsupport::TempDir temp("ts-grid-keys");
    const fs::path bundle = temp / "bundle";
    fs::copy(testsupport::sourceResources(), bundle, fs::copy_options::recursive);
    foundation::Array entries;
    for (int i = 0; i < 40; ++i)
        entries.push_back(foundation::Dictionary{{"Title", "Entry " + std::to_string(i)}, {"Prefix", "Studio"}});
    ASSERT_TRUE(foundation::writePropertyListAtomically(
                    foundation::Value(foundation::Dictionary{{"Categories", entries}}), bundle / "Categories.plist")
                    .ok());
    std::ostringstream script;
    script << "launch --device ipad\nexpect-screen MasterViewControllerIPad\n"
           << "key right\ndump " << (temp / "first.json").string() << "\n";  // no focus yet: the first tile
    for (int i = 0; i < 9; ++i) script << "key down\n";
    script << "key right\nkey right\ndump " << (temp / "far.json").string() << "\n";
    for (int i = 0; i < 20; ++i) script << "key down\n";
    script << "dump " << (temp / "last.json").string() << "\n";
    std::ofstream(temp / "keys.script") << script.str();
    const auto run = testsupport::runTool({"env", "SDL_VIDEODRIVER=dummy", "TONESMITH_RESOURCES=" + bundle.string(),
                                           (fs::path(TONESMITH_BINARY_DIR) / "tonesmith").string(), "--headless",
                                           "--home", (temp / "home").string(), "--script",
                                           (temp / "keys.script").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    // The entry shown by the focused tile.
    auto focusedEntry = [&](const char* name) {
        std::ifstream in(temp / name);
        const auto tree = nlohmann::json::parse(in);
        std::string found;
        std::function<void(const nlohmann::json&, bool)> walk = [&](const nlohmann::json& v, bool inFocus) {
            const bool here = inFocus || v.value("focused", false);
            static const std::regex entry("Entry \\d+");
            const std::string text = v.value("text", "");
            std::smatch m;
            if (here && std::regex_search(text, m, entry)) found = m.str();
            for (const auto& child : v["children"]) walk(child, here);
        };
        walk(tree["window"], false);
        return found;
    };
    EXPECT_EQ(focusedEntry("first.json"), "Entry 0");
    EXPECT_EQ(focusedEntry("far.json"), "Entry 29");  // row 9, third tile: scrolled into view
    EXPECT_EQ(focusedEntry("last.json"), "Entry 39");  // stopped at the last tile

    // The shipped menu: the second tile is "Create a Text Tone".
    std::ofstream(temp / "open.script", std::ios::trunc)
        << "launch --device ipad\nexpect-screen MasterViewControllerIPad\nkey right\nkey right\nkey return\n"
           "expect-screen KTCreateRingtoneViewController\nexpect-text \"Create Text Tone\"\n";
    const auto open = testsupport::runTool({"env", "SDL_VIDEODRIVER=dummy",
                                            (fs::path(TONESMITH_BINARY_DIR) / "tonesmith").string(), "--headless",
                                            "--home", (temp / "home2").string(), "--script",
                                            (temp / "open.script").string()});
    EXPECT_EQ(open.status, 0) << open.err;
}

}  // namespace
