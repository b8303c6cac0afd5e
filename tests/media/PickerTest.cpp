/*
 * Drives the media picker through an on-screen window and checks its list, search, picking,
 * cancelling and texts. The fixture fills a music folder before each test; present() then points a
 * picker at that folder and an index path, hooks up a recording delegate and shows the picker
 * without animation. Rows come from the index when one exists, otherwise from the background scan,
 * so tests that look at scanned songs call finishScan() first. Taps go through the window at a
 * view's centre, and their effects are read back from the recorder's counters, which add up over
 * several pickers within one test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/MediaPickerController.h"
#include "platform/ui/Button.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/support/AssetSupport.h"
#include "tests/support/MainLoop.h"
#include "tests/support/Platform.h"

using namespace media;
using media_test::fixture;
namespace fs = std::filesystem;

namespace {

// Stands in for the screen that opened the picker. It does not dismiss the picker on a pick or
// cancel, so a test decides when the picker goes away.
class PickRecorder : public MediaPickerControllerDelegate {
public:
    void didPickMediaItems(const foundation::ObjectPtr& picker, const MediaItemCollection& collection) override {
        sender = picker;
        // Appends rather than replaces: after two picks the vector holds both collections, and
        // back() is the latest song, while picks counts the calls.
        for (const auto& item : collection.items()) picked.push_back(item);
        ++picks;
    }
    void mediaPickerDidCancel(const foundation::ObjectPtr& picker) override {
        sender = picker;
        ++cancels;
    }
    void mediaPickerWantsFile(const foundation::ObjectPtr& picker) override {
        sender = picker;
        ++fileRequests;
    }
    int fileRequests = 0;
    std::vector<std::shared_ptr<MediaItem>> picked;
    // Overwritten by each of the three callbacks, so it names the picker that reported last.
    foundation::ObjectPtr sender;
    int picks = 0;
    int cancels = 0;
};

// Depth-first search that tests the root before its subviews and returns the first match, or null
// when nothing matches. The root is dereferenced at once, so it must not be null.
ui::ViewPtr findView(const ui::ViewPtr& root, const std::function<bool(const ui::View&)>& match) {
    if (match(*root)) return root;
    for (const auto& sub : root->subviews())
        if (auto found = findView(sub, match)) return found;
    return nullptr;
}

// A music folder with a tagged song, a copy-protected one and untagged files listed by their names
// (upper and lower case, an accent); the picker is presented over a plain screen in a key window.
class PickerTest : public testsupport::PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        // Creating the subfolder creates the music folder above it too; the copies below need
        // both.
        fs::create_directories(music() / "Album");
        fs::copy_file(fixture("tone.mp3"), music() / "Album/tagged.mp3");
        fs::copy_file(fixture("protected.m4p"), music() / "bought.m4p");
        // Untagged: listed under their file names.
        std::vector<float> second(8000);
        // One channel of 8000 zero samples at 8000 Hz makes each file one second of silence. One
        // of them lies in the subfolder, so the scan has to descend to list it.
        for (const fs::path name : {"apple pie.wav", "Zebra Crossing.wav", "Album/Caf\xC3\xA9 del Mar.wav"})
            media_test::writeFloatWav((music() / name).string(), 1, 8000, second);
        // tagged.mp3 and bought.m4p carry the same tags; the copy-protected one is told apart by
        // its detail line.
        window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
        window->makeKeyAndVisible();
        root = std::make_shared<ui::ViewController>();
        // The root view has to be in the window before present() shows a picker over it, because
        // taps are delivered through the window.
        window->addSubview(root->view());
    }
    void TearDown() override {
        // The first responder is reached through a static function, so it outlives the fixture;
        // giving it up here keeps the focus from reaching into the next test.
        if (auto f = ui::TextField::firstResponder()) f->resignFirstResponder();
        window.reset();
        PlatformTest::TearDown();
    }
    fs::path music() const { return dir() / "Music"; }
    // Kept beside the music folder, not inside it: removing the folder leaves the index in place,
    // and a test that wants neither must remove both.
    fs::path index() const { return dir() / "index.json"; }

    std::shared_ptr<MediaPickerController> present() {
        auto picker = std::make_shared<MediaPickerController>(MediaTypeAnyAudio);
        // Location and delegate are set before presenting, because showing the picker loads its
        // view and that starts the loading.
        picker->setLibraryLocation(music(), index());
        picker->setDelegate(&recorder);
        root->presentViewController(picker, false);
        return picker;
    }
    // Tests read the list straight after this without turning the main loop themselves. A timeout
    // is recorded as a failure but leaves only this helper; the calling test goes on to its own
    // checks.
    void finishScan() { ASSERT_TRUE(foundation::BackgroundWork::shared().waitUntilIdle(30)); }

    // Keeps the picker's own order, so comparing the result checks sorting and filtering together.
    std::vector<std::string> titles(const MediaPickerController& picker) {
        std::vector<std::string> out;
        for (const auto& item : picker.filteredItems()) out.push_back(item->fields().title);
        return out;
    }
    // Searches only the cells on screen, after a layout pass has created them; a row scrolled out
    // of view gives null. An empty detail accepts any detail line, otherwise both texts must
    // match.
    std::shared_ptr<ui::TableViewCell> cellTitled(MediaPickerController& picker, const std::string& title,
                                                  const std::string& detail = {}) {
        picker.tableView()->layoutIfNeeded();
        for (const auto& cell : picker.tableView()->visibleCells())
            if (cell->textLabel()->text() == title && (detail.empty() || cell->detailTextLabel()->text() == detail))
                return cell;
        return nullptr;
    }
    void tapView(const ui::View& v) {
        // The centre is taken in the view's own coordinates; converting it to a null view gives
        // the window coordinates that tap() works in.
        ui::Rect b = v.bounds();
        window->tap(v.convertPointToView(ui::Point{b.midX(), b.midY()}, nullptr));
    }

    // Declared first, so it is built before the window, root and recorder and destroyed after
    // them.
    testsupport::ManualMainLoop loop;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> root;
    PickRecorder recorder;
};

TEST_F(PickerTest, FirstOpenScansInTheBackgroundThenListsEverySong) {
    auto picker = present();
    // No index has been written yet, so the picker has nothing to show until the scan delivers.
    EXPECT_FALSE(picker->isLibraryLoaded());
    EXPECT_EQ(picker->emptyStateText(), "Loading songs\xE2\x80\xA6");
    finishScan();
    ASSERT_TRUE(picker->isLibraryLoaded());
    EXPECT_EQ(picker->emptyStateText(), "");
    // Sorted by title without regard to case.
    EXPECT_EQ(titles(*picker), (std::vector<std::string>{"apple pie", "Caf\xC3\xA9 del Mar", "Tone_Title",
                                                         "Tone_Title", "Zebra Crossing"}));

    // Two rows share this title; the detail line, artist and album joined by a middle dot, selects
    // the playable one.
    auto tagged = cellTitled(*picker, "Tone_Title", "Tone_Artist \xC2\xB7 Tone_Album");
    ASSERT_TRUE(tagged);
    // The song's length sits in the accessory view as minutes and seconds; the cast gives null if
    // that view is not a label.
    auto length = std::dynamic_pointer_cast<ui::Label>(tagged->accessoryView());
    ASSERT_TRUE(length);
    EXPECT_EQ(length->text(), "0:03");
    auto untagged = cellTitled(*picker, "apple pie");
    ASSERT_TRUE(untagged);
    EXPECT_EQ(untagged->detailTextLabel()->text(), "Unknown artist");

    auto bought = cellTitled(*picker, "Tone_Title", "Not available");
    ASSERT_TRUE(bought) << "the copy-protected song is listed, marked unavailable";
    EXPECT_NE(bought->textLabel()->textColor(), tagged->textLabel()->textColor());

    // The scan left an index: the next picker shows the rows at once, before any scan.
    auto again = std::make_shared<MediaPickerController>();
    again->setLibraryLocation(music(), index());
    // Asking for the view is enough to load the library; this picker is neither presented nor
    // given a delegate.
    again->view();
    EXPECT_TRUE(again->isLibraryLoaded());
    // The two tagged files plus the three untagged ones.
    EXPECT_EQ(again->filteredItems().size(), 5u);
}

TEST_F(PickerTest, SearchFiltersAsYouTypeOnTitleArtistAndAlbum) {
    auto picker = present();
    finishScan();
    struct Case {
        const char* query;
        std::vector<std::string> titles;
    };
    // Expected titles are in list order. The last query holds blanks only, which leaves no word to
    // match, so all five songs stay.
    const Case cases[] = {
        {"ZEBRA", {"Zebra Crossing"}},
        {"cafe", {"Caf\xC3\xA9 del Mar"}},              // accents and case ignored
        {"CAF\xC3\x89", {"Caf\xC3\xA9 del Mar"}},       // an accented capital in the query
        {"tone_artist", {"Tone_Title", "Tone_Title"}},  // artist
        {"tone_album", {"Tone_Title", "Tone_Title"}},   // album
        {"pie apple", {"apple pie"}},                   // every word, in any order
        {"apple zebra", {}},                            // words never match across songs
        {"  ", {"apple pie", "Caf\xC3\xA9 del Mar", "Tone_Title", "Tone_Title", "Zebra Crossing"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        picker->setSearchText(c.query);
        EXPECT_EQ(titles(*picker), c.titles);
        // The table must follow the filter at once; comparing its row count catches a list that
        // was filtered without the table being reloaded.
        EXPECT_EQ(picker->tableView()->numberOfRowsInSection(0), int(c.titles.size()));
    }
    picker->setSearchText("nothing like this");
    // The query appears between curly quotes, written here as their UTF-8 bytes.
    EXPECT_EQ(picker->emptyStateText(), "No songs match \xE2\x80\x9Cnothing like this\xE2\x80\x9D");

    // Typing into the field filters at every character; Backspace widens again.
    picker->setSearchText("");
    auto field = picker->searchField();
    ASSERT_TRUE(field->isFirstResponder()) << "the search field has the keyboard when the picker shows";
    field->insertText("z");
    EXPECT_EQ(titles(*picker), (std::vector<std::string>{"Zebra Crossing"}));
    // The field now reads "zx", which no title, artist or album contains; Backspace brings it back
    // to "z" and the one song returns.
    field->insertText("x");
    EXPECT_TRUE(titles(*picker).empty());
    field->handleKey(ui::EditingKey::Backspace);
    EXPECT_EQ(titles(*picker), (std::vector<std::string>{"Zebra Crossing"}));
}

TEST_F(PickerTest, TappingARowPicksItOnceAndCancelReportsCancel) {
    auto picker = present();
    finishScan();
    auto cell = cellTitled(*picker, "Zebra Crossing");
    ASSERT_TRUE(cell);
    tapView(*cell);
    ASSERT_EQ(recorder.picks, 1);
    EXPECT_EQ(recorder.sender, picker);
    ASSERT_EQ(recorder.picked.size(), 1u);
    EXPECT_EQ(recorder.picked[0]->path(), (music() / "Zebra Crossing.wav").string());
    EXPECT_TRUE(recorder.picked[0]->assetURL());
    // The first picker is still on screen, since the recorder did not dismiss it, so this tap does
    // reach a row; the picker itself has to ignore it.
    tapView(*cellTitled(*picker, "apple pie"));
    EXPECT_EQ(recorder.picks, 1) << "a second tap while the picker goes away is not a second pick";
    picker->dismissViewControllerAnimated(false);

    // Unavailable songs are still handed over (the caller refuses them); Cancel is the bar's.
    auto second = present();
    finishScan();
    auto bought = cellTitled(*second, "Tone_Title", "Not available");
    ASSERT_TRUE(bought);
    tapView(*bought);
    // The recorder is shared by all pickers of this test, so the count goes on from the first
    // pick.
    ASSERT_EQ(recorder.picks, 2);
    // A missing asset URL is how the receiver of the pick can tell that the song cannot be played.
    EXPECT_FALSE(recorder.picked.back()->assetURL());
    second->dismissViewControllerAnimated(false);

    // Cancel is tapped without waiting for the scan: it has to work while the library may still be
    // loading.
    auto third = present();
    auto cancel = findView(third->view(), [](const ui::View& v) {
        // The cast gives null for views that are not buttons, so the title is read only after that
        // check.
        auto b = dynamic_cast<const ui::Button*>(&v);
        return b && b->currentTitle() == "Cancel";
    });
    ASSERT_TRUE(cancel);
    tapView(*cancel);
    EXPECT_EQ(recorder.cancels, 1);
    EXPECT_EQ(recorder.sender, third);
    EXPECT_EQ(recorder.picks, 2);
}

TEST_F(PickerTest, ADroppedFileIsPickedAsIfTapped) {
    // Outside the music folder, so the picked item cannot come from the scanned library.
    fs::path outside = dir() / "Downloads/new song.mp3";
    fs::create_directories(outside.parent_path());
    fs::copy_file(fixture("tone.mp3"), outside);

    auto& app = ui::Application::sharedApplication();
    app.openDroppedFile(outside.string());  // no picker on screen: nobody takes it
    EXPECT_EQ(recorder.picks, 0);

    auto picker = present();
    app.openDroppedFile((dir() / "Downloads").string());  // a folder is no song
    EXPECT_EQ(recorder.picks, 0);
    // No scan has been waited for: a drop is answered whether or not the list is ready.
    app.openDroppedFile(outside.string());
    ASSERT_EQ(recorder.picks, 1);
    EXPECT_EQ(recorder.picked[0]->path(), outside.string());
    // The artist comes from the dropped file's own tags, so an item made from a path carries the
    // same data as a listed one.
    EXPECT_EQ(recorder.picked[0]->artist(), "Tone_Artist");
    EXPECT_TRUE(recorder.picked[0]->assetURL());
    picker->dismissViewControllerAnimated(false);
    // The picker object is still held here and its delegate is still set; it is the dismissal that
    // must end the listening.
    app.openDroppedFile(outside.string());
    EXPECT_EQ(recorder.picks, 1) << "a dismissed picker no longer listens";
}

TEST_F(PickerTest, AnEmptyLibrarySaysWhereSongsComeFrom) {
    // Removes the folder itself, not just its contents: a missing folder has to end as a loaded,
    // empty library rather than stay in the loading state.
    fs::remove_all(music());
    auto picker = present();
    finishScan();
    EXPECT_TRUE(picker->isLibraryLoaded());
    EXPECT_TRUE(picker->filteredItems().empty());
    EXPECT_NE(picker->emptyStateText().find(music().string()), std::string::npos);
}

// The picker's texts come from the string tables; a search text is shown as typed, even one that
// looks like a template.
TEST_F(PickerTest, TextsFollowThePreferredLanguage) {
    // The language must be set before the bundle reloads its string tables, and both must happen
    // before a picker asks for its texts.
    foundation::UserDefaults::standardUserDefaults().setObject(foundation::Array{"de"}, "AppleLanguages");
    foundation::Bundle::mainBundle().reload();
    fs::remove(music() / "apple pie.wav");
    auto picker = present();
    EXPECT_EQ(picker->emptyStateText(), "Titel werden geladen \xE2\x80\xA6");
    finishScan();
    EXPECT_EQ(picker->searchField()->placeholder(), "Suchen");
    auto cancel = findView(picker->view(), [](const ui::View& v) {
        auto* b = dynamic_cast<const ui::Button*>(&v);
        return b && b->titleForState(ui::ControlState::Normal) == "Abbrechen";
    });
    EXPECT_TRUE(cancel);
    EXPECT_TRUE(cellTitled(*picker, "Tone_Title", "Nicht verf\xC3\xBCgbar"));
    EXPECT_TRUE(cellTitled(*picker, "Zebra Crossing", "Unbekannter K\xC3\xBCnstler"));

    // "%@" is a format placeholder for an object. If the finished message were run through
    // formatting again, the typed characters would be replaced instead of shown.
    picker->searchField()->insertText("%@ x");
    EXPECT_EQ(picker->emptyStateText(), "Keine Titel passen zu \xE2\x80\x9E%@ x\xE2\x80\x9C");

    picker->dismissViewControllerAnimated(false);
    fs::remove_all(music());
    // With the old index left behind, the next picker would show its rows at once instead of
    // starting empty.
    fs::remove(index());
    auto empty = present();
    finishScan();
    EXPECT_EQ(empty->emptyStateText(), "Keine Titel\n\nTitel in " + music().string() +
                                           " erscheinen hier. Du kannst auch eine Musikdatei auf dieses Fenster ziehen.");
}

// A large library whose index is already written: rows show at once, only a screenful of cells is
// made, and the scan that checks the files behind the index keeps the rows when nothing changed.
TEST_F(PickerTest, ALargeIndexedLibraryOpensWithoutTouchingTheFiles) {
    fs::remove_all(music());
    fs::create_directories(music());
    const int count = 2000;
    nlohmann::json items = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "song%05d.mp3", i);
        fs::path p = music() / name;
        std::ofstream(p) << "x";  // never opened: the index answers for it
        // The temporary stream above is closed at the end of its statement, so the byte is on disk
        // before the time is read. Size 1 and the file's own raw clock ticks make the entry agree
        // with the file, which is what lets the later scan treat it as unchanged.
        items.push_back({{"path", p.string()},
                         {"size", 1},
                         {"mtime", std::int64_t(fs::last_write_time(p).time_since_epoch().count())},
                         {"title", "Song " + std::to_string(i)},
                         {"artist", i % 2 ? "Odd Band" : "Even Band"},
                         {"album", "Numbers"},
                         {"playable", true},
                         {"duration", 200.0 + i}});
    }
    // The temporary stream is flushed and closed when this statement ends, before the picker reads
    // the index.
    std::ofstream(index()) << nlohmann::json{{"version", 1}, {"folder", music().string()}, {"items", items}}.dump();

    auto picker = present();
    ASSERT_TRUE(picker->isLibraryLoaded()) << "rows come from the index before any scan";
    EXPECT_EQ(picker->filteredItems().size(), std::size_t(count));
    window->layoutIfNeeded();
    picker->tableView()->layoutIfNeeded();
    EXPECT_EQ(picker->tableView()->numberOfRowsInSection(0), count);
    // 2000 rows but fewer than 20 cells: the table asks only for rows that fit on the screen.
    EXPECT_LT(picker->tableView()->cellsRequested(), 20);
    // Keeps the item itself, not its title, so the comparison at the end can tell a kept row from
    // an equal one built anew.
    auto first = picker->filteredItems().front();

    // The words match in different fields of one song: "1999" in the title and "odd" in the
    // artist, since 1999 % 2 is 1 and gives "Odd Band".
    picker->setSearchText("odd 1999");
    ASSERT_EQ(picker->filteredItems().size(), 1u);
    EXPECT_EQ(picker->filteredItems()[0]->fields().title, "Song 1999");
    // Cleared before the scan ends, so the final count covers the full list again.
    picker->setSearchText("");

    finishScan();
    EXPECT_EQ(picker->filteredItems().size(), std::size_t(count));
    EXPECT_EQ(picker->filteredItems().front(), first) << "an unchanged library keeps its rows";
}

}  // namespace

namespace {

// "Open a file…" stands above the list whatever the search leaves, and Ctrl+O does the same.
TEST_F(PickerTest, OpenAFileRowAndCtrlOAskTheDelegateForAChooser) {
    auto picker = present();
    finishScan();
    // Empties the list, to show that the row does not depend on any song being left.
    picker->setSearchText("no such song");
    auto row = std::dynamic_pointer_cast<ui::Button>(
        findView(picker->view(), [](const ui::View& v) { return v.outletName() == "openFileRow"; }));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->currentTitle(), "Open a file\xE2\x80\xA6");
    tapView(*row);
    EXPECT_EQ(recorder.fileRequests, 1);
    EXPECT_EQ(recorder.sender, picker);
    // The shortcut must report itself handled and reach the same delegate call as the tap, raising
    // the count from 1 to 2.
    ASSERT_TRUE(ui::sendKeyCommand(*ui::KeyCommand::named("ctrl+o")));
    EXPECT_EQ(recorder.fileRequests, 2);
    // Neither picks nor cancels: the picker stays until a file is chosen.
    EXPECT_EQ(recorder.picks + recorder.cancels, 0);
}

}  // namespace
