#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/media/FileBrowserController.h"
#include "platform/media/MusicLibrary.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "tests/support/Env.h"
#include "tests/support/MainLoop.h"
#include "tests/support/Platform.h"

using namespace media;
namespace fs = std::filesystem;

namespace {

class Chooser : public FileBrowserDelegate {
public:
    void fileBrowserDidChooseFile(FileBrowserController&, const fs::path& file) override { chosen.push_back(file); }
    void fileBrowserDidCancel(FileBrowserController&) override { ++cancels; }
    std::vector<fs::path> chosen;
    int cancels = 0;
};

// A home folder with a music folder in it: audio files in several cases, a file that is not audio,
// hidden entries, sub-folders and a link to a folder.
class FileBrowserTest : public testsupport::PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        for (const char* folder : {"Music/Albums", "Music/b-sides", "Music/.cache", "Downloads"})
            fs::create_directories(dir() / folder);
        for (const char* file : {"Music/zebra.mp3", "Music/Apple.FLAC", "Music/notes.txt", "Music/.hidden.mp3",
                                 "Music/Albums/track.ogg", "Downloads/ring.m4a"})
            std::ofstream(dir() / file) << "x";
        fs::create_directory_symlink(dir() / "Downloads", dir() / "Music/downloads-link");
        MusicLibrary::setDefaultMusicFolder(dir() / "Music");
    }
    void TearDown() override {
        MusicLibrary::setDefaultMusicFolder(fs::path());
        PlatformTest::TearDown();
    }
    static std::size_t indexOf(const FileBrowserController& b, const std::string& name) {
        for (std::size_t i = 0; i < b.entries().size(); ++i)
            if (b.entries()[i].name == name) return i;
        ADD_FAILURE() << "no entry " << name;
        return b.entries().size();
    }
    static std::shared_ptr<ui::Label> folderLabel(const ui::ViewPtr& v) {
        if (v->outletName() == "folderLbl") return std::dynamic_pointer_cast<ui::Label>(v);
        for (const auto& sub : v->subviews())
            if (auto found = folderLabel(sub)) return found;
        return nullptr;
    }
    static std::vector<std::string> names(const FileBrowserController& b) {
        std::vector<std::string> out;
        for (const auto& e : b.entries()) out.push_back(e.isFolder ? e.name + "/" : e.name);
        return out;
    }

    testsupport::ScopedEnv m_home{"HOME", dir().string()};
    testsupport::ManualMainLoop m_loop;
};

TEST_F(FileBrowserTest, ListsFoldersThenAudioFilesAndWalksTheShortcuts) {
    auto browser = std::make_shared<FileBrowserController>();
    Chooser chooser;
    browser->setDelegate(&chooser);
    browser->view();
    // It opens in the music folder: folders first, then the audio files, by name whatever the case;
    // hidden entries and other files are left out; a link to a folder is a folder.
    EXPECT_EQ(browser->folder(), dir() / "Music");
    EXPECT_EQ(names(*browser), (std::vector<std::string>{"Albums/", "b-sides/", "downloads-link/", "Apple.FLAC", "zebra.mp3"}));
    EXPECT_EQ(browser->emptyText(), "");
    auto label = folderLabel(browser->view());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "~/Music");

    browser->chooseEntry(indexOf(*browser, "Albums"));
    EXPECT_EQ(browser->folder(), dir() / "Music/Albums");
    EXPECT_EQ(names(*browser), std::vector<std::string>{"track.ogg"});
    browser->goUp();
    EXPECT_EQ(browser->folder(), dir() / "Music");
    browser->goHome();
    EXPECT_EQ(browser->folder(), dir());
    EXPECT_EQ(label->text(), "~");
    browser->chooseEntry(indexOf(*browser, "Downloads"));
    EXPECT_EQ(browser->folder(), dir() / "Downloads");
    browser->goToMusic();
    EXPECT_EQ(browser->folder(), dir() / "Music");

    // An empty folder says so; a file is chosen and told to the delegate once.
    browser->chooseEntry(indexOf(*browser, "b-sides"));
    EXPECT_TRUE(browser->entries().empty());
    EXPECT_EQ(browser->emptyText(), "No folders or audio files here.");
    browser->goUp();
    browser->chooseEntry(indexOf(*browser, "zebra.mp3"));
    browser->chooseEntry(indexOf(*browser, "Apple.FLAC"));
    EXPECT_EQ(chooser.chosen, std::vector<fs::path>{dir() / "Music/zebra.mp3"});
    EXPECT_EQ(chooser.cancels, 0);
}

// A folder that went away (or that the user may not read) shows why instead of rows.
TEST_F(FileBrowserTest, AFolderThatCannotBeReadSaysWhy) {
    auto browser = std::make_shared<FileBrowserController>();
    browser->view();
    fs::remove_all(dir() / "Music/Albums");
    browser->showFolder(dir() / "Music/Albums");
    EXPECT_TRUE(browser->entries().empty());
    EXPECT_EQ(browser->emptyText(), "This folder cannot be read (No such file or directory).");
    // Up still leads out of it.
    browser->goUp();
    EXPECT_EQ(browser->folder(), dir() / "Music");
    EXPECT_FALSE(browser->entries().empty());
}

TEST_F(FileBrowserTest, WithoutAMusicFolderItStartsAtHomeAndCancelIsTold) {
    MusicLibrary::setDefaultMusicFolder(dir() / "no-such-folder");
    auto browser = std::make_shared<FileBrowserController>();
    Chooser chooser;
    browser->setDelegate(&chooser);
    EXPECT_EQ(browser->folder(), dir());
    browser->cancel();
    browser->cancel();
    EXPECT_EQ(chooser.cancels, 1);
}

// Folders are shown (in the browser and the saved-tone alert) with "~" for the home folder.
TEST(FolderNameTest, HomeIsShortenedOnlyAtAFolderBoundary) {
    testsupport::ScopedEnv home("HOME", "/home/ann/");
    struct Case {
        const char* folder;
        const char* shown;
    } cases[] = {{"/home/ann/.local/share/tonesmith/Documents", "~/.local/share/tonesmith/Documents"},
                 {"/home/ann", "~"},
                 {"/home/anna/Documents", "/home/anna/Documents"},
                 {"/srv/tones", "/srv/tones"}};
    for (const auto& c : cases) EXPECT_EQ(FileBrowserController::displayName(c.folder), c.shown) << c.folder;
}

}  // namespace
