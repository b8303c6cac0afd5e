// The song's waveform end to end: the tonesmith binary runs a headless script over a generated
// song whose first half is loud and second half quiet; the screenshot's strip is read back by
// columns (tall bars over the loud half, short ones over the quiet half), and with the setting off
// the stock picture shows over both.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "tests/app/ViewDump.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tools.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class EditorWaveformTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_temp / "music");
        // 30 s of a loud tone, then 30 s of the same tone at a ninth of its level.
        auto r = testsupport::runTool(
            {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
             "aevalsrc=if(lt(t\\,30)\\,0.9\\,0.1)*sin(2*PI*220*t):s=44100:d=60", "-metadata", "title=Loud Quiet",
             "-metadata", "artist=Wave Test", (m_temp / "music" / "loudquiet.mp3").string()});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // Opens the create screen, picks the song and captures, on the script's manual clock: the
    // host gives the waveform the real time it needs before time moves on.
    testsupport::ToolResult run(const std::string& name, bool realWaveform, const std::string& title = "Loud Quiet") {
        const fs::path script = m_temp / (name + ".script");
        std::ofstream(script) << "launch --device iphone-4in\n"
                                 "tap Create Ringtone\n"
                                 "expect-screen KTCreateRingtoneViewController\n"
                                 "alert-button Don't show again\n"
                                 "tap @selectMusicBtn\n"
                                 "tap " + title + "\n"
                                 "wait 1\n"
                                 "screenshot " + (m_temp / (name + ".png")).string() + "\n"
                                 "dump " + (m_temp / (name + ".json")).string() + "\n";
        return testsupport::runTool({"env", "SDL_VIDEODRIVER=dummy", "TONESMITH_AUDIO=null",
                                     std::string("TONESMITH_REALWAVEFORM=") + (realWaveform ? "true" : "false"),
                                     (fs::path(TONESMITH_BINARY_DIR) / "tonesmith").string(), "--headless",
                                     "--script", script.string(), "--home", (m_temp / ("home-" + name)).string(),
                                     "--music-dir", (m_temp / "music").string()});
    }

    json dump(const std::string& name) const {
        std::ifstream in(m_temp / (name + ".json"));
        return json::parse(in);
    }

    // The strip's bar height at screenshot column x: bright pixels running up and down from the
    // centre line (the bars are light blue and violet over a dark ground).
    static int barHeight(const ui::Image& shot, int x, int centre, int top, int bottom) {
        auto bright = [&](int y) { return shot.colorAt(x, y).blue() > 0.6; };
        int n = 0;
        for (int y = centre; y >= top && bright(y); --y) ++n;
        for (int y = centre + 1; y < bottom && bright(y); ++y) ++n;
        return n;
    }
    // The tallest bar over the song's seconds [from, to] (the strip starts at the left inset, at
    // 60000 / 291 ms a point, two pixels a point).
    static int tallest(const ui::Image& shot, const json& scroll, double from, double to) {
        const double x0 = scroll["frame"][0].get<double>(), y0 = scroll["frame"][1].get<double>();
        const int top = int(y0 * 2), bottom = int((y0 + 157) * 2), centre = int((y0 + 157 / 2.0) * 2);
        int best = 0;
        for (double t = from; t <= to; t += 0.5) {
            const int x = int((x0 + 15 + t * 1000 / (60000.0 / 291)) * 2);
            best = std::max(best, barHeight(shot, x, centre, top, bottom));
        }
        return best;
    }

    testsupport::TempDir m_temp{"ts-editor-waveform"};
};

}  // namespace

TEST_F(EditorWaveformTest, TheStripShowsTheSongLoudThenQuietAndTheSettingBringsBackTheStockPicture) {
    auto r = run("waveform", true);
    ASSERT_EQ(r.status, 0) << r.err;
    const json tree = dump("waveform");
    const json* strip = apptest::findOutlet(tree["window"], "waveImg");
    const json* scroll = apptest::findOutlet(tree["window"], "waveScroll");
    ASSERT_TRUE(strip && scroll);
    // Every column of the song is known: "waveform N/N".
    const std::string name = strip->value("image", "");
    ASSERT_EQ(name.rfind("waveform ", 0), 0u) << name;
    const auto slash = name.find('/');
    EXPECT_EQ(name.substr(9, slash - 9), name.substr(slash + 1)) << name;

    auto shot = ui::Image::imageWithContentsOfFile((m_temp / "waveform.png").string());
    ASSERT_TRUE(shot);
    // Seconds clear of the markers' knobs and edges (the second marker sits near 28 s).
    const int loud = tallest(*shot, *scroll, 3, 24);
    const int quiet = tallest(*shot, *scroll, 33, 57);
    EXPECT_GT(loud, 200);  // of 314 pixels
    EXPECT_LT(quiet, 60);
    EXPECT_GT(quiet, 10);
    EXPECT_GT(loud, 4 * quiet);

    r = run("stock", false);
    ASSERT_EQ(r.status, 0) << r.err;
    const json stockTree = dump("stock");
    const json* stockStrip = apptest::findOutlet(stockTree["window"], "waveImg");
    ASSERT_TRUE(stockStrip);
    EXPECT_EQ(stockStrip->value("image", "").rfind("waveform", 0), std::string::npos);
    auto stock = ui::Image::imageWithContentsOfFile((m_temp / "stock.png").string());
    ASSERT_TRUE(stock);
    // The stock bars stand as tall over the quiet half as over the loud one.
    EXPECT_GT(tallest(*stock, *apptest::findOutlet(stockTree["window"], "waveScroll"), 33, 57), 200);
    EXPECT_GT(tallest(*stock, *apptest::findOutlet(stockTree["window"], "waveScroll"), 3, 24), 200);
}

// A LAME MP3's header counts its padding in: 4.049 s claimed, 4.000 s decoded. Once the strip has
// read the song the editor takes the decoded length, and says so.
TEST_F(EditorWaveformTest, TheSongIsAsLongAsWhatDecodes) {
    auto made = testsupport::runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=4", "-ac", "2",
                                      "-c:a", "libmp3lame", "-metadata", "title=Padded", "-metadata", "artist=Wave Test",
                                      (m_temp / "music" / "padded.mp3").string()});
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_GT(testsupport::probedDuration(m_temp / "music" / "padded.mp3"), 4.04);
    auto r = run("padded", true, "Padded");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("the song's audio ends at 4.000 s, before the 4.049 s its header claims"), std::string::npos)
        << r.err;
}
