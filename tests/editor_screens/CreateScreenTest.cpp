// The create screen: strip and labels, zoom, the picker's checks, refusal of a protected song,
// preview, Back, the hint and the save flow's alerts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "BuildFolders.h"
#include "editor/screens/KTCreateRingtoneViewController.h"
#include "editor/views/KTAnimationButton.h"
#include "platform/foundation/Container.h"
#include "platform/media/MediaPickerController.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TextField.h"
#include "services/AdManager.h"
#include "tests/editor_screens/EditorScreensTestSupport.h"
#include "tests/support/Env.h"

namespace editorscreens {
namespace {

class CreateScreenTest : public EditorScreensTest {};

// The first marker's centre in the phone nib: half a point into the strip.
constexpr double kFirst = 15.5;

TEST_F(CreateScreenTest, LabelsFollowTheStripAndTheMarkers) {
    hintOff();
    auto s = openCreateScreen();
    // Without a sound every label reads zero and the strip is hidden.
    EXPECT_TRUE(s->waveScroll()->isHidden());
    for (const auto& l : {s->timeLeftLbl(), s->timeRightLbl(), s->timeCloudLbl()}) EXPECT_EQ(l->text(), "0:00.0");
    EXPECT_EQ(s->timeSizeLbl()->text(), "0.0");

    pick(makeSong(150));
    ASSERT_FALSE(s->waveScroll()->isHidden());
    EXPECT_EQ(s->artistNameLbl()->text(), "The Testers");
    EXPECT_EQ(s->songNameLbl()->text(), "Night Drive");
    // A song longer than a minute opens seen whole, with the segment zoom 1 gives.
    EXPECT_NEAR(s->waveScroll()->zoomScale(), 60000 / KTSoundManager::manager()->lengthActiveElemet(), 1e-9);
    EXPECT_EQ(s->timeLeftLbl()->text(), "0:00.0");
    EXPECT_EQ(s->timeRightLbl()->text(), "2:30.0");
    EXPECT_EQ(s->timeSizeLbl()->text(), "30.0");
    s->waveScroll()->setZoomScale(1.0);
    // Zoom 1 shows one minute across the 291 points between the insets.
    EXPECT_NEAR(KTSoundManager::manager()->msInPx(), 60000.0 / 291, 1e-3);
    EXPECT_EQ(s->waveScroll()->contentOffset().x, -15);
    // The strip is the stock tile repeated to 150 s at the largest zoom, drawn at zoom 1 in a
    // fifth of that width; never one bitmap.
    auto strip = s->waveImg()->image();
    ASSERT_TRUE(strip);
    EXPECT_FALSE(strip->isBitmap());
    const double length = KTSoundManager::manager()->lengthActiveElemet();
    EXPECT_NEAR(length, 150000, 100);
    EXPECT_EQ(strip->size().width, std::trunc(length / 41));
    EXPECT_NEAR(s->waveImg()->frame().width(), std::trunc(length / 41) / 5, 1e-9);
    EXPECT_NEAR(s->waveScroll()->contentSize().width, s->waveImg()->frame().width(), 1e-9);

    struct Expect {
        const char* step;
        const char* left;
        const char* right;
    };
    auto check = [&](const Expect& e) {
        EXPECT_EQ(s->timeLeftLbl()->text(), e.left) << e.step;
        EXPECT_EQ(s->timeRightLbl()->text(), e.right) << e.step;
    };
    check({"loaded", "0:00.0", "1:00.0"});
    // Markers' centres at 15.5 and 161: 145.5 points, thirty seconds.
    EXPECT_EQ(s->timeSizeLbl()->text(), "30.0");
    // The right arrow moves the strip by 200 ms worth of points; the left one brings it back and
    // never past the left inset.
    s->moveToRightBtnClicked(nullptr);
    check({"right arrow", "0:00.2", "1:00.2"});
    s->moveToLeftBtnClicked(nullptr);
    s->moveToLeftBtnClicked(nullptr);
    EXPECT_EQ(s->waveScroll()->contentOffset().x, -15);
    check({"left arrows", "0:00.0", "1:00.0"});
    // The right arrow stops at the end of the content plus the right inset.
    for (int i = 0; i < 2000; ++i) s->moveToRightBtnClicked(nullptr);
    const double width = s->view()->frame().width();
    EXPECT_NEAR(s->waveScroll()->contentOffset().x, s->waveScroll()->contentSize().width - width + 14, 1e-3);
}

TEST_F(CreateScreenTest, TextToneIsHeldAtTheLargestZoomRingtoneZoomsFreely) {
    hintOff();
    const auto song = makeSong(30);
    struct Case {
        const char* key;
        const char* kind;
        double opened;
        double afterPinch;
    };
    for (const Case& c : {Case{"c_create_ringtone", "type_ringtone", 1.0, 2.5},
                          Case{"c_create_texttone", "type_texttone", 5.0, 5.0}}) {
        selectEntry(c.key, c.kind);
        auto s = openCreateScreen(std::string(c.kind) == "type_texttone");
        pick(song);
        EXPECT_EQ(s->waveScroll()->zoomScale(), c.opened) << c.kind;
        // The zoom stretches the strip only horizontally.
        EXPECT_EQ(s->waveImg()->frame().height(), 157) << c.kind;
        s->waveScroll()->setZoomScale(2.0);
        s->waveScroll()->zoomBy(1.25, {160, 80});
        EXPECT_EQ(s->waveScroll()->zoomScale(), c.afterPinch) << c.kind;
        EXPECT_NEAR(KTSoundManager::manager()->msInPx(), 60000.0 / 291 / c.afterPinch, 1e-3) << c.kind;
        EXPECT_EQ(s->waveImg()->frame().origin.y, 0) << c.kind;
        EXPECT_EQ(s->waveImg()->frame().height(), 157) << c.kind;
        s->hitBackButton();
        m_loop.advance(1);
    }
}

TEST_F(CreateScreenTest, WithoutASoundTheControlsOpenThePicker) {
    hintOff();
    auto s = openCreateScreen();
    using Tap = void (KTCreateRingtoneViewController::*)(const foundation::ObjectPtr&);
    for (Tap tap : {&KTCreateRingtoneViewController::playButtonClicked, &KTCreateRingtoneViewController::saveBtnClicked,
                    &KTCreateRingtoneViewController::moveToLeftBtnClicked,
                    &KTCreateRingtoneViewController::forwardBtnClicked}) {
        (s.get()->*tap)(nullptr);
        ASSERT_TRUE(std::dynamic_pointer_cast<media::MediaPickerController>(nav->presentedViewController()));
        // Cancel changes nothing.
        s->mediaPickerDidCancel(nav->presentedViewController());
        m_loop.advance(1);
        EXPECT_FALSE(nav->presentedViewController());
        EXPECT_FALSE(KTSoundManager::manager()->haveMediaObject());
        EXPECT_FALSE(s->trimmed());
    }
    // With a sound, Play plays; Select music still opens the picker.
    pick(makeSong(20));
    s->playButtonClicked(nullptr);
    EXPECT_FALSE(nav->presentedViewController());
    EXPECT_TRUE(KTSoundManager::manager()->musicPlayed());
    s->selectMusicClicked(nullptr);
    EXPECT_FALSE(KTSoundManager::manager()->musicPlayed());
    EXPECT_TRUE(std::dynamic_pointer_cast<media::MediaPickerController>(nav->presentedViewController()));
}

TEST_F(CreateScreenTest, ASongFileDroppedOnTheScreenIsTakenAsPicked) {
    hintOff();
    auto s = openCreateScreen();
    auto drop = [](const fs::path& file) { ui::Application::sharedApplication().openDroppedFile(file.string()); };
    drop(makeSong(20, "Dropped Song", "The Droppers"));
    EXPECT_EQ(s->songNameLbl()->text(), "Dropped Song");
    EXPECT_EQ(s->artistNameLbl()->text(), "The Droppers");
    EXPECT_FALSE(s->waveScroll()->isHidden());
    // A folder or a missing file changes nothing.
    drop(dir());
    drop(dir() / "missing.mp3");
    EXPECT_EQ(s->songNameLbl()->text(), "Dropped Song");
    // While the picker is open the drop is the picker's.
    s->selectMusicClicked(nullptr);
    auto picker = std::dynamic_pointer_cast<media::MediaPickerController>(nav->presentedViewController());
    ASSERT_TRUE(picker);
    drop(makeSong(10, "Second Drop", "The Droppers"));
    m_loop.advance(1);
    EXPECT_FALSE(nav->presentedViewController());
    EXPECT_EQ(s->songNameLbl()->text(), "Second Drop");
}

TEST_F(CreateScreenTest, ASongThatCannotBeOpenedIsRefusedWithItsReasonAndTheSoundStays) {
    hintOff();
    auto s = openCreateScreen();
    const fs::path damaged = dir() / "damaged.mp3";
    std::ofstream(damaged) << std::string(4096, 'x');
    const fs::path fifo = dir() / "pipe.mp3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = dir() / "album.mp3";
    fs::create_directory(folder);
    struct Case {
        fs::path file;
        const char* title;
        const char* says;  // a part of the message
    };
    for (const Case& c : {Case{fs::path(TONESMITH_FIXTURES) / "media" / "protected.m4p", "Song not available", "copy-protected"},
                          Case{damaged, "Song cannot be read", "damaged.mp3 cannot be read ("},
                          // Not a song file at all: named for what it is, never called copy-protected.
                          Case{fifo, "Song cannot be read", "pipe.mp3 cannot be read (not a regular file)"},
                          Case{"/dev/zero", "Song cannot be read", "zero cannot be read (not a regular file)"},
                          Case{dir() / "gone.mp3", "Song cannot be read", "gone.mp3 cannot be read (No such file or directory)"},
                          Case{folder, "Song cannot be read", "album.mp3 cannot be read (is a folder)"}}) {
        SCOPED_TRACE(c.title);
        pick(makeSong(20));
        const std::string size = s->timeSizeLbl()->text();
        pick(c.file);
        auto alerts = alertsTitled(c.title);
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_NE(alerts[0]->message().find(c.says), std::string::npos) << alerts[0]->message();
        EXPECT_EQ(alerts[0]->buttonTitles(), std::vector<std::string>{"OK"});
        alerts[0]->tapButtonAtIndex(0);
        m_loop.advance(1);
        // The song loaded before stays, with its labels and its strip.
        EXPECT_EQ(s->songNameLbl()->text(), "Night Drive");
        EXPECT_FALSE(s->waveScroll()->isHidden());
        EXPECT_EQ(s->timeSizeLbl()->text(), size);
        EXPECT_TRUE(KTSoundManager::manager()->haveMediaObject());
    }
}

TEST_F(CreateScreenTest, ANewSongStartsAtItsBeginningWithTheMarkersOnTheSound) {
    hintOff();
    auto s = openCreateScreen();
    auto manager = KTSoundManager::manager();
    pick(makeSong(180, "Long Song"));
    // Scroll to a minute in, then pick a song of 20 seconds.
    s->waveScroll()->setContentOffset({60000 / manager->msInPx() - 15, 0});
    EXPECT_EQ(s->timeLeftLbl()->text(), "1:00.0");
    pick(makeSong(20, "Short Song"));
    EXPECT_EQ(s->waveScroll()->contentOffset().x, -15);
    EXPECT_EQ(s->timeLeftLbl()->text(), "0:00.0");
    const double length = manager->lengthActiveElemet();
    ASSERT_NEAR(length, 20000, 100);
    // The right marker stops at the end of the sound; the labels say what Save writes.
    EXPECT_NEAR(s->segmentEndMs(), length, 1);
    EXPECT_LE(s->timeAtWaveX(s->waveView()->secondButton()->center().x), length + 0.01);
    const double written = s->segmentEndMs() - s->segmentStartMs();
    EXPECT_NEAR(std::stod(s->timeSizeLbl()->text()) * 1000, written, 50);
    EXPECT_EQ(s->endTimeField()->text(), manager->labelStringFrommSec(std::round(length / 100) * 100, 1, 1));
    EXPECT_EQ(s->startTimeField()->text(), "0:00.1");
    // Dragging further right does not pass the end.
    s->waveView()->wantChangePosition(s->waveView()->secondButton(), {60, 0});
    EXPECT_NEAR(s->segmentEndMs(), length, 1);
}

TEST_F(CreateScreenTest, FortySecondsAreReachableAndAZoomKeepsTheSegmentsTimes) {
    hintOff();
    auto s = openCreateScreen();
    pick(makeSong(120));
    s->waveScroll()->setZoomScale(1.0);
    auto first = s->waveView()->firstButton(), second = s->waveView()->secondButton();
    // Large steps never leave the selection short of the largest distance.
    for (int i = 0; i < 5; ++i) s->waveView()->wantChangePosition(second, {37, 0});
    EXPECT_EQ(s->timeSizeLbl()->text(), "40.0");
    EXPECT_NEAR(s->segmentEndMs() - s->segmentStartMs(), 40000, 1);
    // Back to a 10-second segment from 10 s, then zoom in about a point left of it.
    s->waveView()->placeMarkers(float(15 + 10000 / KTSoundManager::manager()->msInPx()),
                                float(15 + 20000 / KTSoundManager::manager()->msInPx()));
    s->buttonChangePosition(second);
    const double start = s->segmentStartMs(), end = s->segmentEndMs();
    s->waveScroll()->zoomBy(1.5, {40, 80});
    EXPECT_NEAR(s->segmentStartMs(), start, 1);
    EXPECT_NEAR(s->segmentEndMs(), end, 1);
    EXPECT_EQ(s->timeSizeLbl()->text(), "10.0");
    // The markers moved with the sound.
    EXPECT_GT(second->center().x - first->center().x, 10000 / (60000.0 / 291) * 1.4);
    // Fully zoomed in, ten seconds are wider than the points that hold eight at zoom 1: the
    // segment stays, and a drag is held to forty seconds, not to those points.
    s->waveScroll()->zoomBy(10, {second->center().x, 80});
    ASSERT_EQ(s->waveScroll()->zoomScale(), 5);
    EXPECT_NEAR(s->segmentStartMs(), start, 1);
    EXPECT_NEAR(s->segmentEndMs(), end, 1);
    EXPECT_GT(second->center().x - first->center().x, s->waveView()->maxDistanceBetweenButtons());
    s->waveView()->wantChangePosition(second, {20, 0});
    EXPECT_NEAR(s->segmentStartMs(), start, 1);
    EXPECT_NEAR(s->segmentEndMs() - end, 20 * KTSoundManager::manager()->msInPx(), 1);
}

TEST_F(CreateScreenTest, PreviewRunsTheSegmentAndAnyScrollStopsIt) {
    hintOff();
    auto s = openCreateScreen();
    pick(makeSong(50));
    auto manager = KTSoundManager::manager();
    s->playButtonClicked(nullptr);
    EXPECT_TRUE(manager->musicPlayed());
    EXPECT_EQ(s->playBtn()->imageForState(ui::ControlState::Normal)->name(), "BG_Bat_Stop_Off_Ringtone-568h@2x.png");
    m_loop.advance(5);
    EXPECT_FALSE(s->playLine()->isHidden());
    EXPECT_GT(s->playLine()->center().x, kFirst + 20);
    // Scrolling the strip stops the preview and brings the line back to the first marker.
    s->moveToRightBtnClicked(nullptr);
    EXPECT_FALSE(manager->musicPlayed());
    EXPECT_TRUE(s->playLine()->isHidden());
    EXPECT_EQ(s->playLine()->center().x, kFirst);
    EXPECT_EQ(s->playBtn()->imageForState(ui::ControlState::Normal)->name(), "BG_Bat_Play_Off_Ringtone-568h@2x.png");
    // Forward while idle moves only the line (5 s at zoom 1); the next preview starts there and
    // the natural end stops the sound and returns the line.
    s->forwardBtnClicked(nullptr);
    EXPECT_NEAR(s->playLine()->center().x, kFirst + 5000 / manager->msInPx(), 1e-3);
    EXPECT_FALSE(manager->musicPlayed());
    s->playButtonClicked(nullptr);
    EXPECT_NEAR(s->getLeftSideToPlayMusic(), s->timeAtWaveX(kFirst + 5000 / manager->msInPx()), 1e-6);
    m_loop.advance(30);
    EXPECT_FALSE(manager->musicPlayed());
    EXPECT_EQ(s->playLine()->center().x, kFirst);
}

TEST_F(CreateScreenTest, BackForgetsTheSong) {
    hintOff();
    auto s = openCreateScreen();
    pick(makeSong(20));
    s->fadeBtnClicked(nullptr);
    EXPECT_TRUE(KTSoundManager::manager()->fade());
    s->hitBackButton();
    m_loop.advance(1);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    auto manager = KTSoundManager::manager();
    EXPECT_FALSE(manager->haveMediaObject());
    EXPECT_FALSE(manager->fade());
    auto again = openCreateScreen();
    EXPECT_TRUE(again->waveScroll()->isHidden());
    EXPECT_EQ(again->artistNameLbl()->text(), "");
}

TEST_F(CreateScreenTest, HintShowsOncePerScreenUntilItsSecondButton) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    auto s = openCreateScreen();
    ASSERT_EQ(alertsTitled("How it works").size(), 1u);
    // Appearing again (back from the picker) does not show it twice.
    s->beginAppearanceTransition(false, false);
    s->endAppearanceTransition();
    s->beginAppearanceTransition(true, false);
    s->endAppearanceTransition();
    ASSERT_EQ(alertsTitled("How it works").size(), 1u);
    // The first button lets it come back on the next create screen.
    alertsTitled("How it works")[0]->tapButtonAtIndex(0);
    EXPECT_FALSE(defaults.boolForKey("ShowAlert"));
    s->hitBackButton();
    m_loop.advance(1);
    openCreateScreen();
    auto hint = alertsTitled("How it works");
    ASSERT_EQ(hint.size(), 1u);
    EXPECT_EQ(hint[0]->buttonTitles(), (std::vector<std::string>{"OK", "Don't show again"}));
    // OK is the button in bold, the one Return presses.
    EXPECT_EQ(hint[0]->preferredButtonIndex(), 0);
    EXPECT_NE(hint[0]->message().find("40 seconds"), std::string::npos);
    hint[0]->tapButtonAtIndex(0);
    screen->hitBackButton();
    m_loop.advance(1);
    // A text tone's hint gives a text tone's limit.
    openCreateScreen(true);
    hint = alertsTitled("How it works");
    ASSERT_EQ(hint.size(), 1u);
    EXPECT_NE(hint[0]->message().find("8 seconds"), std::string::npos) << hint[0]->message();
    // The second button turns it off for good.
    hint[0]->tapButtonAtIndex(1);
    EXPECT_TRUE(defaults.boolForKey("ShowAlert"));
    screen->hitBackButton();
    m_loop.advance(1);
    openCreateScreen();
    EXPECT_TRUE(alertsTitled("How it works").empty());
}

// The save flow with the export's answer given at a chosen moment: the real export's own
// answer goes to a stand-in delegate, and the screen hears the answer when the test says.
class SaveFlowTest : public EditorScreensTest {
protected:
    void SetUp() override {
        EditorScreensTest::SetUp();
        hintOff();
        openCreateScreen();
        pick(makeSong(30));
    }
    void save() {
        screen->saveBtnClicked(nullptr);
        KTSoundManager::manager()->setSoundManagerDelegate(std::make_shared<KTSoundManagerProtocol>());
    }
    // The ring of a 30 s segment: 27 steps of (length / 8000) / 25 s.
    void ringRunsOut() { m_loop.advance(27 * (30000.0 / 8000) / 25 + 0.2); }
    int successAlerts() const { return int(alertsTitled("Tone saved").size()); }
};

TEST_F(SaveFlowTest, SuccessAlertOnceAfterBothExportAndRingWhicheverEndsLast) {
    for (bool exportFirst : {true, false}) {
        save();
        for (const auto& b : screen->switchableButtons()) EXPECT_FALSE(b->isEnabled());
        EXPECT_FALSE(screen->startTimeField()->isEnabled());
        EXPECT_FALSE(screen->endTimeField()->becomeFirstResponder());
        EXPECT_TRUE(screen->saveMusicBtn()->isEnabled());
        EXPECT_EQ(screen->saveMusicBtn()->imageForState(ui::ControlState::Normal)->name(), "BG_Bat_Save_On_Ringtone-568h@2x.png");
        if (exportFirst) {
            screen->trimmSoundSuccessfuly();
            EXPECT_EQ(successAlerts(), 0) << "ring still running";
            ringRunsOut();
        } else {
            ringRunsOut();
            EXPECT_EQ(successAlerts(), 0) << "export still running";
            for (const auto& b : screen->switchableButtons()) EXPECT_TRUE(b->isEnabled());
            screen->trimmSoundSuccessfuly();
        }
        m_loop.advance(1);
        auto alerts = alertsTitled("Tone saved");
        ASSERT_EQ(alerts.size(), 1u) << exportFirst;
        EXPECT_EQ(eventCount("Text Tone - Saved"), 1) << exportFirst;
        EXPECT_EQ(screen->saveMusicBtn()->imageForState(ui::ControlState::Normal)->name(), "BG_Bat_Save_Off_Ringtone-568h@2x.png");
        alerts[0]->tapButtonAtIndex(0);
        m_doubles.events->clear();
        foundation::BackgroundWork::shared().waitUntilIdle();
    }
    EXPECT_TRUE(ui::Application::sharedApplication().openedURLs().empty());
}

TEST_F(SaveFlowTest, FailureShowsFailedThenTheNextSaveSucceeds) {
    testsupport::ScopedEnv video("TONESMITH_INSTRUCTIONVIDEO", "http://127.0.0.1:9/embed/tonesmith-howto?rel=0");
    save();
    screen->trimmSoundFalied();
    m_loop.advance(0.1);
    auto failed = alertsTitled("Failed!");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0]->message(), "Your ringtone is not created.");
    EXPECT_FALSE(screen->animButton()->animationStarted());
    for (const auto& b : screen->switchableButtons()) EXPECT_TRUE(b->isEnabled());
    // The ring's end after a failure never shows success.
    ringRunsOut();
    EXPECT_EQ(successAlerts(), 0);
    EXPECT_TRUE(KTSoundManager::manager()->haveMediaObject());
    failed[0]->tapButtonAtIndex(0);

    save();
    screen->trimmSoundSuccessfuly();
    ringRunsOut();
    auto ok = alertsTitled("Tone saved");
    ASSERT_EQ(ok.size(), 1u);
    // Its video button opens the instruction video page.
    ok[0]->tapButtonAtIndex(ok[0]->indexOfButtonWithTitle("Watch video"));
    const auto& opened = ui::Application::sharedApplication().openedURLs();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].absoluteString().find("/embed/"), std::string::npos);
    EXPECT_NE(opened[0].absoluteString().find("rel=0"), std::string::npos);
    foundation::BackgroundWork::shared().waitUntilIdle();
    m_loop.advance(1);
    // A text tone's failure speaks of a text tone.
    screen->setIsTextTone(true);
    save();
    screen->trimmSoundFalied();
    m_loop.advance(0.1);
    failed = alertsTitled("Failed!");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0]->message(), "Your text tone is not created.");
    foundation::BackgroundWork::shared().waitUntilIdle();
}

TEST_F(SaveFlowTest, TheSuccessAlertSaysWhereTheToneIsAndShowsItsFolder) {
    testsupport::ScopedEnv noVideo("TONESMITH_INSTRUCTIONVIDEO", "");
    // No desktop to ask: the folder opens with the URL opener.
    testsupport::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", "");
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", dir().string());
    testsupport::ScopedEnv home("HOME", dir().string());
    save();
    // The real export writes the tone; its name and folder (under the home folder, with "~") are
    // in the message.
    ASSERT_TRUE(foundation::BackgroundWork::shared().waitUntilIdle(30));
    screen->trimmSoundSuccessfuly();
    ringRunsOut();
    auto ok = alertsTitled("Tone saved");
    ASSERT_EQ(ok.size(), 1u);
    EXPECT_EQ(ok[0]->buttonTitles(), (std::vector<std::string>{"OK", "Show in Folder", "Send to Phone"}));
    const auto saved = screen->savedTonePath();
    EXPECT_EQ(saved.parent_path(), foundation::Container::documents());
    EXPECT_EQ(ok[0]->message(), "Your tone \u201C" + saved.filename().string() + "\u201D is in ~/home/Documents.");
    ok[0]->tapButtonAtIndex(ok[0]->indexOfButtonWithTitle("Show in Folder"));
    ASSERT_TRUE(foundation::BackgroundWork::shared().waitUntilIdle(10));
    const auto& opened = ui::Application::sharedApplication().openedURLs();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].path(), foundation::Container::documents().string());
}

// With neither a file manager nor a URL opener, Show in Folder says where the tone is and Watch
// video says that nothing could open the link, instead of closing without a word.
TEST_F(SaveFlowTest, WithNothingToOpenThemShowInFolderAndWatchVideoSaySo) {
    testsupport::ScopedEnv video("TONESMITH_INSTRUCTIONVIDEO", "https://video.example/embed/howto");
    testsupport::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", "");
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", dir().string());
    ui::Application::sharedApplication().setURLOpenerProgram("tonesmith-no-such-opener");
    for (const char* button : {"Show in Folder", "Watch video"}) {
        SCOPED_TRACE(button);
        save();
        ASSERT_TRUE(foundation::BackgroundWork::shared().waitUntilIdle(30));
        screen->trimmSoundSuccessfuly();
        ringRunsOut();
        auto saved = alertsTitled("Tone saved");
        ASSERT_EQ(saved.size(), 1u);
        saved[0]->tapButtonAtIndex(saved[0]->indexOfButtonWithTitle(button));
        ASSERT_TRUE(foundation::BackgroundWork::shared().waitUntilIdle(10));
        m_loop.advance(0.5);
        const auto& alerts = ui::Application::sharedApplication().visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        if (std::string(button) == "Show in Folder") {
            EXPECT_EQ(alerts[0]->title(), "No file manager");
            EXPECT_NE(alerts[0]->message().find(screen->savedTonePath().string()), std::string::npos) << alerts[0]->message();
        } else {
            EXPECT_EQ(alerts[0]->title(), "Cannot open the video");
            EXPECT_NE(alerts[0]->message().find("https://video.example/embed/howto"), std::string::npos);
        }
        EXPECT_TRUE(ui::Application::sharedApplication().openedURLs().empty());
        alerts[0]->tapButtonAtIndex(0);
        m_loop.advance(0.5);
    }
}


TEST_F(CreateScreenTest, RefusedMicrophoneShowsItsAlertEveryTimeAndStays) {
    hintOff();
    media::AudioSession::sharedInstance().setRecordPermissionAnswer(false);
    auto s = openCreateScreen();
    for (int i = 1; i <= 2; ++i) {
        s->switchBtnClicked(nullptr);
        m_loop.advance(0.5);
        // The second waits behind the first: each refusal is told, one alert at a time.
        auto told = alertsTitled("No microphone access");
        for (const auto& a : ui::Application::sharedApplication().queuedAlerts()) told.push_back(a);
        EXPECT_EQ(told.size(), size_t(i));
        EXPECT_EQ(nav->topViewController(), s);
    }
}

TEST_F(CreateScreenTest, MoreStopsThePreviewReportsAndOpensTheInfoPage) {
    hintOff();
    auto s = openCreateScreen();
    pick(makeSong(20));
    s->playButtonClicked(nullptr);
    ASSERT_TRUE(KTSoundManager::manager()->musicPlayed());
    s->navigationItem()->rightBarButtonItem()->sendAction();
    EXPECT_FALSE(KTSoundManager::manager()->musicPlayed());
    EXPECT_EQ(root->moreHits, 1);
    EXPECT_EQ(eventCount("More Button Within Category Page - Selected"), 1);
    EXPECT_EQ(s->title(), "Create Ringtone");
    // Buttons directly in the screen's view get exclusive touch; those inside the strip do not.
    EXPECT_TRUE(s->playBtn()->isExclusiveTouch());
    EXPECT_FALSE(s->waveView()->firstButton()->isExclusiveTouch());
}

// On every device the time fields hold the longest time a song shows, and every visible control
// lies inside the screen, clear of every other control and of the banner at the bottom, wherever
// the segment is and however deep the zoom (a marker off screen). The arrows and the time fields
// lie on the strip's lower band; nothing else touches the strip.
TEST_F(CreateScreenTest, EveryControlStaysClearOfTheOthersAndOfTheBannerWhateverTheSegment) {
    hintOff();
    const auto song = makeSong(180, "Long Song");
    for (const char* device : {"iphone-3.5", "iphone-3.5-retina", "iphone-4in", "ipad", "ipad-retina"}) {
        SCOPED_TRACE(device);
        setDevice(device);
        window->setFrame(ui::Screen::mainScreen().bounds());
        nav->view()->setFrame(window->bounds());
        auto s = openCreateScreen();
        ASSERT_EQ(s->view()->frame().maxY(), ui::Screen::mainScreen().bounds().height());
        for (const auto& field : {s->startTimeField(), s->endTimeField()})
            EXPECT_LE(field->font().sizeWithText("10:00.0").width, field->textRect().width());
        pick(song);
        const ui::Rect bounds = s->view()->bounds();
        const ui::Rect banner = s->view()->convertRectFromView(
            services::AdManager::sharedAdManager()->bannerFrameForSize(outside::kAdSizeBanner), nullptr);
        ASSERT_TRUE(bounds.intersects(banner));
        const ui::Rect strip = s->waveScroll()->frame();
        auto named = [](const ui::ViewPtr& v) { return v->className() + " " + v->outletName(); };
        auto check = [&](const char* when) {
            SCOPED_TRACE(when);
            std::vector<ui::ViewPtr> controls;
            for (const auto& v : s->view()->subviews()) {
                if (v->isHidden() || v->alpha() == 0 || v->frame() == bounds) continue;  // the background
                const ui::Rect f = v->frame();
                const std::string& name = v->outletName();
                // The strip's own layers lie under it.
                if (name == "waveBackgroundImg" || name == "waveScroll" || name == "waveView") {
                    EXPECT_TRUE(strip.contains(f)) << named(v);
                    continue;
                }
                EXPECT_TRUE(bounds.contains(f)) << named(v);
                EXPECT_FALSE(f.intersects(banner)) << named(v);
                EXPECT_TRUE(strip.contains(f) || !f.intersects(strip)) << named(v);
                // The wells behind the arrows hold them.
                if (name == "changePosLeftBtn" || name == "changePosRightBtn") {
                    const std::string arrow = name == "changePosLeftBtn" ? "moveToLeftBtn" : "moveToRightBtn";
                    for (const auto& other : s->view()->subviews())
                        if (other->outletName() == arrow) EXPECT_TRUE(f.contains(other->frame())) << named(v);
                    continue;
                }
                controls.push_back(v);
            }
            for (size_t i = 0; i < controls.size(); ++i)
                for (size_t j = i + 1; j < controls.size(); ++j)
                    EXPECT_FALSE(controls[i]->frame().intersects(controls[j]->frame()))
                        << named(controls[i]) << " on " << named(controls[j]);
            for (const auto& button : {s->playBtn(), s->saveMusicBtn(), s->suggestBtn(), s->fadeBtn(), s->normalizeBtn()})
                EXPECT_NE(std::find(controls.begin(), controls.end(), button), controls.end()) << named(button);
            return std::pair{s->fadeBtn()->frame(), s->normalizeBtn()->frame()};
        };
        const auto opened = check("opened");
        ASSERT_FALSE(s->moveMarkerToTime(true, 150000));
        ASSERT_FALSE(s->moveMarkerToTime(false, 179000));
        EXPECT_EQ(check("at the song's end"), opened);
        s->waveScroll()->setZoomScale(s->waveScroll()->maximumZoomScale());
        EXPECT_EQ(check("zoomed in"), opened);
        // A refused time shows its reason in the loudness line's place.
        s->startTimeField()->setText("15:00");
        s->timeFieldReturned(s->startTimeField());
        ASSERT_FALSE(s->timeMessageLbl()->isHidden());
        EXPECT_EQ(check("a time refused"), opened);
        s->hitBackButton();
        m_loop.advance(1);
    }
}

// Seen whole, a segment of two seconds puts its markers a few points apart: the second grip is
// drawn above the first, and a finger on either grip drags that marker.
TEST_F(CreateScreenTest, CloseMarkersKeepAGripEachAtTheWholeSongZoom) {
    hintOff();
    auto s = openCreateScreen();
    pick(makeSong(180, "Long Song"));
    auto wave = s->waveView();
    auto first = wave->firstButton(), second = wave->secondButton();
    struct Case {
        bool onFirstGrip;
    };
    for (const Case& c : {Case{true}, Case{false}}) {
        ASSERT_FALSE(s->moveMarkerToTime(true, 60000));
        ASSERT_FALSE(s->moveMarkerToTime(false, 62000));
        // Out to the whole song as a pinch goes.
        s->waveScroll()->zoomBy(0.01, {160, 80});
        ASSERT_EQ(s->waveScroll()->zoomScale(), s->waveScroll()->minimumZoomScale());
        ASSERT_LT(second->center().x - first->center().x, 5);
        EXPECT_TRUE(wave->gripsSpread());
        ASSERT_GT(second->imageEdgeInsets().bottom, 34);
        // The grips as the marker picture draws them, the second one raised by the insets.
        const double lowGrip = first->frame().maxY() - 10 - 17;
        const double y = c.onFirstGrip ? lowGrip : lowGrip - second->imageEdgeInsets().bottom;
        const double firstX = first->center().x, secondX = second->center().x;
        const ui::Point from = wave->convertPointToView(ui::Point{(first->center().x + second->center().x) / 2, y}, nullptr);
        const double dx = c.onFirstGrip ? -40 : 40;
        window->sendTouch(ui::TouchPhase::Began, from);
        for (int i = 1; i <= 3; ++i) window->sendTouch(ui::TouchPhase::Moved, {from.x + dx * i / 3, from.y});
        window->sendTouch(ui::TouchPhase::Ended, {from.x + dx, from.y});
        // The grabbed marker follows the finger; the other one at most makes room for the
        // smallest distance.
        const double moved = (c.onFirstGrip ? first : second)->center().x - (c.onFirstGrip ? firstX : secondX);
        const double other = (c.onFirstGrip ? second : first)->center().x - (c.onFirstGrip ? secondX : firstX);
        EXPECT_NEAR(moved, dx, 0.5);
        EXPECT_LT(std::fabs(other), wave->minDistanceBetweenButtons());
        // Apart again, both grips sit at the same height.
        EXPECT_FALSE(wave->gripsSpread());
        EXPECT_EQ(second->imageEdgeInsets().bottom, 0);
    }
}

}  // namespace
}  // namespace editorscreens
