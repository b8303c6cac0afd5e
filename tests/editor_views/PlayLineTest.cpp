// The play line on the manual clock: a run over the segment that ends exactly at its planned end
// and returns the line to the first marker, re-planning when ticks come late; the ways to stop it;
// and the forward step.
#include <cmath>

#include "EditorViewsTestSupport.h"
#include "platform/foundation/URL.h"
#include "tests/support/Tools.h"

using namespace editorviews;

namespace {

class PlayLineTest : public EditorViewsTest {
protected:
    void SetUp() override {
        EditorViewsTest::SetUp();
        setMsInPx(600);  // 100 ms per point
        makeWaveView(0, 200);
        startX = line->center().x;  // on the first marker: 29
    }
    double x() const { return line->center().x; }
    double startX = 0;
};

}  // namespace

TEST_F(PlayLineTest, RunEndsExactlyAtStartPlusDistanceThenReturnsToTheFirstMarker) {
    waveView->startPlayMusic(3000);
    EXPECT_TRUE(waveView->musicPlaying());
    EXPECT_FALSE(line->isHidden());
    EXPECT_FLOAT_EQ(waveView->endXToRedLine(), startX + 30);
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"musicStartPlaying"}));

    m_loop.advance(1.5);
    EXPECT_NEAR(x(), startX + 15, 0.2);
    m_loop.advance(1.48);
    EXPECT_TRUE(waveView->musicPlaying());
    EXPECT_LT(x(), startX + 30);

    m_loop.advance(0.03);
    EXPECT_FALSE(waveView->musicPlaying());
    EXPECT_FALSE(waveView->hasRedLineTimer());
    // The line arrived at the end exactly, then went back, hidden, to the first marker.
    ASSERT_EQ(delegate->lineXAtStop.size(), 1u);
    EXPECT_DOUBLE_EQ(delegate->lineXAtStop[0], startX + 30);
    EXPECT_TRUE(line->isHidden());
    EXPECT_DOUBLE_EQ(x(), first->center().x);
    // The natural end is reported as a stop, never as musicPlayingEnd.
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"musicStartPlaying", "musicStopPlaying"}));
    m_loop.advance(1);
    EXPECT_EQ(delegate->log.size(), 2u);
}

TEST_F(PlayLineTest, LateTicksAreReplannedSoTheRunStillEndsOnTime) {
    waveView->startPlayMusic(3000);
    // Ticks every 37 ms instead of 10, then a stall of 1.2 s with no tick at all.
    m_loop.loop()->advance(1.0, 0.037);
    m_loop.clock()->advance(1.2);
    m_loop.loop()->runOnce();
    m_loop.loop()->advance(0.74, 0.037);
    EXPECT_TRUE(waveView->musicPlaying()) << "ended early";
    EXPECT_LT(x(), startX + 30);
    m_loop.loop()->advance(0.12, 0.037);
    EXPECT_FALSE(waveView->musicPlaying()) << "ended late";
    ASSERT_EQ(delegate->lineXAtStop.size(), 1u);
    EXPECT_DOUBLE_EQ(delegate->lineXAtStop[0], startX + 30);
}

TEST_F(PlayLineTest, StopsLeaveOrReturnTheLine) {
    struct Case {
        const char* what;
        void (KTWaveView::*stop)();
        bool hidden;
        bool returned;
    };
    for (const Case& c : {Case{"without hiding", &KTWaveView::stopPlayMusicWithoutHidePlayLine, false, false},
                          Case{"stop request", &KTWaveView::stopPlayMusic, false, false},
                          Case{"stop music", &KTWaveView::stopMusic, true, true},
                          Case{"with the line removed", &KTWaveView::stopPlayMusicWithRemoveLine, false, false}}) {
        SCOPED_TRACE(c.what);
        waveView->hidePlayLine();
        delegate->log.clear();
        waveView->startPlayMusic(3000);
        m_loop.advance(1);
        const double atStop = x();
        ((*waveView).*c.stop)();
        EXPECT_EQ(delegate->log, (std::vector<std::string>{"musicStartPlaying", "musicStopPlaying"}));
        EXPECT_FALSE(waveView->musicPlaying());
        EXPECT_FALSE(waveView->hasRedLineTimer());
        m_loop.advance(1);
        EXPECT_EQ(line->isHidden(), c.hidden);
        EXPECT_DOUBLE_EQ(x(), c.returned ? first->center().x : atStop);
        EXPECT_EQ(delegate->log.size(), 2u);
    }
    // Stopping an idle line tells the delegate nothing.
    delegate->log.clear();
    waveView->stopMusic();
    EXPECT_TRUE(delegate->log.empty());
}

TEST_F(PlayLineTest, NewRunPlansFromItsOwnStartAfterAPause) {
    waveView->startPlayMusic(3000);
    m_loop.advance(1);
    waveView->stopPlayMusicWithoutHidePlayLine();
    m_loop.advance(5);
    const double from = x();
    waveView->startPlayMusic(1000);
    m_loop.advance(0.5);
    EXPECT_TRUE(waveView->musicPlaying()) << "the pause was counted as time of the new run";
    EXPECT_NEAR(x(), from + 5, 0.2);
    m_loop.advance(0.52);
    EXPECT_FALSE(waveView->musicPlaying());
    EXPECT_DOUBLE_EQ(delegate->lineXAtStop.back(), from + 10);
}

TEST_F(PlayLineTest, RestartWhileRunningStopsTheFirstRun) {
    waveView->startPlayMusic(3000);
    m_loop.advance(0.5);
    const double from = x();
    waveView->startPlayMusic(2000);
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"musicStartPlaying", "musicStopPlaying", "musicStartPlaying"}));
    EXPECT_FLOAT_EQ(waveView->endXToRedLine(), from + 20);
    m_loop.advance(2.02);
    EXPECT_FALSE(waveView->musicPlaying());
}

TEST_F(PlayLineTest, RunWithoutAScaleEndsAtOnceWithoutLosingTheLine) {
    setMsInPx(INFINITY);  // no strip laid out yet: 0 ms per point
    waveView->startPlayMusic(3000);
    m_loop.advance(0.05);
    EXPECT_FALSE(waveView->musicPlaying());
    EXPECT_TRUE(std::isfinite(x()));
    EXPECT_DOUBLE_EQ(x(), first->center().x);
}

TEST_F(PlayLineTest, ForwardStepStaysLeftOfTheSecondMarkerAndInsideTheSound) {
    // A one-minute sound: 291 points at zoom 1 on a phone.
    const auto song = dir() / "minute.wav";
    ASSERT_EQ(testsupport::runTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "60",
                                    song.string()})
                  .status,
              0);
    auto manager = KTSoundManager::manager();
    manager->setUrlToAsset(foundation::URL::fileURL(song.string()));
    ASSERT_NEAR(manager->lengthActiveElemet(), 60000, 1);
    setMsInPx(291);  // 206.19 ms per point
    second->setToXPosition(150);
    waveView->redrawCanvas();

    // 5 s of sound is about 24.25 points at zoom 1 and a fifth of that at zoom 5.
    EXPECT_TRUE(waveView->canMovePlayLineToTheRight(5));
    waveView->movedPlayLineToTheRight(5);
    EXPECT_NEAR(x(), startX + 4.85, 0.01);
    EXPECT_FALSE(line->isHidden());
    waveView->hidePlayLine();

    int steps = 0;
    while (waveView->canMovePlayLineToTheRight(1) && steps < 100) {
        waveView->movedPlayLineToTheRight(1);
        ++steps;
    }
    EXPECT_EQ(steps, 6);
    EXPECT_NEAR(x(), startX + 6 * 24.25, 0.05);
    EXPECT_LT(x(), second->center().x);
    // A refused step moves nothing.
    waveView->movedPlayLineToTheRight(1);
    EXPECT_NEAR(x(), startX + 6 * 24.25, 0.05);

    // Near the end of the sound the step is refused even with the second marker further right.
    second->setToXPosition(278);
    line->setCenter({270, line->center().y});
    EXPECT_FALSE(waveView->canMovePlayLineToTheRight(1));
    EXPECT_TRUE(waveView->canMovePlayLineToTheRight(5));
}
