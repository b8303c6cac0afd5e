// Suggest end to end: a song with a known form opened headless, the chorus suggested, its bands on
// the ruler, Ctrl+Z, the tone saved and read back by ffprobe; and the command line's suggest and
// make --suggest on the same songs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/ViewDump.h"
#include "tests/support/SongForms.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tools.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
namespace forms = testsupport::songforms;

// Checks song suggestion against two synthesized songs whose form is known: one with three
// choruses, one where nothing repeats. The songs are written once into a folder the suite shares,
// and each run is a child process of the built binary. The first test drives the headless
// application by a script whose dumps land in that folder and are read back as JSON; the second
// reads the command line's output, messages and exit status. Both measure the suggested times
// against the chorus positions kept in s_form, so the suite's set-up has to come before any
// helper.
class SuggestRoadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Every test gets a new fixture object, so only the statics carry the folder and the song
        // from one test to the next. The path helpers read s_dir, so it has to be set before any
        // of them is called.
        s_dir = new testsupport::TempDir("ts-suggest-road");
        fs::create_directories(s_dir->path() / "music");
        s_form = new forms::Song(forms::synthesize(forms::kSongs[2]));  // 128 beats a minute
        forms::writeWav(song().string(), *s_form);
        forms::writeWav(unrepeated().string(), forms::synthesize(forms::kUnrepeated[0]));
    }
    static void TearDownTestSuite() {
        delete s_form;
        delete s_dir;
    }

    static fs::path song() { return s_dir->path() / "music" / "Chorus Song.wav"; }
    // Lies beside the music folder, not in it, so the folder handed over with --music-dir holds
    // one song.
    static fs::path unrepeated() { return s_dir->path() / "walk.wav"; }
    static fs::path home() { return s_dir->path() / "home"; }
    static std::string at(const std::string& name) { return (s_dir->path() / name).string(); }
    static std::string binary() { return (fs::path(TONESMITH_BINARY_DIR) / "tonesmith").string(); }
    static double beat() { return s_form->beat; }

    static testsupport::ToolResult run(const std::vector<std::string>& args) {
        // env sets the variables for the child alone; this process keeps its own. HOME and the
        // cache point into the suite's folder and are the same for every run.
        std::vector<std::string> argv{"env", "SDL_VIDEODRIVER=dummy", "TONESMITH_AUDIO=null",
                                      "HOME=" + s_dir->path().string(), "XDG_CACHE_HOME=" + (s_dir->path() / "cache").string(),
                                      "DBUS_SESSION_BUS_ADDRESS=", binary()};
        argv.insert(argv.end(), args.begin(), args.end());
        return testsupport::runTool(argv);
    }
    static testsupport::ToolResult script(const std::string& name, const std::string& text) {
        const fs::path file = s_dir->path() / (name + ".script");
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // script is complete before the child reads it.
        std::ofstream(file) << text;
        return run({"--headless", "--script", file.string(), "--home", home().string(), "--music-dir",
                    (s_dir->path() / "music").string(), song().string()});
    }
    static json dump(const std::string& name) {
        std::ifstream in(at(name));
        // Throws on a file that is absent or not JSON, so check the script's status before reading
        // its dumps.
        return json::parse(in);
    }

    // The chorus (of the song's three) that starts nearest `seconds`.
    static media::Span nearestChorus(double seconds) {
        // Needs at least one chorus. The comparison is strict, so of two equally near ones the
        // earlier stays: with starts at 30 and 90, 60 gives the one at 30.
        media::Span best = s_form->choruses.front();
        for (const auto& c : s_form->choruses)
            if (std::fabs(c.start - seconds) < std::fabs(best.start - seconds)) best = c;
        return best;
    }
    // Starts within a beat of a chorus and covers at least 80 % of it (or the ringtone's 40 s).
    static void expectHoldsAChorus(double start, double end) {
        const media::Span chorus = nearestChorus(start);
        EXPECT_NEAR(start, chorus.start, beat()) << start << " to " << end;
        // The overlap of the two spans; the outer max keeps spans that do not meet at 0 instead of
        // a negative length.
        const double covered = std::max(0.0, std::min(end, chorus.end) - std::max(start, chorus.start));
        // A chorus of 30 s must be covered for 24 s. One of 45 s counts as 40, since no ringtone
        // could hold more, and needs 32 s.
        EXPECT_GE(covered, 0.8 * std::min(chorus.end - chorus.start, 40.0)) << start << " to " << end;
        EXPECT_LE(end - start, 40.0 + 1e-6);
    }

    static testsupport::TempDir* s_dir;
    static forms::Song* s_form;
};

testsupport::TempDir* SuggestRoadTest::s_dir = nullptr;
forms::Song* SuggestRoadTest::s_form = nullptr;

TEST_F(SuggestRoadTest, SuggestTakesTheMarkersToTheChorusAndTheToneHoldsIt) {
    // The band and the suggestion are two separate moves, so it takes two Ctrl+Z to undo them,
    // with a dump after each. Suggest is then tapped again, because the undo has put the first
    // segment back and the saved tone is to hold the suggested one.
    auto r = script("suggest",
                    "expect-screen KTCreateRingtoneViewController\n"
                    "alert-button Don't show again\n"
                    "wait 1\n"
                    "dump " + at("opened.json") + "\n"
                    "tap @chorusBand2\n"
                    "dump " + at("band.json") + "\n"
                    "tap @suggestBtn\n"
                    "dump " + at("suggested.json") + "\n"
                    "screenshot " + at("suggested.png") + "\n"
                    "key ctrl+z\n"
                    "dump " + at("undone.json") + "\n"
                    "key ctrl+z\n"
                    "dump " + at("undone2.json") + "\n"
                    "tap @suggestBtn\n"
                    "tap @saveMusicBtn\n"
                    "wait 12\n"
                    "expect-alert Tone saved\n");
    ASSERT_EQ(r.status, 0) << r.err;

    // Opening leaves the markers where they always were; the analysis is done and shows its
    // sections: the chorus three times, as bands on the ruler.
    const json opened = dump("opened.json");
    const json& analysis = opened["state"]["analysis"];
    ASSERT_EQ(analysis["state"], "done") << analysis.dump();
    // Three percent of 128 is 3.84, so 124.2 to 131.8 beats a minute pass.
    EXPECT_NEAR(analysis["tempo"].get<double>(), 128, 128 * 0.03);
    ASSERT_FALSE(analysis["sections"].empty());
    EXPECT_EQ(analysis["sections"][0]["occurrences"].size(), 3u);
    EXPECT_LT(opened["state"]["segment"]["start"].get<double>(), 0.5);
    for (const char* band : {"chorusBand1", "chorusBand2", "chorusBand3"}) EXPECT_TRUE(apptest::findOutlet(opened["window"], band)) << band;
    auto* suggestBtn = apptest::findOutlet(opened["window"], "suggestBtn");
    ASSERT_TRUE(suggestBtn);
    // rfind from position 0 compares the beginning only, so whatever follows the prefix in the
    // image name is free.
    EXPECT_EQ((*suggestBtn)["image"].get<std::string>().rfind("BG_Bat_Suggest_Off_Ringtone", 0), 0u) << (*suggestBtn)["image"];

    // The second band: the second chorus.
    const json band = dump("band.json");
    const double bandStart = band["state"]["segment"]["start"].get<double>();
    EXPECT_NEAR(bandStart, s_form->choruses[1].start, beat());

    const json suggested = dump("suggested.json");
    const double start = suggested["state"]["segment"]["start"].get<double>();
    const double end = suggested["state"]["segment"]["end"].get<double>();
    expectHoldsAChorus(start, end);
    // Both values come from the same dump: the markers must stand where the analysis put its
    // suggestion, not merely near a chorus.
    EXPECT_NEAR(start, suggested["state"]["analysis"]["suggestion"]["start"].get<double>(), 0.01);
    EXPECT_NEAR(end, suggested["state"]["analysis"]["suggestion"]["end"].get<double>(), 0.01);

    // Ctrl+Z walks back: to the band's segment, then to where the markers stood at first.
    const json undone = dump("undone.json");
    EXPECT_NEAR(undone["state"]["segment"]["start"].get<double>(), bandStart, 0.01);
    const json undone2 = dump("undone2.json");
    EXPECT_NEAR(undone2["state"]["segment"]["start"].get<double>(), opened["state"]["segment"]["start"].get<double>(), 0.01);
    EXPECT_NEAR(undone2["state"]["segment"]["end"].get<double>(), opened["state"]["segment"]["end"].get<double>(), 0.01);

    const fs::path tone = home() / "Documents" / "Chorus Song.m4r";
    ASSERT_TRUE(fs::is_regular_file(tone));
    // The tone was saved after the second Suggest, yet the length comes from the dump after the
    // first: the same song has to give the same suggestion again.
    EXPECT_NEAR(testsupport::probedDuration(tone), end - start, 0.1);
}

TEST_F(SuggestRoadTest, CommandLineSuggestsAndMakesTheChorus) {
    auto r = run({"suggest", song().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    double start = -1, end = -1;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "%lf %lf", &start, &end), 2) << r.out;
    // Printing the parsed numbers again and comparing the whole output pins the format. "30.5
    // 70.5" would parse as well, but comes back as "30.50 70.50" and fails, as does any extra word
    // or line.
    EXPECT_EQ(r.out, [&] {
        char line[64];
        std::snprintf(line, sizeof line, "%.2f %.2f\n", start, end);
        return std::string(line);
    }());
    expectHoldsAChorus(start, end);
    // Matches by the leading digits, so 127.9 and 128.0 both pass and 130 does not.
    EXPECT_NE(r.err.find("Tempo: 12"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Repeated 1 (chorus): 3 times"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" chorus "), std::string::npos) << "the sections are labelled\n" << r.err;

    // A text tone: the chorus's first 8 seconds or less, from the same beat.
    auto text = run({"suggest", song().string(), "--text-tone"});
    ASSERT_EQ(text.status, 0) << text.err;
    double textStart = -1, textEnd = -1;
    ASSERT_EQ(std::sscanf(text.out.c_str(), "%lf %lf", &textStart, &textEnd), 2);
    // Both starts are printed to hundredths, so equal beats may differ by 0.01 after rounding; the
    // last thousandth is for the floating-point subtraction.
    EXPECT_NEAR(textStart, start, 0.011);
    EXPECT_LE(textEnd - textStart, 8.0 + 1e-6);
    // The end may fall short of 8 s by up to one beat: at 128 beats a minute that is 0.47 s, so
    // the length lies between about 7.52 and 8 s.
    EXPECT_GT(textEnd - textStart, 8.0 - beat() - 0.011);

    // Nothing repeats: the loudest 30 s, and it says so.
    auto walk = run({"suggest", unrepeated().string()});
    ASSERT_EQ(walk.status, 0) << walk.err;
    EXPECT_NE(walk.err.find("nothing repeats"), std::string::npos) << walk.err;
    ASSERT_EQ(std::sscanf(walk.out.c_str(), "%lf %lf", &start, &end), 2);
    EXPECT_NEAR(end - start, 30, 0.75);

    auto missing = run({"suggest", at("missing.wav")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no such song file"), std::string::npos) << missing.err;

    // make --suggest saves what suggest printed.
    auto made = run({"make", song().string(), "--suggest", "--home", (s_dir->path() / "made").string()});
    ASSERT_EQ(made.status, 0) << made.err;
    // A home of its own: the first test saves a tone of the same name under home(), which must not
    // be taken for this one.
    const fs::path tone = s_dir->path() / "made" / "Documents" / "Chorus Song.m4r";
    ASSERT_EQ(made.out, tone.string() + "\n");
    // start and end hold the unrepeated song's times by now, so the chorus's are parsed again from
    // the first run.
    ASSERT_EQ(std::sscanf(r.out.c_str(), "%lf %lf", &start, &end), 2);
    EXPECT_NEAR(testsupport::probedDuration(tone), end - start, 0.05);
}

}  // namespace
