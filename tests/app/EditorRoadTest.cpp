// The editor end to end: the tonesmith binary runs headless scripts over a generated music library
// and a container of its own; the view tree dumps and the written tones are read back, the tones
// by ffprobe.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "BuildFolders.h"
#include "tests/app/ViewDump.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tools.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Drives the editor through scripts of taps, drags and waits, then checks what the app leaves
// behind: JSON dumps of its view tree and tone files under the home folder. SetUp fills a music
// folder, a test writes a script and runs the binary on it, and the dumps are read back only after
// the process has ended with status 0. Script and checks share file names: at() puts a path into
// the script, and dump() opens the same name afterwards. Runs within one test share a home folder,
// so a later run sees the settings and tones of an earlier one.
class EditorRoadTest : public ::testing::Test {
protected:
    // An ASSERT that fails inside makeSong returns from makeSong only, so SetUp still goes on to
    // the copy. GoogleTest then skips the test body, because a fatal failure was recorded during
    // SetUp.
    void SetUp() override {
        fs::create_directories(music());
        // A minute: it opens at zoom 1, where the markers' points are the times below.
        makeSong("Night Drive", "The Testers", 59);
        // The second entry of the library, shown in the picker as Tone_Title; the limits test taps
        // it to provoke the refusal.
        fs::copy_file(fs::path(TONESMITH_FIXTURES) / "media" / "protected.m4p", music() / "protected.m4p");
    }

    fs::path music() const { return m_temp / "music"; }
    fs::path home() const { return m_temp / "home"; }
    fs::path out(const std::string& name) const { return m_temp / name; }

    // The title serves as both tag and file name, so two songs in one test need different titles:
    // "-y" would overwrite the first. The return type has to stay void, because ASSERT macros
    // return without a value.
    void makeSong(const std::string& title, const std::string& artist, int seconds) {
        auto r = testsupport::runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                       "sine=frequency=330:duration=" + std::to_string(seconds), "-metadata",
                                       "title=" + title, "-metadata", "artist=" + artist,
                                       (music() / (title + ".mp3")).string()});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // Runs `script` (dumps and screenshots land in the test's folder) with the null speaker and the
    // synthetic microphone.
    testsupport::ToolResult run(const std::string& name, const std::string& script) {
        // The script takes the run's name, so a second run in the same test needs another name to
        // keep both scripts in the folder.
        const fs::path file = out(name + ".script");
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the binary opens the script.
        std::ofstream(file) << script;
        // Going through env sets the variables for the child process alone, so nothing leaks into
        // later tests.
        return testsupport::runTool({"env", "SDL_VIDEODRIVER=dummy", "TONESMITH_AUDIO=null",
                                     (fs::path(TONESMITH_BINARY_DIR) / "tonesmith").string(), "--headless", "--script",
                                     file.string(), "--home", home().string(), "--music-dir", music().string()});
    }
    std::string at(const std::string& name) const { return out(name).string(); }

    // Parsing a file that is absent or empty throws, which GoogleTest reports as a failure of the
    // test. Callers check the exit status first, so that the tool's own error text is what shows
    // up when a script fails.
    json dump(const std::string& name) const {
        std::ifstream in(out(name));
        return json::parse(in);
    }
    // Returns a reference into `tree`, so keep the dump in a local if the result is used beyond
    // one expression; a temporary dump lasts just to the end of its statement. A missing outlet is
    // recorded as a failure and gives a static empty object, on which text() and title() fall back
    // to "".
    static const json& view(const json& tree, const std::string& outlet) {
        static const json none = json::object();
        auto* v = apptest::findOutlet(tree["window"], outlet);
        EXPECT_TRUE(v) << outlet;
        return v ? *v : none;
    }
    // A frame is x, y, width, height, in points. The markers are compared by their centres,
    // because the centre is what marks the time.
    static double centreX(const json& v) { return v["frame"][0].get<double>() + v["frame"][2].get<double>() / 2; }
    static std::string text(const json& tree, const std::string& outlet) { return view(tree, outlet).value("text", ""); }
    static std::string title(const json& tree, const std::string& outlet) { return view(tree, outlet).value("title", ""); }

    std::vector<std::string> documents() const {
        std::vector<std::string> names;
        // A run that saved nothing may leave no Documents folder; the list is then empty and the
        // caller's comparison fails with a readable message instead of an exception.
        if (fs::exists(home() / "Documents"))
            for (const auto& e : fs::directory_iterator(home() / "Documents")) names.push_back(e.path().filename());
        // Directory iteration has no defined order, so sorting is what makes comparison with a
        // fixed list possible. Comparing the whole list also catches leftovers beside the tone.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Opens the entry, turns the hint off for good and picks a song from the picker.
    static std::string openAndPick(const std::string& entry, const std::string& song) {
        // Meant for the first run in a home folder: the alert-button line needs the hint to be up,
        // and once it is turned off there a later run has to write its own opening lines. The text
        // ends in a newline, so callers can append commands directly.
        return "launch --device iphone-4in\n"
               "tap " + entry + "\n"
               "expect-screen KTCreateRingtoneViewController\n"
               "alert-button Don't show again\n"
               "tap @selectMusicBtn\n"
               "tap " + song + "\n"
               "wait 1\n";
    }

    // GoogleTest builds a new fixture object for every test, so music, home and dumps are not
    // shared between tests.
    testsupport::TempDir m_temp{"ts-editor-road"};
};

TEST_F(EditorRoadTest, OneRingtoneFromMenuToFileThenBackForgetsTheSong) {
    // The right marker moves 40 points and the left one 12, which makes the segment differ from
    // the default at both ends; a save that ignored either marker would miss the expected length.
    // The first tap on playBtn starts playback and the second stops it before saving.
    auto r = run("road", openAndPick("Create Ringtone", "Night Drive") +
                             "expect-text The Testers\n"
                             "drag @secondButton 40 0\n"
                             "drag @firstButton 12 0\n"
                             "tap @fadeBtn\n"
                             "tap @playBtn\n"
                             "wait 15\n"
                             "screenshot " + at("playing.png") + "\n"
                             "dump " + at("playing.json") + "\n"
                             "tap @playBtn\n"
                             "tap @saveMusicBtn\n"
                             "wait 6\n"
                             "expect-alert Tone saved\n"
                             "dump " + at("saved.json") + "\n"
                             "alert-button OK\n"
                             "tap Back\n"
                             "wait 1\n"
                             "tap Create Ringtone\n"
                             "expect-screen KTCreateRingtoneViewController\n"
                             "wait 1\n"
                             "dump " + at("again.json") + "\n");
    ASSERT_EQ(r.status, 0) << r.err;

    json playing = dump("playing.json");
    const double first = centreX(view(playing, "firstButton"));
    const double second = centreX(view(playing, "secondButton"));
    // The markers start centred at 15.5 and 161, so the drags should leave them at 27.5 and 201.
    EXPECT_NEAR(first, 15.5 + 12, 1e-3);
    EXPECT_NEAR(second, 161 + 40, 1e-3);
    // The play line runs between the markers, and the button shows Stop.
    const json& line = view(playing, "playLine");
    EXPECT_FALSE(line["hidden"].get<bool>());
    // Fifteen seconds are about 73 points at 206 ms a point, which puts the line near 100. The
    // bounds, 47.5 and 201, are loose on purpose: they prove that it moved and is still inside the
    // segment.
    EXPECT_GT(centreX(line), first + 20);
    EXPECT_LT(centreX(line), second);
    EXPECT_EQ(view(playing, "playBtn").value("image", ""), "BG_Bat_Stop_Off_Ringtone-568h@2x.png");
    EXPECT_TRUE(view(playing, "fadeBtn")["selected"].get<bool>());
    // The strip starts at the left inset: content position = x - 15, 60000 / 291 ms a point.
    const double msInPx = 60000.0 / 291;
    // Worked through: (27.5 - 15) * 206.186 gives 2577.32 ms and (201 - 15) * 206.186 gives
    // 38350.52 ms. The difference, 35773.2 ms, is the 35.8 expected on the label below.
    const double startMs = std::round((first - 15) * msInPx * 100) / 100;
    const double endMs = std::round((second - 15) * msInPx * 100) / 100;
    // The length is what Save writes, to the nearest tenth.
    EXPECT_EQ(text(playing, "timeSizeLbl"), "35.8");
    // These two labels give the times at the edges of the visible strip, not at the markers, so
    // the drags leave them alone. The strip spans a full minute even though the song lasts 59
    // seconds.
    EXPECT_EQ(text(playing, "timeLeftLbl"), "0:00.0");
    EXPECT_EQ(text(playing, "timeRightLbl"), "1:00.0");

    EXPECT_EQ(documents(), std::vector<std::string>{"Night Drive-The Testers.m4r"});
    auto tags = testsupport::probe(home() / "Documents" / "Night Drive-The Testers.m4r");
    EXPECT_EQ(tags["codec_name"], "aac");
    EXPECT_EQ(tags["TAG:title"], "Night Drive");
    const double seconds = std::stod(tags["duration"]);
    // AAC is coded in frames of 1024 samples, so a file's length can miss the requested one by up
    // to a frame: about 23 ms at 44100 Hz.
    const double frame = 1024.0 / std::stod(tags["sample_rate"]);
    EXPECT_NEAR(seconds, (endMs - startMs) / 1000, frame);

    // Back forgot the song: the new screen starts empty.
    json again = dump("again.json");
    // A hidden strip, an empty artist and a zero length together show that nothing of the old song
    // carried over. The empty alert list shows that the hint, turned off earlier in this same run,
    // did not return.
    EXPECT_TRUE(view(again, "waveScroll")["hidden"].get<bool>());
    EXPECT_EQ(text(again, "artistNameLbl"), "");
    EXPECT_EQ(text(again, "timeSizeLbl"), "0.0");
    EXPECT_TRUE(again["alerts"].empty());
}

// The loudness box: switched on, it shows the segment's level and the target, the saved tone
// measures at the target (by ffmpeg's meter), and the choice is still there after a restart.
TEST_F(EditorRoadTest, NormalizeBoxLevelsTheSavedToneAndIsRemembered) {
    // One run gives both states: off.json is taken before the box is tapped, on.json after the
    // save.
    auto r = run("normalize", openAndPick("Create Ringtone", "Night Drive") +
                                  "expect-text The Testers\n"
                                  "dump " + at("off.json") + "\n"
                                  "tap @normalizeBtn\n"
                                  "tap @saveMusicBtn\n"
                                  "wait 6\n"
                                  "expect-alert Tone saved\n"
                                  "expect-idle\n"
                                  "dump " + at("on.json") + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    json off = dump("off.json"), on = dump("on.json");
    EXPECT_FALSE(view(off, "normalizeBtn")["selected"].get<bool>());
    EXPECT_TRUE(view(on, "normalizeBtn")["selected"].get<bool>());
    // Beside the fade box, on the same line.
    const json& fade = view(on, "fadeBtn");
    const json& box = view(on, "normalizeBtn");
    EXPECT_GT(box["frame"][0].get<double>(), fade["frame"][0].get<double>() + fade["frame"][2].get<double>());
    EXPECT_NEAR(box["frame"][1].get<double>(), fade["frame"][1].get<double>(), 1e-6);
    const std::string readout = text(on, "loudnessLbl");
    // regex_match has to cover the whole text, so a line with a remark after the target fails
    // here. The minus is U+2212, not the ASCII hyphen; a fitting line would be "−21 LUFS → −14".
    EXPECT_TRUE(std::regex_match(readout, std::regex("\u2212[0-9]+ LUFS \u2192 \u221214"))) << readout;

    ASSERT_EQ(documents(), std::vector<std::string>{"Night Drive-The Testers.m4r"});
    const auto level = testsupport::ebur128(home() / "Documents" / "Night Drive-The Testers.m4r");
    // Loudness may be off by 1 LU either way, while the true peak is a hard ceiling that the
    // levelled tone must not pass.
    EXPECT_NEAR(level.integrated, -14.0, 1.0);
    EXPECT_LE(level.truePeak, -1.0);

    // A new process on the same home folder: the box can only come up ticked if the choice was
    // stored there. The script has no alert-button line, since the first run turned the hint off.
    auto again = run("normalize-again", "launch --device iphone-4in\n"
                                        "tap Create Ringtone\n"
                                        "expect-screen KTCreateRingtoneViewController\n"
                                        "wait 1\n"
                                        "dump " + at("again.json") + "\n");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(view(dump("again.json"), "normalizeBtn")["selected"].get<bool>());
}

// A loud 5.1 song (six tones near full scale): its stereo downmix sums far past full scale and the limiter every tone
// passes takes that loudness away, so the line reads what the saved tone measures.
TEST_F(EditorRoadTest, TheLoudnessLineOfASurroundSongIsWhatTheSavedToneMeasures) {
    std::vector<std::string> args{"ffmpeg", "-v", "error", "-y"};
    std::string inputs;
    for (int c = 0; c < 6; ++c) {
        // ffmpeg's sine source has an amplitude of one eighth, so a volume of 7.9 lifts it to
        // about 0.99. The tones run from 200 to 550 Hz in steps of 70; different pitches keep the
        // channels from simply cancelling or doubling each other when mixed.
        args.insert(args.end(), {"-f", "lavfi", "-i", "sine=d=12:f=" + std::to_string(200 + 70 * c) + ",volume=7.9"});
        inputs += "[" + std::to_string(c) + "]";
    }
    // The loop has built "[0][1][2][3][4][5]", which feeds the six mono inputs to join as the
    // channels of one 5.1 stream.
    args.insert(args.end(), {"-filter_complex", inputs + "join=inputs=6:channel_layout=5.1[a]", "-map", "[a]",
                             "-metadata", "title=Surround", (music() / "surround.flac").string()});
    auto made = testsupport::runTool(args);
    ASSERT_EQ(made.status, 0) << made.err;
    // The reading runs on a worker: wait for its figure (a minus sign), not for clock time.
    auto r = run("surround", openAndPick("Create Ringtone", "Surround") +
                                 "expect-text \u2212\n"
                                 "dump " + at("surround.json") + "\n"
                                 "tap @saveMusicBtn\n"
                                 "wait 6\n"
                                 "expect-alert Tone saved\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string readout = text(dump("surround.json"), "loudnessLbl");
    std::smatch m;
    // The box stays off in this test, so the line has no arrow and no target. The group captures
    // the digits without their minus, hence the negation further down.
    ASSERT_TRUE(std::regex_match(readout, m, std::regex("\u2212([0-9]+) LUFS"))) << readout;
    // Has to be fatal: front() on an empty list is undefined. The song has no artist tag, so the
    // test takes whatever name the tone was given.
    ASSERT_EQ(documents().size(), 1u);
    const auto level = testsupport::ebur128(home() / "Documents" / documents().front());
    // The line shows whole LUFS, so rounding alone can use up half of this tolerance.
    EXPECT_NEAR(-std::stod(m[1]), level.integrated, 1.0) << readout;
}

// Documents taken by a plain file: the failure alert says which folder and why, not only that it failed.
TEST_F(EditorRoadTest, AFailedSaveSaysWhy) {
    // SetUp creates the music folder only, so the home folder must be made here before a file can
    // be placed in it. With that file holding the name, the app can neither use nor create its
    // Documents folder.
    fs::create_directories(home());
    std::ofstream(home() / "Documents") << "not a folder";
    auto r = run("failed-save", openAndPick("Create Ringtone", "Night Drive") +
                                    "tap @saveMusicBtn\n"
                                    "wait 6\n"
                                    "expect-alert Failed!\n"
                                    "dump " + at("failed.json") + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const json alerts = dump("failed.json")["alerts"];
    ASSERT_EQ(alerts.size(), 1u);
    const std::string message = alerts[0]["message"];
    // rfind with position 0 tests for a prefix: the general sentence must come first, with the
    // details after it.
    EXPECT_EQ(message.rfind("Your ringtone is not created.\n", 0), 0u) << message;
    EXPECT_NE(message.find((home() / "Documents").string()), std::string::npos) << message;
}

// A quiet song with short loud peaks cannot reach -14 LUFS without more limiting than normalising
// may cause: the loudness line says where the tone lands instead, and the saved tone lands there,
// under the ceiling.
TEST_F(EditorRoadTest, LoudnessLineSaysWhereAPeakySongLandsAndSaveLandsThere) {
    // The bed is pink noise at amplitude 0.02, with a fixed seed so that each run gets the same
    // signal. On top sits a 2 ms burst at 0.99 every half second, 24 in all: high peaks that add
    // little loudness. normalize=0 keeps amix from scaling both inputs down, and "\\," reaches
    // ffmpeg as "\,", so the comma stays within the expression instead of starting a new filter.
    auto made = testsupport::runTool(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
         "anoisesrc=d=12:c=pink:seed=12:a=0.02,aformat=channel_layouts=stereo[n];"
         "aevalsrc=0.99*sin(2*PI*2000*t)*lt(mod(t\\,0.5)\\,0.002):s=44100:d=12,aformat=channel_layouts=stereo[c];"
         "[n][c]amix=inputs=2:normalize=0",
         "-metadata", "title=Spikes", "-metadata", "artist=The Testers", "-c:a", "flac", (music() / "Spikes.flac").string()});
    ASSERT_EQ(made.status, 0) << made.err;
    auto r = run("peaky", openAndPick("Create Ringtone", "Spikes") +
                              "tap @normalizeBtn\n"
                              "expect-text would take too much limiting\n"
                              "dump " + at("line.json") + "\n"
                              "tap @saveMusicBtn\n"
                              "wait 6\n"
                              "expect-alert Tone saved\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string line = text(dump("line.json"), "loudnessLbl");
    std::smatch m;
    // The group captures the landing value, not the song's present level. From "−38 LUFS → −19
    // (−14 would take too much limiting)" it would take 19, giving -19 for `shown`.
    ASSERT_TRUE(std::regex_match(line, m, std::regex("\u2212[0-9]+ LUFS \u2192 \u2212([0-9]+) \\(\u221214 would take too much limiting\\)")))
        << line;
    const double shown = -std::stod(m[1]);
    // Strictly below the target: a line that named -14 as the landing point would contradict its
    // own remark.
    EXPECT_LT(shown, -14.0);
    ASSERT_EQ(documents(), std::vector<std::string>{"Spikes-The Testers.m4r"});
    const auto level = testsupport::ebur128(home() / "Documents" / "Spikes-The Testers.m4r");
    EXPECT_NEAR(level.integrated, shown, 1.0);
    EXPECT_LE(level.truePeak, -1.0);
    // The lower bound matters as much as the ceiling: a peak between -1.5 and -1.0 shows that the
    // gain was taken up to the limit, not that the tone was merely left quiet.
    EXPECT_GE(level.truePeak, -1.5);
}

// A pinch by 0.5 would take zoom 5 to 2.5 and the strip to 24 seconds if it had any effect, so an
// unchanged right label proves that the zoom is held.
TEST_F(EditorRoadTest, TextToneHeldAtLargestZoomAndTheHintStaysOffAfterARestart) {
    auto r = run("texttone", openAndPick("Create Text Tone", "Night Drive") +
                                 "dump " + at("opened.json") + "\n"
                                 "pinch @waveScroll 0.5\n"
                                 "wait 1\n"
                                 "dump " + at("pinched.json") + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // At zoom 5 the visible strip spans twelve seconds, before and after the pinch.
    for (const char* name : {"opened.json", "pinched.json"}) {
        json tree = dump(name);
        // 60 seconds divided by zoom 5 is 12. The markers stand 145.5 points apart, from 15.5 to
        // 161, which is half of the strip's 291 points and so half of those 12 seconds.
        EXPECT_EQ(text(tree, "timeRightLbl"), "0:12.0") << name;
        EXPECT_EQ(text(tree, "timeSizeLbl"), "6.0") << name;
    }
    // The hint turned off in the first run stays off in the next one.
    r = run("restart", "launch --device iphone-4in\n"
                       "tap Create Ringtone\n"
                       "expect-screen KTCreateRingtoneViewController\n"
                       "wait 1\n"
                       "dump " + at("restart.json") + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(dump("restart.json")["alerts"].empty());
}

TEST_F(EditorRoadTest, MarkersRefuseMoreThanFortySecondsAndAProtectedSongIsRefused) {
    // The first drag asks for 235.5 points between the markers, about 48.6 seconds, which is
    // already too much; the second pushes harder against the same limit. The protected song is
    // tapped last, while Night Drive is loaded, so the final dump can show what a refusal leaves
    // in place.
    auto r = run("limits", openAndPick("Create Ringtone", "Night Drive") +
                               "drag @secondButton 90 0\n"
                               "dump " + at("pushed.json") + "\n"
                               "drag @secondButton 200 0\n"
                               "dump " + at("refused.json") + "\n"
                               "tap @selectMusicBtn\n"
                               "tap Tone_Title\n"
                               "expect-alert Song not available\n"
                               "dump " + at("protected.json") + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"pushed.json", "refused.json"}) {
        json tree = dump(name);
        const double distance = centreX(view(tree, "secondButton")) - centreX(view(tree, "firstButton"));
        // 40 seconds at 60000 / 291 ms a point are exactly 194 points.
        EXPECT_LE(distance, 194) << name;
        EXPECT_LE(std::stod(text(tree, "timeSizeLbl")), 40.0) << name;
    }
    // A push stops short of the right limit; it never goes past it.
    json pushed = dump("pushed.json"), refused = dump("refused.json");
    // The second drag still moves the marker on from where the first one left it, and ends on the
    // full 40.0 seconds.
    EXPECT_GT(view(refused, "secondButton")["frame"][0].get<double>(), view(pushed, "secondButton")["frame"][0].get<double>());
    EXPECT_LE(view(refused, "secondButton")["frame"][0].get<double>(), 279);
    EXPECT_EQ(text(refused, "timeSizeLbl"), "40.0");

    // The refusal leaves the loaded song as it was.
    json prot = dump("protected.json");
    // Artist, title and visible strip all still belong to the song loaded before the refused one.
    EXPECT_EQ(text(prot, "artistNameLbl"), "The Testers");
    EXPECT_EQ(text(prot, "songNameLbl"), "Night Drive");
    EXPECT_FALSE(view(prot, "waveScroll")["hidden"].get<bool>());
}

TEST_F(EditorRoadTest, RecordingWithTheSyntheticMicrophoneGivesMyRecording) {
    // openAndPick is not used, because this road starts on the record screen and the hint has
    // never been turned off in this home folder. That is what gives the empty alert lists checked
    // at the end their meaning.
    auto r = run("record", "launch --device iphone-4in\n"
                           "tap Record Ringtone\n"
                           "expect-screen KTRecordRingtoneViewController\n"
                           "wait 1\n"
                           "dump " + at("opened.json") + "\n"
                           "tap @recordSoundBtn\n"
                           "wait 3\n"
                           "dump " + at("recording.json") + "\n"
                           "screenshot " + at("recording.png") + "\n"
                           "tap @recordSoundBtn\n"
                           "expect-screen KTCreateRingtoneViewController\n"
                           "expect-text MyRecording\n"
                           "wait 1\n"
                           "dump " + at("taken.json") + "\n"
                           "tap @saveMusicBtn\n"
                           "wait 4\n"
                           "expect-alert Tone saved\n");
    ASSERT_EQ(r.status, 0) << r.err;
    json recording = dump("recording.json");
    EXPECT_EQ(recording["screen"], "KTRecordRingtoneViewController");
    EXPECT_FALSE(view(recording, "textRecordLbl")["hidden"].get<bool>());
    // An exact text can be expected because the script's waits drive the clock; the label is read
    // after a wait of 3 seconds.
    EXPECT_EQ(text(recording, "timeLbl"), "0:02.9");
    // A take has no artist, so the name has no "-artist" part as the songs' tones do.
    EXPECT_EQ(documents(), std::vector<std::string>{"MyRecording.m4r"});
    auto tags = testsupport::probe(home() / "Documents" / "MyRecording.m4r");
    EXPECT_EQ(tags["codec_name"], "aac");
    EXPECT_GT(std::stod(tags["duration"]), 2.5);
    // The song-picking hint never stood in front of the recording; back on the create screen the
    // markers lie on the take and the length label is the file's length.
    EXPECT_TRUE(dump("opened.json")["alerts"].empty());
    json taken = dump("taken.json");
    EXPECT_TRUE(taken["alerts"].empty());
    // The label is rounded to a tenth, which accounts for 0.05 s, and the file may be off by one
    // AAC frame, 1024 / 44100 or about 0.023 s; together about 0.073 s.
    EXPECT_NEAR(std::stod(text(taken, "timeSizeLbl")), std::stod(tags["duration"]), 0.05 + 1024.0 / 44100);
}

TEST_F(EditorRoadTest, WithoutAMicrophoneTheRecordScreenSaysSoAndBackStillWorks) {
    const fs::path file = out("nomic.script");
    // The alert is expected twice: on arrival, and again when the record button is tapped. Each
    // must be closed with OK before the script goes on, and the wait before the dump gives a
    // recording started by mistake time to show.
    std::ofstream(file) << "launch --device iphone-4in\n"
                           "tap Record Ringtone\n"
                           "expect-screen KTRecordRingtoneViewController\n"
                           "wait 1\n"
                           "expect-alert No microphone found\n"
                           "alert-button OK\n"
                           "tap @recordSoundBtn\n"
                           "expect-alert No microphone found\n"
                           "alert-button OK\n"
                           "wait 2\n"
                           "dump " + at("idle.json") + "\n"
                           "tap Back\n"
                           "expect-screen KTCreateRingtoneViewController\n"
                           "wait 1\n"
                           "dump " + at("back.json") + "\n";
    // Started by hand instead of through run(), which has no way to pass the extra variable that
    // takes the microphone away.
    auto r = testsupport::runTool({"env", "SDL_VIDEODRIVER=dummy", "TONESMITH_AUDIO=null", "TONESMITH_AUDIO_INPUT=none",
                                   (fs::path(TONESMITH_BINARY_DIR) / "tonesmith").string(), "--headless", "--script",
                                   file.string(), "--home", home().string(), "--music-dir", music().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    json idle = dump("idle.json");
    EXPECT_EQ(idle["screen"], "KTRecordRingtoneViewController");
    // The recording label stays hidden, so the tap on the button did not start a take.
    EXPECT_TRUE(view(idle, "textRecordLbl")["hidden"].get<bool>());
    EXPECT_TRUE(idle["alerts"].empty());
    json back = dump("back.json");
    // Back leads to the create screen, and no alert may follow the user there.
    EXPECT_TRUE(back["alerts"].empty());
}

TEST_F(EditorRoadTest, WithoutASoundOutputPlayTellsTheUserOnce) {
    const fs::path file = out("nooutput.script");
    // After the first alert is closed, two more taps on playBtn must pass without another; an
    // alert raised by either would still be open in the dump.
    std::ofstream(file) << openAndPick("Create Ringtone", "Night Drive") +
                               "tap @playBtn\n"
                               "expect-alert No sound output\n"
                               "alert-button OK\n"
                               "tap @playBtn\n"
                               "tap @playBtn\n"
                               "wait 1\n"
                               "dump " + at("second.json") + "\n";
    // An audio driver that does not exist: no output device can be opened.
    auto r = testsupport::runTool({"env", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=no-such-driver",
                                   (fs::path(TONESMITH_BINARY_DIR) / "tonesmith").string(), "--headless", "--script",
                                   file.string(), "--home", home().string(), "--music-dir", music().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(dump("second.json")["alerts"].empty());
}

}  // namespace

// Follows the format through its whole life: the default, the menu, the saved file, a restart, and
// a user with no stored choice.
TEST_F(EditorRoadTest, FormatMenuChoosesOggAndTheChoiceIsRemembered) {
    auto r = run("format", openAndPick("Create Text Tone", "Night Drive") +
                               "dump " + at("before.json") + "\n"
                               "tap @formatBtn\n"
                               "expect-text Android and most phones\n"
                               "dump " + at("menu.json") + "\n"
                               "tap ogg\n"
                               "wait 1\n"
                               "dump " + at("chosen.json") + "\n"
                               "tap @saveMusicBtn\n"
                               "wait 10\n"
                               "expect-alert Tone saved\n"
                               "alert-button OK\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // Neither a stored choice nor TONESMITH_TONEFORMAT is present in this run, so this is the
    // built-in default.
    EXPECT_EQ(title(dump("before.json"), "formatBtn"), "m4r");
    // The menu lists the four, each with what it is for, and the menu goes once a row is tapped.
    json menu = dump("menu.json");
    for (const char* row : {"formatMenu_m4r", "formatMenu_m4a", "formatMenu_ogg", "formatMenu_mp3"})
        EXPECT_NE(apptest::findOutlet(menu["window"], row), nullptr) << row;
    EXPECT_EQ(title(menu, "formatMenu_ogg"), "ogg");
    json chosen = dump("chosen.json");
    EXPECT_EQ(title(chosen, "formatBtn"), "ogg");
    // Asks findOutlet directly, because view() would record a missing outlet as a failure and here
    // its absence is the expected result.
    EXPECT_EQ(apptest::findOutlet(chosen["window"], "formatMenu_ogg"), nullptr);

    // A text tone carries its kind in the file name, which sets it apart from a ringtone made of
    // the same song.
    const std::string name = "Night Drive-The Testers (Text Tone).ogg";
    ASSERT_EQ(documents(), std::vector<std::string>{name});
    // Vorbis comments are the stream's tags.
    auto tags = testsupport::probe(home() / "Documents" / name, "stream=codec_name:stream_tags=title");
    EXPECT_EQ(tags["codec_name"], "vorbis");
    EXPECT_EQ(tags["TAG:title"], "Night Drive");

    // The choice outlives the process and beats the configured first default.
    std::ofstream(out("reopen.script")) << "launch --device iphone-4in\n"
                                           "tap Create Ringtone\n"
                                           "expect-screen KTCreateRingtoneViewController\n"
                                           "wait 1\n"
                                           "dump " + at("reopen.json") + "\n";
    // Takes the home folder as its argument so that the same script and the same configured mp3
    // can be tried with and without a stored choice. Both calls write reopen.json, so the first
    // result must be checked before the second call replaces it.
    auto reopen = [&](const fs::path& homeDir) {
        return testsupport::runTool({"env", "SDL_VIDEODRIVER=dummy", "TONESMITH_AUDIO=null", "TONESMITH_TONEFORMAT=mp3",
                                     (fs::path(TONESMITH_BINARY_DIR) / "tonesmith").string(), "--headless", "--script",
                                     out("reopen.script").string(), "--home", homeDir.string(), "--music-dir",
                                     music().string()});
    };
    r = reopen(home());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(title(dump("reopen.json"), "formatBtn"), "ogg");
    // A new user starts with the configured format.
    r = reopen(out("fresh-home"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(title(dump("reopen.json"), "formatBtn"), "mp3");
}
