/*
 * Tests a music library scanned from a temporary folder tree, and the rules that choose the
 * default music folder. Constructing a MusicLibrary scans the folder and writes a JSON index, so
 * the tests open libraries one after another on the same paths and read lastScanStats to see which
 * files were read and which came from the index. The folder tests first feed text straight to the
 * user-dirs parser, then change the environment, the config file and the explicit setting step by
 * step to show which source wins. That explicit setting is static and outlives a test unless it is
 * cleared.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "platform/media/MusicLibrary.h"
#include "tests/support/AssetSupport.h"
#include "tests/support/Env.h"
#include "tests/support/LogCapture.h"

using namespace media;
using media_test::fixture;
namespace fs = std::filesystem;

namespace {

class MusicLibraryTest : public ::testing::Test {
protected:
    // Lays out five songs over three folder levels, one with an upper-case extension, one
    // protected and one corrupt, plus a text file that must not count. The totals of 5 in the
    // tests depend on this set.
    void SetUp() override {
        fs::create_directories(music() / "Band/Album");
        fs::copy_file(fixture("tone.mp3"), music() / "Band/Album/one.mp3");
        fs::copy_file(fixture("tone.flac"), music() / "Band/two.FLAC");
        fs::copy_file(fixture("tone.opus"), music() / "three.opus");
        fs::copy_file(fixture("protected.m4p"), music() / "bought.m4p");
        fs::copy_file(fixture("corrupt.mp3"), music() / "broken.mp3");
        std::ofstream(music() / "notes.txt") << "not a song";
    }
    fs::path music() const { return dir.path() / "Music"; }
    // Lies outside the music folder, so the index is not part of what gets scanned. It doesn't
    // exist until a library writes it.
    fs::path index() const { return dir.path() / "Library/MusicLibrary.json"; }
    // Compares the file name alone, not the folder, so names must be unique across the tree. Gives
    // null when no item matches, which the tests use to show that a song is gone.
    std::shared_ptr<MediaItem> byFile(const MusicLibrary& lib, const std::string& name) {
        for (const auto& item : lib.items())
            if (fs::path(item->path()).filename() == name) return item;
        return nullptr;
    }
    media_test::TempDir dir;
};

TEST_F(MusicLibraryTest, ScansRecursivelyWithTagsAndRefusesUnplayableSongs) {
    MusicLibrary lib(music(), index());
    ASSERT_EQ(lib.items().size(), 5u);  // the text file is not a song
    // There is no index yet, so all five files have to be opened.
    EXPECT_EQ(lib.lastScanStats().read, 5u);

    auto one = byFile(lib, "one.mp3");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->title(), "Tone_Title");
    EXPECT_EQ(one->artist(), "Tone_Artist");
    EXPECT_EQ(one->albumTitle(), "Tone_Album");
    ASSERT_TRUE(one->assetURL());
    EXPECT_EQ(one->assetURL()->path(), (music() / "Band/Album/one.mp3").string());
    EXPECT_EQ(one->valueForProperty(MediaItemPropertyArtist).asString(), "Tone_Artist");
    EXPECT_NEAR(one->playbackDuration(), 3.0, 0.1);
    // Compares pointers: the lookup must return the very item that the list holds, not an equal
    // copy.
    EXPECT_EQ(lib.itemWithPersistentID(one->persistentID()), one);
    ASSERT_TRUE(byFile(lib, "two.FLAC"));
    EXPECT_TRUE(byFile(lib, "two.FLAC")->assetURL());

    // Songs that can't be played stay in the list but have no asset URL, both through the accessor
    // and through the property, where it is a null value.
    for (const char* name : {"bought.m4p", "broken.mp3"}) {
        SCOPED_TRACE(name);
        auto item = byFile(lib, name);
        ASSERT_TRUE(item);
        EXPECT_FALSE(item->assetURL());
        EXPECT_TRUE(item->valueForProperty(MediaItemPropertyAssetURL).isNull());
    }
    EXPECT_EQ(byFile(lib, "bought.m4p")->artist(), "Tone_Artist");  // protected, yet listed with its tags
    EXPECT_FALSE(byFile(lib, "broken.mp3")->artist());
    EXPECT_EQ(byFile(lib, "broken.mp3")->title(), "broken");  // listed under its file name
}

// A song deeper than the system's longest path cannot be opened: it is left out, but the log
// says so, and the songs after it are still found.
TEST_F(MusicLibraryTest, ASongUnderAPathLongerThanTheSystemAllowsIsLoggedNotSilentlyLost) {
    // Made a folder at a time (relative to the last one), as only that way it can be made at all.
    int folder = ::open((music() / "Band").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    // 200 characters is within the usual limit of 255 for one name, so it is the whole path that
    // becomes too long and not a single part.
    const std::string name(200, 'd');
    std::size_t length = (music() / "Band").native().size();
    // Each level adds 201 characters, the name and its slash. With a PATH_MAX of 4096 the loop
    // ends at 4296 or more, so a start of 60 characters takes 22 levels.
    while (length < PATH_MAX + 200) {
        ASSERT_EQ(::mkdirat(folder, name.c_str(), 0755), 0);
        // The inner folder is opened relative to the outer one, so the outer descriptor may be
        // closed only after this call.
        const int inner = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        ASSERT_GE(inner, 0);
        folder = inner;
        length += 1 + name.size();
    }
    const int song = ::openat(folder, "deep.mp3", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(song, 0);
    ::close(song);
    ::close(folder);

    // Must be in place before the library is made, because the scan that logs the skipped song
    // runs in the constructor.
    testsupport::LogCapture log;
    MusicLibrary lib(music(), index());
    EXPECT_EQ(lib.items().size(), 5u);
    EXPECT_TRUE(byFile(lib, "three.opus"));
    EXPECT_TRUE(log.contains("music library: skipped")) << (log.lines().empty() ? "" : log.lines().back());
    EXPECT_TRUE(log.contains("deep.mp3"));
}

TEST_F(MusicLibraryTest, SecondOpenReusesTheIndexAndRereadsOnlyChangedFiles) {
    std::uint64_t id;
    {
        // The index is on disk while this library is still alive, so it is written during
        // construction and not on destruction. The inner scope ends the first library before the
        // second one opens.
        MusicLibrary first(music(), index());
        ASSERT_TRUE(fs::exists(index()));
        id = byFile(first, "one.mp3")->persistentID();
    }
    MusicLibrary second(music(), index());
    EXPECT_EQ(second.lastScanStats().files, 5u);
    EXPECT_EQ(second.lastScanStats().reused, 5u);
    EXPECT_EQ(second.lastScanStats().read, 0u);
    ASSERT_TRUE(byFile(second, "one.mp3"));
    // The ID must survive reopening, so that an ID kept from one run still finds its song in the
    // next.
    EXPECT_EQ(byFile(second, "one.mp3")->persistentID(), id);
    EXPECT_EQ(byFile(second, "one.mp3")->albumTitle(), "Tone_Album");
    // Being unplayable is remembered in the index too, as no file was read this time.
    EXPECT_FALSE(byFile(second, "bought.m4p")->assetURL());

    // A replaced file is read again, a removed one disappears, a new one is added.
    fs::copy_file(fixture("tone.ogg"), music() / "three.opus", fs::copy_options::overwrite_existing);
    fs::remove(music() / "Band/two.FLAC");
    fs::copy_file(fixture("tone.wav"), music() / "four.wav");
    ASSERT_TRUE(second.reload().ok());
    EXPECT_EQ(second.lastScanStats().files, 5u);
    // Read are three.opus, whose content was replaced, and the new four.wav. The total stays at 5
    // because one song went and one came.
    EXPECT_EQ(second.lastScanStats().read, 2u);
    EXPECT_FALSE(byFile(second, "two.FLAC"));
    EXPECT_TRUE(byFile(second, "four.wav"));
}

TEST_F(MusicLibraryTest, DamagedIndexOrMissingFolderDoNotBreakTheLibrary) {
    fs::create_directories(index().parent_path());
    // A damaged index counts as no index: all the songs are read again.
    std::ofstream(index()) << "{ not json";
    MusicLibrary lib(music(), index());
    EXPECT_EQ(lib.items().size(), 5u);
    EXPECT_EQ(lib.lastScanStats().read, 5u);
    MusicLibrary again(music(), index());
    EXPECT_EQ(again.lastScanStats().reused, 5u);  // rewritten as a good index

    // It gets an index path of its own, so the five songs in the good index can't play a part.
    MusicLibrary none(dir.path() / "NoMusicHere", dir.path() / "other.json");
    EXPECT_TRUE(none.items().empty());
}

// A folder a case chooses as the default is forgotten after it.
class MusicFolderTest : public ::testing::Test {
protected:
    // An empty path clears the setting. Without this, a folder chosen in one test would override
    // the sources examined in the next.
    void TearDown() override { MusicLibrary::setDefaultMusicFolder({}); }
};

TEST_F(MusicFolderTest, UserDirsFileIsReadAsXdgUserDirsWritesIt) {
    struct Case {
        const char* text;
        const char* folder;  // nullptr: names no music folder
    };
    // The parser gets its text and the home folder as arguments, so these folders need not exist
    // and the environment plays no part.
    const fs::path home = "/home/ann";
    for (const Case& c : {
             // The accepted lines show that escaped quotes are resolved, a trailing slash is
             // dropped, spaces and a carriage return are tolerated, and the last assignment wins.
             // Refused are the home folder itself in its three spellings, a relative path, an
             // unclosed quote, and names that merely begin like HOME or XDG_MUSIC_DIR.
             Case{"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n", "/home/ann/Musik"},
             Case{"XDG_MUSIC_DIR=\"$HOME/My \\\"Best\\\" Songs/\"", "/home/ann/My \"Best\" Songs"},
             Case{"  XDG_MUSIC_DIR = \"/srv/music\"\r\n", "/srv/music"},
             Case{"XDG_MUSIC_DIR=$HOME/Unquoted\n", "/home/ann/Unquoted"},
             Case{"XDG_MUSIC_DIR=\"/first\"\nXDG_MUSIC_DIR=\"/second\"\n", "/second"},
             Case{"# XDG_MUSIC_DIR=\"$HOME/Commented\"\n", nullptr},
             Case{"XDG_VIDEOS_DIR=\"$HOME/Videos\"\n", nullptr},
             Case{"", nullptr},
             Case{"XDG_MUSIC_DIR=\"$HOME\"\n", nullptr},
             Case{"XDG_MUSIC_DIR=\"$HOME/\"\n", nullptr},
             Case{"XDG_MUSIC_DIR=\"/home/ann\"\n", nullptr},
             Case{"XDG_MUSIC_DIR=\"Music\"\n", nullptr},
             Case{"XDG_MUSIC_DIR=\"$HOMEWARD/x\"\n", nullptr},
             Case{"XDG_MUSIC_DIR=\"$HOME/unterminated\n", nullptr},
             Case{"XDG_MUSIC_DIRS=\"/not/this\"\n", nullptr},
         }) {
        auto folder = MusicLibrary::musicFolderFromUserDirs(c.text, home);
        if (c.folder) {
            ASSERT_TRUE(folder) << c.text;
            EXPECT_EQ(*folder, fs::path(c.folder)) << c.text;
        } else {
            // The message is built only when the check fails, that is when a folder is present, so
            // the dereference doesn't meet an empty value.
            EXPECT_FALSE(folder) << c.text << " gave " << folder->string();
        }
    }
}

TEST_F(MusicFolderTest, DefaultFolderTakesTheFirstSourceThatNamesOne) {
    media_test::TempDir dir;
    const fs::path home = dir.path() / "home";
    fs::create_directories(home / ".config");
    fs::create_directories(dir.path() / "config");
    std::ofstream(home / ".config/user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/FromDefaultConfig\"\n";
    testsupport::ScopedEnv homeEnv("HOME", home.string());
    // Both variables are cleared so that the settings of whoever runs the tests can't decide the
    // result.
    testsupport::ScopedEnv musicEnv("XDG_MUSIC_DIR", nullptr);
    testsupport::ScopedEnv configEnv("XDG_CONFIG_HOME", nullptr);
    MusicLibrary::setDefaultMusicFolder({});

    EXPECT_EQ(MusicLibrary::defaultMusicFolder(), home / "FromDefaultConfig");
    {
        testsupport::ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "config").string());
        // A config home that is set replaces ~/.config completely: the FromDefaultConfig entry
        // there is not used as a fallback, and the plain Music folder is the answer.
        EXPECT_EQ(MusicLibrary::defaultMusicFolder(), home / "Music");  // no file there
        std::ofstream(dir.path() / "config/user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME\"\n";
        // The file is rewritten between calls and each new answer follows it, so the result must
        // not be cached.
        EXPECT_EQ(MusicLibrary::defaultMusicFolder(), home / "Music");  // disabled
        std::ofstream(dir.path() / "config/user-dirs.dirs") << "XDG_MUSIC_DIR=\"/srv/tunes\"\n";
        EXPECT_EQ(MusicLibrary::defaultMusicFolder(), fs::path("/srv/tunes"));
        {
            testsupport::ScopedEnv music("XDG_MUSIC_DIR", "/from/env");
            EXPECT_EQ(MusicLibrary::defaultMusicFolder(), fs::path("/from/env"));
            // The order shown here, strongest first, is explicit setting, environment variable,
            // user-dirs file, then Music in the home folder.
            MusicLibrary::setDefaultMusicFolder("/from/option");
            EXPECT_EQ(MusicLibrary::defaultMusicFolder(), fs::path("/from/option"));
            // Cleared at once, as the setting would otherwise hide the environment case that
            // follows.
            MusicLibrary::setDefaultMusicFolder({});
        }
        {
            // The environment's value follows the same rules as the file's.
            testsupport::ScopedEnv music("XDG_MUSIC_DIR", home.string().c_str());
            // The variable names the home folder itself, which counts as naming none, so the
            // choice falls through to the file's /srv/tunes.
            EXPECT_EQ(MusicLibrary::defaultMusicFolder(), fs::path("/srv/tunes"));
        }
    }
    {
        // A relative config home is not a config home.
        testsupport::ScopedEnv config("XDG_CONFIG_HOME", "config");
        // The relative value is ignored, so the lookup goes back to ~/.config and finds the entry
        // written at the start.
        EXPECT_EQ(MusicLibrary::defaultMusicFolder(), home / "FromDefaultConfig");
    }
}

}  // namespace
