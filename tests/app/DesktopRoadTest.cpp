// The desktop's roads end to end, headless: a song given on the command line, times typed into the
// segment fields, "Show in Folder" after a save, and the file chooser (the portal on a private
// session bus with a stand-in desktop, else our file browser).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/ViewDump.h"
#include "tests/support/DesktopBus.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tools.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class DesktopRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(music());
        // The tags matter as much as the sound: scripts tap the picker row by title, and the saved
        // tone is named title-artist. A failed ASSERT in SetUp makes gtest skip the test body, so
        // no script runs without its song.
        auto r = testsupport::runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=330:duration=120",
                                       "-metadata", "title=Night Drive", "-metadata", "artist=The Testers", song().string()});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    fs::path music() const { return m_temp / "music"; }
    fs::path home() const { return m_temp / "home"; }
    fs::path song() const { return music() / "Night Drive.mp3"; }
    std::string at(const std::string& name) const { return (m_temp / name).string(); }

    // Runs `script` with HOME in the test's folder and the session bus at `bus` ("" for none),
    // then `extra` arguments (a song file).
    testsupport::ToolResult run(const std::string& name, const std::string& script, const std::string& bus,
                                std::vector<std::string> extra = {}) {
        const fs::path file = m_temp / (name + ".script");
        // The temporary stream dies at the end of this statement, which flushes and closes the
        // script before the binary opens it.
        std::ofstream(file) << script;
        // HOME is the parent of the --home folder, which is why the save message reads
        // ~/home/Documents. XDG_RUNTIME_DIR points into the test's folder too, so with an empty
        // bus address a lookup of the usual socket there cannot reach the real session.
        std::vector<std::string> argv{"env", "SDL_VIDEODRIVER=dummy", "TONESMITH_AUDIO=null", "HOME=" + m_temp.path().string(),
                                      "XDG_RUNTIME_DIR=" + m_temp.path().string(), "DBUS_SESSION_BUS_ADDRESS=" + bus,
                                      (fs::path(TONESMITH_BINARY_DIR) / "tonesmith").string(), "--headless", "--script",
                                      file.string(), "--home", home().string(), "--music-dir", music().string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return testsupport::runTool(argv);
    }
    json dump(const std::string& name) const {
        // json::parse throws on a missing or cut-off file, which gtest reports as a failure; call
        // this after a run whose script wrote the dump.
        std::ifstream in(at(name));
        return json::parse(in);
    }
    static std::string text(const json& tree, const std::string& outlet) {
        auto* v = apptest::findOutlet(tree["window"], outlet);
        // ASSERT cannot be used in a function that returns a value, so a missing outlet is
        // recorded here and an empty string stands in for its text.
        EXPECT_TRUE(v) << outlet;
        return v ? v->value("text", "") : "";
    }

    testsupport::TempDir m_temp{"ts-desktop-road"};
};

TEST_F(DesktopRoadTest, TypedTimesSaveAndTheFileManagerShowsTheTone) {
    testsupport::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    testsupport::DesktopStandIn desktop(bus.address());
    ASSERT_TRUE(desktop.ready());
    auto r = run("typed",
                 "launch --device iphone-4in\n"
                 "tap Create Ringtone\n"
                 "alert-button Don't show again\n"
                 "tap @selectMusicBtn\n"
                 "tap Night Drive\n"
                 "wait 1\n"
                 "tap @startTimeField\n"
                 "type 1:02.5\n"
                 "key return\n"
                 "tap @endTimeField\n"
                 "type 80\n"
                 "key return\n"
                 "dump " + at("typed.json") + "\n"
                 "tap @saveMusicBtn\n"
                 "wait 6\n"
                 "expect-alert Tone saved\n"
                 "dump " + at("saved.json") + "\n"
                 "alert-button Show in Folder\n"
                 "dump " + at("shown.json") + "\n",
                 bus.address());
    ASSERT_EQ(r.status, 0) << r.err;
    auto typed = dump("typed.json");
    // Both ways of typing a time end in one format: 1:02.5 stays as it is and 80 plain seconds
    // become 1:20.0. The length is 80 - 62.5 = 17.5.
    EXPECT_EQ(text(typed, "startTimeField"), "1:02.5");
    EXPECT_EQ(text(typed, "endTimeField"), "1:20.0");
    EXPECT_EQ(text(typed, "timeSizeLbl"), "17.5");

    const fs::path tone = home() / "Documents" / "Night Drive-The Testers.m4r";
    ASSERT_TRUE(fs::is_regular_file(tone));
    // The tolerance covers about two AAC frames of 1024 samples, 23 ms each at 44.1 kHz.
    EXPECT_NEAR(testsupport::probedDuration(tone), 17.5, 0.05);
    auto saved = dump("saved.json");
    ASSERT_EQ(saved["alerts"].size(), 1u);
    EXPECT_EQ(saved["alerts"][0]["message"], "Your tone \u201CNight Drive-The Testers.m4r\u201D is in ~/home/Documents.");

    // The file manager was asked to show the tone; nothing was opened instead.
    const std::string uri = "file://" + tone.string();
    std::string escaped;
    // Spaces are the one thing escaped, so "Night Drive" becomes "Night%20Drive". The comparison
    // relies on the temporary path having no other character that a URI must escape.
    for (char c : uri) escaped += c == ' ' ? std::string("%20") : std::string(1, c);
    EXPECT_EQ(desktop.calls().shownItems, std::vector<std::string>{escaped});
    auto shown = dump("shown.json");
    EXPECT_EQ(shown["shownInFileManager"], json::array({escaped}));
    EXPECT_EQ(shown["openedURLs"], json::array());
}

TEST_F(DesktopRoadTest, WithoutABusShowInFolderOpensTheFolder) {
    // The script has no launch line because the song argument opens the editor directly. The
    // markers stay where they start, so the default segment is saved.
    auto r = run("nobus",
                 "expect-screen KTCreateRingtoneViewController\n"
                 "alert-button Don't show again\n"
                 "tap @saveMusicBtn\n"
                 "wait 12\n"
                 "expect-alert Tone saved\n"
                 "alert-button Show in Folder\n"
                 "dump " + at("shown.json") + "\n",
                 "", {song().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    auto shown = dump("shown.json");
    EXPECT_EQ(shown["openedURLs"], json::array({"file://" + (home() / "Documents").string()}));
    EXPECT_EQ(shown["shownInFileManager"], json::array());
}

TEST_F(DesktopRoadTest, ASongOnTheCommandLineOpensTheEditorOrSaysWhyNot) {
    auto r = run("file",
                 "expect-screen KTCreateRingtoneViewController\n"
                 "expect-text The Testers\n"
                 "dump " + at("opened.json") + "\n",
                 "", {song().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    auto opened = dump("opened.json");
    // The default end marker, not the song's length of two minutes.
    EXPECT_EQ(text(opened, "endTimeField"), "0:30.1");

    const fs::path corrupt = fs::path(TONESMITH_FIXTURES) / "media" / "corrupt.mp3";
    r = run("corrupt", "expect-alert Song cannot be read\ndump " + at("corrupt.json") + "\n", "", {corrupt.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    auto refused = dump("corrupt.json");
    EXPECT_EQ(refused["screen"], "KTCreateRingtoneViewController");
    std::string message;
    // The hint was not turned off in this test's home, so other alerts may be listed too; the
    // message is picked by title. Without a match it stays empty and the check below fails,
    // printing the alerts.
    for (const auto& alert : refused["alerts"])
        if (alert["title"] == "Song cannot be read") message = alert["message"];
    EXPECT_NE(message.find("corrupt.mp3"), std::string::npos) << refused["alerts"];

    r = run("missing", "wait 1\n", "", {(m_temp / "no-such.mp3").string()});
    // A path that does not exist ends the run with status 2, while a file that exists but cannot
    // be decoded gives an alert and status 0.
    EXPECT_EQ(r.status, 2) << r.err;
}

TEST_F(DesktopRoadTest, TheFileChooserIsThePortalWhenOneAnswersElseOurBrowser) {
    // No bus: Ctrl+O shows the browser in the music folder, and a tap there opens the song.
    auto r = run("browser",
                 "launch\n"
                 "tap Create Ringtone\n"
                 "alert-button Don't show again\n"
                 "key ctrl+o\n"
                 "expect-screen FileBrowserController\n"
                 "screenshot " + at("browser.png") + "\n"
                 "tap Night Drive.mp3\n"
                 "wait 1\n"
                 "expect-screen KTCreateRingtoneViewController\n"
                 "expect-text The Testers\n",
                 "");
    ASSERT_EQ(r.status, 0) << r.err;

    // A portal on the bus: the picker's "Open a file…" row asks it, and its answer is opened.
    testsupport::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().empty());
    testsupport::DesktopStandIn desktop(bus.address());
    ASSERT_TRUE(desktop.ready());
    std::string uri = "file://";
    for (char c : song().string()) uri += c == ' ' ? std::string("%20") : std::string(1, c);
    desktop.answerWith(uri);
    // (The hint was turned off for good in the first run.)
    r = run("portal",
            "launch\n"
            "tap Create Ringtone\n"
            "tap @selectMusicBtn\n"
            "tap Open a file\u2026\n"
            "wait 1\n"
            "dump " + at("portal.json") + "\n"
            "expect-screen KTCreateRingtoneViewController\n"
            "expect-text The Testers\n",
            bus.address());
    auto calls = desktop.calls();
    EXPECT_EQ(r.status, 0) << r.err << dump("portal.json");
    ASSERT_EQ(calls.chooserTitles, std::vector<std::string>{"Open a Song"});
    EXPECT_EQ(calls.chooserFolders, std::vector<std::string>{music().string()});

    // Ctrl+O on the menu opens the ringtone editor asking for the file.
    r = run("menu", "launch\nkey ctrl+o\nwait 1\nexpect-screen KTCreateRingtoneViewController\nexpect-text The Testers\n",
            bus.address());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(desktop.calls().chooserTitles.size(), 2u);

    // A portal that takes the request and never answers: Ctrl+O again gives our own browser.
    desktop.behave(testsupport::DesktopStandIn::Manner::AcknowledgesOnly);
    // (On the wall clock, so the request reaches the portal before the second press.)
    r = run("silent", "launch\ntap Create Ringtone\nkey ctrl+o\nwait 1\nkey ctrl+o\nexpect-screen FileBrowserController\n",
            bus.address(), {"--real-time"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(desktop.calls().chooserTitles.size(), 3u);
}

}  // namespace
