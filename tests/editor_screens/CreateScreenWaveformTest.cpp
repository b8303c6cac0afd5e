// The create screen's waveform: a loaded song's peaks are computed and fill the strip; a song
// change, Back or leaving the screen cancels the computation; a recording brought back shows its
// own waveform, also when it replaces an earlier one at the same path; the setting turns it off.
#include "EditorScreensTestSupport.h"
#include "editor/sound/WavePeakSource.h"
#include "editor/views/KTWaveformStrip.h"
#include "platform/foundation/BackgroundWork.h"
#include "platform/ui/ImageView.h"

using namespace editorscreens;

namespace {

class CreateScreenWaveformTest : public EditorScreensTest {
protected:
    void SetUp() override {
        EditorScreensTest::SetUp();
        hintOff();
        openCreateScreen();
    }
    // Lets the computation finish and its deliveries arrive.
    void settle() { EXPECT_TRUE(foundation::BackgroundWork::shared().waitUntilIdle(60)); }
    std::string stripName() const { return screen->waveImg()->image() ? screen->waveImg()->image()->name() : ""; }
    // A sound file of `seconds` (ffmpeg picks the format from the name).
    fs::path makeSound(const fs::path& file, double seconds) {
        auto r = testsupport::runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                       "sine=frequency=440:duration=" + std::to_string(seconds), file.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        return file;
    }
};

}  // namespace

TEST_F(CreateScreenWaveformTest, APickedSongFillsTheStripAndAnotherSongCancelsTheFirst) {
    pick(makeSong(4, "Short"));
    auto source = screen->peakSource();
    auto strip = screen->waveformStrip();
    ASSERT_TRUE(source);
    ASSERT_TRUE(strip);
    EXPECT_FALSE(screen->waveImg()->image()->isBitmap());
    settle();
    EXPECT_TRUE(strip->peaks().isComplete());
    const auto columns = strip->peaks().columnCount();
    EXPECT_NEAR(double(columns), 4 * 44100.0 / kWavePeakFramesPerColumn, 3);
    EXPECT_EQ(stripName(), "waveform " + std::to_string(columns) + "/" + std::to_string(columns));

    // A long song is still being computed when the next one comes.
    const auto longSong = makeSong(300, "Long");
    const auto next = makeSong(3, "Next");
    pick(longSong);
    auto running = screen->peakSource();
    ASSERT_TRUE(running);
    EXPECT_NE(screen->waveformStrip(), strip);
    pick(next);
    EXPECT_TRUE(running->isCancelled());
    ASSERT_TRUE(screen->peakSource());
    EXPECT_NE(screen->peakSource(), running);
    EXPECT_FALSE(screen->peakSource()->isCancelled());

    // Back forgets the song and stops its waveform.
    pick(longSong);
    running = screen->peakSource();
    ASSERT_TRUE(running);
    screen->hitBackButton();
    EXPECT_TRUE(running->isCancelled());
    EXPECT_FALSE(screen->peakSource());
}

TEST_F(CreateScreenWaveformTest, LeavingTheScreenCancelsAndComingBackResumes) {
    pick(makeSong(300, "Long"));
    auto running = screen->peakSource();
    auto strip = screen->waveformStrip();
    ASSERT_TRUE(running);
    nav->pushViewController(std::make_shared<ui::ViewController>(), false);
    m_loop.advance(0.05);
    EXPECT_TRUE(running->isCancelled());
    EXPECT_FALSE(screen->peakSource());

    nav->popViewControllerAnimated(false);
    m_loop.advance(0.05);
    ASSERT_TRUE(screen->peakSource());
    EXPECT_FALSE(screen->peakSource()->isCancelled());
    // The same sound: the peaks already known stay.
    EXPECT_EQ(screen->waveformStrip(), strip);

    // The screen going away takes the computation with it.
    running = screen->peakSource();
    nav->popViewControllerAnimated(false);
    m_loop.advance(0.05);
    screen.reset();
    m_loop.advance(0.05);
    EXPECT_TRUE(running->isCancelled());
}

TEST_F(CreateScreenWaveformTest, ARecordingShowsItsOwnWaveformEachTimeItComesBack) {
    auto manager = KTSoundManager::manager();
    const fs::path record = manager->recorder()->urlToRecordFile().path();
    fs::create_directories(record.parent_path());
    for (double seconds : {2.0, 5.0}) {
        SCOPED_TRACE(seconds);
        makeSound(record, seconds);
        manager->recordSuccessful();
        screen->getMusicFromRecord();
        ASSERT_TRUE(screen->peakSource());
        settle();
        ASSERT_TRUE(screen->waveformStrip());
        EXPECT_TRUE(screen->waveformStrip()->peaks().isComplete());
        EXPECT_NEAR(double(screen->waveformStrip()->peaks().columnCount()), seconds * 44100.0 / kWavePeakFramesPerColumn, 3);
    }
}

TEST_F(CreateScreenWaveformTest, TheSettingOffShowsTheStockPicture) {
    testsupport::ScopedEnv off{"TONESMITH_REALWAVEFORM", "false"};
    EXPECT_FALSE(KTCreateRingtoneViewController::realWaveformEnabled());
    pick(makeSong(4, "Short"));
    EXPECT_FALSE(screen->peakSource());
    EXPECT_FALSE(screen->waveformStrip());
    ASSERT_TRUE(screen->waveImg()->image());
    EXPECT_TRUE(screen->waveImg()->image()->tile());
}
