// A launch to the menu loads what the first frame needs and nothing else: the binary runs headless
// with a launch report, which lists every file mapped into the process when the first frame is
// drawn. The heavy libraries come with modules loaded later.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "BuildFolders.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tools.h"

namespace {

namespace fs = std::filesystem;

TEST(LaunchMaps, TheMenusFirstFrameMapsNoneOfTheHeavyLibraries) {
    testsupport::TempDir dir{"launch-maps"};
    std::ofstream(dir / "menu.script") << "launch --device iphone-4in\nexpect-screen MasterViewController\n";
    const fs::path report = dir / "launch.report";
    auto r = testsupport::runTool({"/usr/bin/env", "TONESMITH_LAUNCH_REPORT=" + report.string(),
                                   "TONESMITH_REACHABILITY=unreachable", std::string(TONESMITH_BINARY_DIR) + "/tonesmith",
                                   "--headless", "--home", (dir / "home").string(), "--music-dir",
                                   (dir / "music").string(), "--script", (dir / "menu.script").string()});
    ASSERT_EQ(r.status, 0) << r.err << r.out;

    std::ifstream in(report);
    ASSERT_TRUE(in) << "no launch report";
    std::string key;
    long long firstFrame = 0, peak = 0;
    in >> key >> firstFrame;
    EXPECT_EQ(key, "first-frame-ns");
    in >> key >> peak;
    EXPECT_EQ(key, "peak-kb");
    EXPECT_GT(firstFrame, 0);
    EXPECT_GT(peak, 0);

    std::set<std::string> libraries;
    std::string path;
    while (std::getline(in >> std::ws, path)) libraries.insert(fs::path(path).filename().string());
    auto mapped = [&](const std::string& prefix) {
        for (const auto& name : libraries)
            if (name.rfind(prefix, 0) == 0) return true;
        return false;
    };
    // The report is read from the process's own map: what the menu draws with is in it.
    EXPECT_TRUE(mapped("libcairo.so")) << r.err;
    EXPECT_TRUE(mapped("tonesmith")) << r.err;
    for (const char* heavy : {"libavcodec.so", "libavformat.so", "libavfilter.so", "libswresample.so", "libgmime-3.0.so",
                              "liblitehtml.so", "libjpeg.so", "libaubio.so", "libfftw3f.so", "libtonesmith-"})
        EXPECT_FALSE(mapped(heavy)) << heavy << " is mapped at the first frame";
}

}  // namespace
