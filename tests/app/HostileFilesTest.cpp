// The binary in front of files that are not what they claim: a FIFO (nobody will ever write to it)
// or a device at the place of every file it reads at launch, in the picker and in `library`, and as
// the song itself. Nothing waits: each run ends on its own, well inside the time-out that would
// otherwise kill it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/Tools.h"
#include "tests/support/Wav.h"

namespace {

namespace fs = std::filesystem;

class HostileFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(home() / "Library" / "Caches");
        fs::create_directories(music());
        fs::copy_file(fs::path(TONESMITH_FIXTURES) / "media" / "tone.mp3", music() / "tone.mp3");
    }

    fs::path home() const { return m_dir.path() / "home"; }
    fs::path music() const { return m_dir.path() / "music"; }
    fs::path pictures() const { return m_dir.path() / "xdg-cache" / "tonesmith" / "pictures"; }

    // The binary, killed after 20 s if it hangs (the status is then -1 or 124).
    testsupport::ToolResult tonesmith(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{"timeout", "-s", "KILL", "20", "/usr/bin/env",
                                      "TONESMITH_REACHABILITY=unreachable", "TONESMITH_AUDIO=null",
                                      "XDG_CACHE_HOME=" + (m_dir.path() / "xdg-cache").string(),
                                      std::string(TONESMITH_BINARY_DIR) + "/tonesmith"};
        argv.insert(argv.end(), args.begin(), args.end());
        return testsupport::runTool(argv);
    }

    testsupport::ToolResult script(const std::string& text, std::vector<std::string> extra = {}) const {
        const fs::path file = m_dir.path() / "run.script";
        std::ofstream(file) << text;
        std::vector<std::string> args{"--headless", "--home", home().string(), "--music-dir", music().string(),
                                      "--script", file.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return tonesmith(args);
    }

    static void fifoAt(const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::error_code ec;
        fs::remove(file, ec);
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0) << file;
    }

    testsupport::TempDir m_dir{"hostile-files"};
};

const char* const kToThePicker =
    "launch --device iphone-4in\n"
    "expect-screen MasterViewController\n"
    "tap Create Ringtone\n"
    "alert-button OK\n"
    "tap @selectMusicBtn\n"
    "expect-text Tone_Title\n";

TEST_F(HostileFilesTest, FifosAtEveryFileReadAtLaunchAndInThePickerAreNotWaitedOn) {
    // A first run leaves the decoded pictures, the preferences and the device files in place.
    auto first = script(kToThePicker);
    ASSERT_EQ(first.status, 0) << first.err << first.out;
    std::vector<fs::path> replaced;
    for (const auto& entry : fs::directory_iterator(pictures())) replaced.push_back(entry.path());
    ASSERT_FALSE(replaced.empty()) << "no picture was cached";
    for (const char* file : {"Library/Caches/MusicLibrary.json", "Library/Preferences/com.tonesmith.app.plist",
                             "Library/Analytics/events.jsonl", "Library/CrashReporter/DeviceIdentifier",
                             "Library/Backend/DeviceToken"})
        replaced.push_back(home() / file);
    for (const auto& file : replaced) fifoAt(file);
    // A song that is a FIFO is not listed; the real one is.
    fifoAt(music() / "pipe.mp3");

    auto second = script(kToThePicker);
    EXPECT_EQ(second.status, 0) << second.err << second.out;
    for (const auto& file : replaced) EXPECT_EQ(fs::status(file).type(), fs::file_type::fifo) << file;
}

TEST_F(HostileFilesTest, TheLibraryCommandReadsPastAFifoIndex) {
    fifoAt(home() / "Library" / "Caches" / "MusicLibrary.json");
    fifoAt(music() / "pipe.mp3");
    auto r = tonesmith({"library", "--home", home().string(), "--music-dir", music().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Tone_Title"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("pipe"), std::string::npos) << r.out;
}

TEST_F(HostileFilesTest, ASongThatIsAFifoOrADeviceIsRefusedByName) {
    const fs::path fifo = m_dir.path() / "f.mp3";
    fifoAt(fifo);
    for (const std::string song : {fifo.string(), std::string("/dev/zero")}) {
        SCOPED_TRACE(song);
        for (const auto& args : {std::vector<std::string>{"make", song, "--from", "0", "--to", "1", "--home", home().string()},
                                 std::vector<std::string>{"suggest", song}}) {
            auto r = tonesmith(args);
            EXPECT_EQ(r.status, 1) << args[0] << ": " << r.err;
            EXPECT_NE(r.err.find("cannot read " + song + ": not a regular file"), std::string::npos) << r.err;
        }
    }
    // Opened from the command line, the editor says why and the window stays usable.
    auto opened = script("launch --device iphone-4in\nexpect-alert Song cannot be read\nalert-button OK\n", {fifo.string()});
    EXPECT_EQ(opened.status, 0) << opened.err << opened.out;
    EXPECT_TRUE(fs::is_empty(home() / "Documents") || !fs::exists(home() / "Documents"));
}

TEST_F(HostileFilesTest, SuggestOnASongTooShortForAToneIsAnError) {
    for (int samples : {0, 1, 100}) {
        SCOPED_TRACE(samples);
        const fs::path song = m_dir.path() / ("short-" + std::to_string(samples) + ".wav");
        testsupport::writeWav(song.string(), 2, 44100, std::vector<std::int16_t>(std::size_t(2 * samples), 1000));
        auto r = tonesmith({"suggest", song.string()});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_TRUE(r.err.find("too short for a tone") != std::string::npos || r.err.find("cannot analyse") != std::string::npos)
            << r.err;
    }
}

// Bytes that are not UTF-8 in a tag and in a file name reach the picker, the editor and the
// view-tree dump as replacement characters; the dump never aborts.
TEST_F(HostileFilesTest, TextThatIsNotUtf8IsShownAndDumpedWithReplacementCharacters) {
    fs::remove(music() / "tone.mp3");
    auto tagged = testsupport::runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=2", "-metadata",
                                        "title=Caf\xe9 \xff", (music() / "tagged.flac").string()});
    ASSERT_EQ(tagged.status, 0) << tagged.err;
    testsupport::writeWav((music() / "na\xefme.wav").string(), 2, 44100, std::vector<std::int16_t>(2 * 44100, 500));
    const fs::path picker = m_dir.path() / "picker.json", editor = m_dir.path() / "editor.json";
    auto r = script("launch --device iphone-4in\ntap Create Ringtone\nalert-button OK\ntap @selectMusicBtn\n"
                    "expect-text na\xef\xbf\xbdme\ndump " + picker.string() + "\n"
                    "tap Caf\xef\xbf\xbd \xef\xbf\xbd\nexpect-screen KTCreateRingtoneViewController\ndump " + editor.string() + "\n");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    for (const auto& file : {picker, editor}) {
        std::ifstream in(file);
        std::string text{std::istreambuf_iterator<char>(in), {}};
        EXPECT_NE(text.find("Caf\xef\xbf\xbd \xef\xbf\xbd"), std::string::npos) << file;
    }
}

// A make stopped half-way takes no name: nothing under the tone's name, and a TERM leaves nothing
// at all; what a KILL leaves is hidden and gone at the next run, which takes the name itself.
TEST_F(HostileFilesTest, AMakeStoppedHalfWayLeavesNoToneBehind) {
    const fs::path song = m_dir.path() / "long.flac";
    auto made = testsupport::runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "anoisesrc=d=60:a=0.3:r=44100",
                                      "-metadata", "title=Long", "-metadata", "artist=Band", "-ac", "2", song.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    const fs::path docs = home() / "Documents";
    const std::string binary = std::string(TONESMITH_BINARY_DIR) + "/tonesmith";
    auto visible = [&] {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(docs, ec), end; !ec && it != end; it.increment(ec)) names.push_back(it->path().filename());
        return names;
    };
    for (int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(binary.c_str(), binary.c_str(), "make", song.c_str(), "--from", "0", "--to", "40", "--normalize",
                    "--home", home().c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(pid, 0);
        // Killed while it writes its hidden partial file.
        const fs::path partial = docs / ".Long-Band.m4r.partial";
        for (int i = 0; i < 2000 && !fs::exists(partial); ++i) ::usleep(5000);
        EXPECT_TRUE(fs::exists(partial)) << "the export never started";
        ::kill(pid, signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_FALSE(fs::exists(docs / "Long-Band.m4r"));
        if (signal == SIGTERM) {
            EXPECT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(visible(), std::vector<std::string>{});
        }
    }
    // The next run cleans up after the killed one and takes the plain name.
    auto again = tonesmith({"make", song.string(), "--from", "0", "--to", "2", "--home", home().string()});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(visible(), std::vector<std::string>{"Long-Band.m4r"});
}

}  // namespace
