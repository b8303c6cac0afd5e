#include <fcntl.h>

#include <fstream>
#include <set>
#include <thread>

#include "SoundTestSupport.h"
#include "chrome/RootController.h"
#include "platform/ui/Screen.h"

using namespace soundtest;

namespace {

// One byte is enough, since a name is taken as soon as the file exists. The stream creates no
// folders, so Documents must already be there.
void touch(const std::string& name) { std::ofstream(foundation::Container::documents() / name) << "x"; }

}  // namespace

TEST_F(SoundTest, TimeLabelsFollowTheTable) {
    struct Case {
        double ms;
        float scale;
        int type;
        std::optional<std::string> label;
    };
    // Digits are cut, not rounded: 75256 ms gives 15.2 or, at scale 2, 15.25. Past a day the three
    // fields move up a unit: 100000000 ms is 1 day, 3 hours and 46 minutes, and 700000000 ms is 1
    // week, 1 day and 2 hours.
    const Case cases[] = {
        {75250, 1.0f, 1, "1:15.2"},
        {75250, 1.0f, 2, "15.2"},
        {75250, 1.0f, 3, std::nullopt},
        {-500, 1.0f, 1, "0:00.0"},
        {999.9, 1.0f, 1, "0:00.9"},
        {3599999, 1.0f, 1, "59:59.9"},
        {3599999, 1.0f, 2, "59.9"},
        {75256, 2.0f, 1, "1:15.25"},  // fine displays show hundredths
        {75256, 2.0f, 2, "15.25"},
        {75256, 1.5f, 1, "1:15.2"},
        {3725000, 1.0f, 1, "01:02:05"},
        {3725000, 1.0f, 3, "01:02:05"},  // the type no longer matters past an hour
        {100000000, 1.0f, 1, "01:03:46"},  // days, hours, minutes
        {700000000, 1.0f, 2, "01:01:02"},  // weeks, days, hours
    };
    for (const auto& c : cases) {
        // The optionals are compared whole, so a missing label does not pass for an empty one.
        EXPECT_EQ(manager->labelStringFrommSec(c.ms, c.scale, c.type), c.label) << c.ms << " type " << c.type;
    }
}

TEST_F(SoundTest, PixelOffsetsBecomeMillisecondsAndLabels) {
    // At zoom 1 the full strip width stands for 60 seconds, so 291 px gives about 206.19 ms for
    // each pixel.
    manager->recalculationParameters(291, 1);
    EXPECT_FLOAT_EQ(manager->msInPx(), 60000.0f / 291);
    // An offset left of the strip is held at the start instead of giving a negative time.
    EXPECT_EQ(manager->mSecFromPxOffset(-3), 0);
    // Ten pixels are 2061.856 ms, and the result comes back rounded to two decimals. The label
    // below then cuts it to 2.0 seconds.
    EXPECT_DOUBLE_EQ(manager->mSecFromPxOffset(10), 2061.86);
    EXPECT_EQ(manager->labelStringFrommPxOffset(10, 1), "0:02.0");
    EXPECT_EQ(manager->labelStringBetweenButtonmPx(291, 1), "0.0");  // sixty seconds: minutes are not shown
    manager->recalculationParameters(291, 5);
    // Zoom 5 spreads a fifth of the time over the same width: 60000 / 5 is 12000 ms.
    EXPECT_DOUBLE_EQ(manager->mSecFromPxOffset(291), 12000);
}

TEST_F(SoundTest, StripGeometryFollowsTheDevice) {
    struct Case {
        const char* device;
        int zoomOne, zoomMax, left, right;
    };
    // The zoom figures are whole milliseconds for each pixel, with the fraction dropped. The phone
    // row matches the 291 px strip used above: 60000 / 291 is 206.18, giving 206, and a fifth of
    // that is 41.2, giving 41.
    for (const Case& c : {Case{"ipad", 86, 17, 36, 36}, Case{"iphone-4in", 206, 41, 15, 14}}) {
        // The order matters: the profile is set first, the root controller then reads it on
        // creation, and the manager's static figures are read after defaultInit has run with both
        // in place.
        ui::setDeviceProfile(*ui::deviceProfileNamed(c.device));
        // The family is the one the root controller fixed at its creation.
        auto root = std::make_shared<RootController>();
        root->becomeShared();
        manager->defaultInit();
        EXPECT_EQ(KTSoundManager::getMAX_COUNT_MSINPX_ZOOM_ONE(), c.zoomOne) << c.device;
        EXPECT_EQ(KTSoundManager::getMAX_COUNT_MSINPX_ZOOM_MAX(), c.zoomMax) << c.device;
        EXPECT_EQ(KTSoundManager::getINDENT_WAVE_IMG_LEFT(), c.left) << c.device;
        EXPECT_EQ(KTSoundManager::getINDENT_WAVE_IMG_RIGHT(), c.right) << c.device;
    }
}

TEST_F(SoundTest, SharedManagerIsCreatedOnceAcrossThreads) {
    std::set<KTSoundManager*> seen;
    std::mutex m;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            // The call is made outside the lock so that the threads can really race for the first
            // creation; the mutex protects just the set.
            auto p = KTSoundManager::manager().get();
            std::lock_guard<std::mutex> g(m);
            seen.insert(p);
        });
    }
    // The threads use the set and the mutex by reference, so all must have finished before the set
    // is read and both go out of scope.
    for (auto& t : threads) t.join();
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(SoundTest, PickingASongLoadsItAndRefusesProtectedOnes) {
    auto song = songItem(fixture("Song-Band.mp3"), "Song", "Band");
    ASSERT_TRUE(manager->selectedItemsChanged(song));
    EXPECT_EQ(manager->activeMediaElement(), song);
    // Length is in milliseconds. MP3 audio comes in whole frames with some padding, so it is
    // merely close to 8000.
    EXPECT_NEAR(manager->lengthActiveElemet(), 8000, 60);
    EXPECT_EQ(manager->title(), "Song");
    EXPECT_EQ(manager->artist(), "Band");
    EXPECT_TRUE(manager->haveMediaObject());

    // The file is the same readable one; the flag alone makes the item protected. A refusal also
    // drops the song chosen before, so the old one cannot be exported by accident.
    EXPECT_FALSE(manager->selectedItemsChanged(songItem(fixture("Song-Band.mp3"), "Locked", "Band", false)));
    EXPECT_EQ(manager->activeMediaElement(), nullptr);
    EXPECT_FALSE(manager->haveMediaObject());
    EXPECT_FALSE(manager->selectedItemsChanged(nullptr));
}

// What the waveform's decode found is the song's length where the header claimed more, and a tone
// saved to that end is as long as asked.
TEST_F(SoundTest, TheSongEndsWhereItsAudioEnds) {
    const fs::path song = fs::path(home()) / "padded.mp3";
    fs::create_directories(home());
    ASSERT_EQ(runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=4", "-ac", "2", "-c:a", "libmp3lame",
                       song.string()})
                  .status,
              0);
    ASSERT_TRUE(manager->selectedItemsChanged(songItem(song, "Padded", "Band")));
    EXPECT_NEAR(manager->lengthActiveElemet(), 4049, 1);
    manager->songAudioEndsAt(4100);  // longer: the export finds that out
    EXPECT_NEAR(manager->lengthActiveElemet(), 4049, 1);
    manager->songAudioEndsAt(4000);
    EXPECT_EQ(manager->lengthActiveElemet(), 4000);
    manager->startTrimmAndSaveFrom(3000, manager->lengthActiveElemet(), false);
    ASSERT_TRUE(waitForTrimResult());
    ASSERT_EQ(delegate->trimOK, 1);
    EXPECT_NEAR(probedDuration(foundation::Container::documents() / "Padded-Band.m4r"), 1.0, 0.001);
}

TEST_F(SoundTest, DefaultInitResetsFlagsButKeepsLengthAndScale) {
    ASSERT_TRUE(manager->selectedItemsChanged(songItem(fixture("Song-Band.mp3"), "Song", "Band")));
    manager->setFade(true);
    manager->setMusicPlayed(true);
    // 60000 ms over 100 px at zoom 2 is 300 ms for each pixel, the figure that must survive the
    // reset.
    manager->recalculationParameters(100, 2);
    manager->defaultInit();
    EXPECT_FALSE(manager->fade());
    EXPECT_FALSE(manager->musicPlayed());
    EXPECT_FALSE(manager->haveRecord());
    EXPECT_EQ(manager->activeMediaElement(), nullptr);
    EXPECT_FLOAT_EQ(manager->msInPx(), 300);
    // The length still belongs to the song that was dropped, so a length above zero does not prove
    // that a song is selected.
    EXPECT_NEAR(manager->lengthActiveElemet(), 8000, 60);
}

TEST_F(SoundTest, FileNamesTakeTheFirstFreeCandidate) {
    ASSERT_TRUE(manager->selectedItemsChanged(songItem(fixture("Song-Band.mp3"), "Song", "Band")));
    // The same trimmer is used through all the selections below; its names follow whatever song
    // the manager holds at the time of the call.
    auto& trimmer = *manager->trimmer();
    const auto docs = foundation::Container::documents();
    EXPECT_EQ(trimmer.generateFilePathFromAsset(nullptr), (docs / "Song-Band.m4r").string());
    // Asking for a name creates nothing, so the file has to be made by hand; without it the next
    // call would return the same name again.
    touch("Song-Band.m4r");
    EXPECT_EQ(trimmer.generateFilePathFromAsset(nullptr), (docs / "Song-Band-1.m4r").string());
    touch("Song-Band-1.m4r");
    EXPECT_EQ(trimmer.generateFilePathFromAsset(nullptr), (docs / "Song-Band-2.m4r").string());

    // No artist leaves its part out; no title at all takes the song file's name.
    ASSERT_TRUE(manager->selectedItemsChanged(songItem(fixture("Song-only.ogg"), "Song", "")));
    EXPECT_EQ(trimmer.generateFilePathFromAsset(nullptr), (docs / "Song.m4r").string());
    ASSERT_TRUE(manager->selectedItemsChanged(songItem(fixture("Song-only.ogg"), "", "")));
    EXPECT_EQ(trimmer.generateFilePathFromAsset(nullptr), (docs / "Song-only.m4r").string());
    ASSERT_TRUE(manager->selectedItemsChanged(songItem(fixture("Song-only.ogg"), "", "Band")));
    EXPECT_EQ(trimmer.generateFilePathFromAsset(nullptr), (docs / "Song-only-Band.m4r").string());

    // Names are free per extension, and a text tone is told apart by its name.
    ASSERT_TRUE(manager->selectedItemsChanged(songItem(fixture("Song-Band.mp3"), "Song", "Band")));
    EXPECT_EQ(trimmer.generateFilePath(KTToneFormat::Ogg, false), (docs / "Song-Band.ogg").string());
    touch("Song-Band.ogg");
    EXPECT_EQ(trimmer.generateFilePath(KTToneFormat::Ogg, false), (docs / "Song-Band-1.ogg").string());
    EXPECT_EQ(trimmer.generateFilePath(KTToneFormat::MP3, false), (docs / "Song-Band.mp3").string());
    // The text tone suffix belongs to the base name, so a counter comes after it, as in "Song-Band
    // (Text Tone)-1".
    EXPECT_EQ(trimmer.generateFilePath(KTToneFormat::M4R, true), (docs / "Song-Band (Text Tone).m4r").string());
    touch("Song-Band (Text Tone).m4r");
    EXPECT_EQ(trimmer.generateFilePath(KTToneFormat::M4R, true), (docs / "Song-Band (Text Tone)-1.m4r").string());
    EXPECT_EQ(trimmer.generateFilePath(KTToneFormat::M4A, true), (docs / "Song-Band (Text Tone).m4a").string());
}

TEST_F(SoundTest, TitlesCannotLeaveDocuments) {
    const auto docs = foundation::Container::documents();
    struct Case {
        const char* title;
        const char* artist;
        const char* file;
    };
    const Case cases[] = {
        {"../../etc/passwd", "Band", "__-..-etc-passwd-Band.m4r"},
        {"AC/DC", "Live", "AC-DC-Live.m4r"},
        {".hidden", "x", "_hidden-x.m4r"},
        // Control characters go like "/"; bytes that are not UTF-8 become U+FFFD.
        {"Line\nBreak", "Tab\tBand", "Line-Break-Tab-Band.m4r"},
        {"Bell\x07\x7F", "\x1B", "Bell----.m4r"},
        {"Caf\xE9", "\xC3\xA9\xC3", "Caf\xEF\xBF\xBD-\xC3\xA9\xEF\xBF\xBD.m4r"},
        {"\xED\xA0\x80", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD-\xEF\xBF\xBD\xEF\xBF\xBD.m4r"},
        {"..", "", "__.m4r"},
        // What FAT and exFAT refuse gets a safe form.
        {"Live: A*B?", "\"Q\" <x> |y\\z", "Live- A_B_-'Q' _x_ -y-z.m4r"},
        // C1 controls (NEL) and the line and paragraph separators are controls too.
        {"One\xC2\x85Two", "A\xE2\x80\xA8" "B\xE2\x80\xA9" "C", "One-Two-A-B-C.m4r"},
        // Bidirectional controls would show the name reordered ("rtl-3pm.live"): left out.
        {"rtl-\xE2\x80\xAE" "evil", "\xE2\x81\xA6" "Band\xE2\x81\xA9\xE2\x80\x8F\xD8\x9C", "rtl-evil-Band.m4r"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(manager->selectedItemsChanged(songItem(fixture("Song-Band.mp3"), c.title, c.artist)));
        const std::string path = manager->trimmer()->generateFilePathFromAsset(nullptr);
        EXPECT_EQ(path, (docs / c.file).string()) << c.title;
        EXPECT_EQ(fs::path(path).parent_path(), docs) << c.title;
    }
    // A very long title still gives one valid file name, cut at a character boundary.
    std::string longTitle;
    for (int i = 0; i < 200; ++i) longTitle += "\xC3\xA9";  // é
    ASSERT_TRUE(manager->selectedItemsChanged(songItem(fixture("Song-Band.mp3"), longTitle, "Band")));
    auto reserved = manager->trimmer()->reserveFilePath();
    ASSERT_TRUE(reserved) << reserved.message();
    EXPECT_LE(reserved->filename().string().size(), 255u);
    EXPECT_EQ(reserved->parent_path(), docs);
}

TEST_F(SoundTest, ReservingANameClaimsItAtOnce) {
    ASSERT_TRUE(manager->selectedItemsChanged(songItem(fixture("Song-Band.mp3"), "Song", "Band")));
    auto first = manager->trimmer()->reserveFilePath();
    // Nothing is written between the two calls; the second moves on to "-1" because the first has
    // already created its empty file.
    auto second = manager->trimmer()->reserveFilePath();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->filename(), "Song-Band.m4r");
    EXPECT_EQ(second->filename(), "Song-Band-1.m4r");
    EXPECT_TRUE(fs::exists(*first));

    // This comes last because it may replace the whole folder, and the files reserved above with
    // it.
    makeDocumentsUnwritable();
    // A folder that takes no files must end in an error, not in a search through ever higher
    // numbers.
    EXPECT_FALSE(manager->trimmer()->reserveFilePath());
}

TEST_F(SoundTest, UnfinishedExportsAreRemovedAndFinishedTonesAndRunningExportsKept) {
    const auto docs = foundation::Container::documents();
    fs::create_directories(docs);
    auto write = [&](const std::string& name, const std::string& content) { std::ofstream(docs / name) << content; };
    // A crash while encoding: the empty reserved name, the partial file and the marker.
    write("Crashed.m4r", "");
    write(".Crashed.m4r.partial", "half a tone");
    write(".Crashed.m4r.export", "");
    // A crash after the rename, before the marker went: the tone is finished.
    write("Renamed.m4r", "a whole tone");
    write(".Renamed.m4r.export", "");
    // A crash before any marker existed (an older export): a partial file beside its empty name.
    write("Old.m4r", "");
    write(".Old.m4r.partial", "half");
    // Plain tones, an empty one included, are the user's.
    write("Finished.m4r", "a whole tone");
    write("Empty.m4r", "");

    // An export running now (here or in another process) holds its marker locked.
    ASSERT_TRUE(manager->selectedItemsChanged(songItem(fixture("Song-Band.mp3"), "Running", "Band")));
    auto running = manager->trimmer()->reserveExport();
    ASSERT_TRUE(running) << running.message();
    std::ofstream((*running)->partialPath()) << "in progress";

    EXPECT_EQ(KTSound::removeUnfinishedExports(), 6);
    // The running export has not taken its name yet: only its hidden files are there.
    EXPECT_EQ(documents(), (std::vector<std::string>{".Running-Band.m4r.export", ".Running-Band.m4r.partial", "Empty.m4r",
                                                     "Finished.m4r", "Renamed.m4r"}));
    EXPECT_EQ(fs::file_size(docs / "Renamed.m4r"), 12u);

    // Once the running export gives up, nothing of it is left.
    (*running)->abandon();
    running->reset();
    EXPECT_EQ(documents(), (std::vector<std::string>{"Empty.m4r", "Finished.m4r", "Renamed.m4r"}));
    EXPECT_EQ(KTSound::removeUnfinishedExports(), 0);
}

TEST_F(SoundTest, RecordingNamesExportsAndNeedsItsFile) {
    // A few bytes in the recorder's file stand for a take, as these checks need it to exist and
    // not to be playable.
    std::ofstream(manager->recorder()->pathToRecordFile()) << "take";
    manager->recordSuccessful();
    EXPECT_TRUE(manager->haveRecord());
    EXPECT_EQ(delegate->recordOK, 1);
    // No song is selected, so the name comes from the fixed recording title; it takes counters
    // like any other.
    EXPECT_EQ(fs::path(manager->trimmer()->generateFilePathFromAsset(nullptr)).filename(), "MyRecording.m4r");
    touch("MyRecording.m4r");
    EXPECT_EQ(fs::path(manager->trimmer()->generateFilePathFromAsset(nullptr)).filename(), "MyRecording-1.m4r");

    EXPECT_TRUE(manager->haveMediaObject());
    fs::remove(manager->recorder()->pathToRecordFile());
    // The two answers differ after the file is gone: having a media object depends on the file on
    // disk, while the record flag just remembers that a take succeeded.
    EXPECT_FALSE(manager->haveMediaObject());
    EXPECT_TRUE(manager->haveRecord());
}

TEST_F(SoundTest, WorkerResultsReachTheCurrentDelegateOnly) {
    // The manager's own result methods are called directly, as a worker would call them, and each
    // must reach its counter exactly once.
    manager->recordFailed();
    manager->recordingStarted();
    manager->trimmSoundSuccessfuly();
    manager->trimmSoundFalied();
    EXPECT_EQ(delegate->recordBad, 1);
    EXPECT_EQ(delegate->started, 1);
    EXPECT_EQ(delegate->trimOK, 1);
    EXPECT_EQ(delegate->trimBad, 1);

    // A screen that implements nothing is skipped silently; the old screen hears no more.
    auto quiet = std::make_shared<KTSoundManagerProtocol>();
    // The replacement is a plain protocol object, whose methods have default bodies, so the
    // failure reported next has no effect on it.
    manager->setSoundManagerDelegate(quiet);
    manager->trimmSoundFalied();
    // The count stays at 1 from the first round, which shows that the replaced delegate was not
    // called again.
    EXPECT_EQ(delegate->trimBad, 1);
    EXPECT_EQ(manager->soundManagerDelegate(), quiet);
}
