// The record screen: the press-and-release logic of its button, the running time label, the
// hand-over to the create screen and the failure path.
#include <gtest/gtest.h>

#include "editor/screens/KTRecordRingtoneViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "tests/editor_screens/EditorScreensTestSupport.h"

namespace editorscreens {
namespace {

class RecordScreenTest : public EditorScreensTest {
protected:
    // The create screen of a record entry, with the record screen slid in over it.
    std::shared_ptr<KTRecordRingtoneViewController> openRecordScreen() {
        selectEntry("c_create_texttone", "type_texttone");
        openCreateScreen(true);
        screen->goToRecordScreen();
        m_loop.advance(1);
        auto record = std::dynamic_pointer_cast<KTRecordRingtoneViewController>(nav->topViewController());
        EXPECT_TRUE(record);
        return record;
    }
    static void press(const std::shared_ptr<ui::Button>& b, unsigned upEvent = ui::ControlEvent::TouchUpInside) {
        b->sendActionsForControlEvents(ui::ControlEvent::TouchDown);
        b->sendActionsForControlEvents(upEvent);
    }
};

TEST_F(RecordScreenTest, RecordsWithARunningLabelAndHandsTheTakeToTheCreateScreen) {
    auto record = openRecordScreen();
    ASSERT_TRUE(record);
    // The song-picking hint has no place on the way to a recording.
    EXPECT_TRUE(alertsTitled("How it works").empty());
    // The title key has "record" for "create".
    EXPECT_EQ(record->title(), "Record Text Tone");
    auto button = record->recordSoundBtn();
    EXPECT_TRUE(record->textRecordLbl()->isHidden());

    // Pressing and leaving the button outside lights the lamp and puts it out, nothing more.
    button->sendActionsForControlEvents(ui::ControlEvent::TouchDown);
    EXPECT_TRUE(record->lampImg()->isHighlighted());
    button->sendActionsForControlEvents(ui::ControlEvent::TouchUpOutside);
    EXPECT_FALSE(record->lampImg()->isHighlighted());
    EXPECT_FALSE(record->isRecording());

    // The first tap starts on release; the label shows the time from before each tick.
    press(button);
    EXPECT_TRUE(record->isRecording());
    EXPECT_TRUE(record->lampImg()->isHighlighted());
    EXPECT_FALSE(record->textRecordLbl()->isHidden());
    EXPECT_EQ(button->imageForState(ui::ControlState::Normal)->name(), "Record_Stop_Off_Texttone-568h@2x.png");
    m_loop.advance(0.1);
    EXPECT_EQ(record->timeLbl()->text(), "0:00.0");
    m_loop.advance(0.2);
    EXPECT_EQ(record->timeLbl()->text(), "0:00.2");
    m_loop.advance(1.0);
    EXPECT_EQ(record->timeLbl()->text(), "0:01.2");

    // The second tap stops on touch down; the take comes back to the create screen.
    press(button);
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return nav->topViewController() == screen; }, 10));
    m_loop.advance(1);
    EXPECT_EQ(eventCount("Text Tone - Recorded"), 1);
    auto manager = KTSoundManager::manager();
    EXPECT_TRUE(manager->haveRecord());
    EXPECT_GT(manager->lengthActiveElemet(), 1000);
    EXPECT_EQ(screen->artistNameLbl()->text(), "MyRecording");
    EXPECT_EQ(screen->songNameLbl()->text(), "");
    EXPECT_FALSE(screen->waveScroll()->isHidden());
    // A text tone's strip is at the largest zoom; returning with a take never shows the hint.
    EXPECT_EQ(screen->waveScroll()->zoomScale(), 5.0);
    EXPECT_TRUE(alertsTitled("How it works").empty());
    EXPECT_FALSE(record->timerRunning());
}

TEST_F(RecordScreenTest, BackBeforeRecordingReturnsQuietlyAFailureGoesToTheMenu) {
    auto record = openRecordScreen();
    ASSERT_TRUE(record);
    record->hitBackButton();
    m_loop.advance(1);
    EXPECT_EQ(nav->topViewController(), screen);
    EXPECT_TRUE(alertsTitled("Save record error").empty());

    screen->switchBtnClicked(nullptr);
    m_loop.advance(1);
    record = std::dynamic_pointer_cast<KTRecordRingtoneViewController>(nav->topViewController());
    ASSERT_TRUE(record);
    press(record->recordSoundBtn());
    m_loop.advance(0.5);
    record->recordFailed();
    m_loop.advance(1);
    auto alerts = alertsTitled("Save record error");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->message(), "You should try to record the sound again.");
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(record->timeLbl()->text(), "0:00.0");
    EXPECT_FALSE(record->timerRunning());
    KTSoundManager::manager()->stopRecordSound();
}

TEST_F(RecordScreenTest, WithoutAMicrophoneTheScreenSaysSoAndStaysIdle) {
    media::AudioSession::sharedInstance().setInputDeviceFactory([](int, int) { return nullptr; });
    auto record = openRecordScreen();
    ASSERT_TRUE(record);
    // Said as the screen opens...
    auto alerts = alertsTitled("No microphone found");
    ASSERT_EQ(alerts.size(), 1u);
    alerts[0]->tapButtonAtIndex(0);
    m_loop.advance(1);
    // ...and again on the record tap, which leaves the screen idle: no clock, no take.
    press(record->recordSoundBtn());
    m_loop.advance(1);
    EXPECT_FALSE(record->isRecording());
    EXPECT_FALSE(record->timerRunning());
    EXPECT_FALSE(record->lampImg()->isHighlighted());
    EXPECT_TRUE(record->textRecordLbl()->isHidden());
    ASSERT_EQ(alertsTitled("No microphone found").size(), 1u);
    alertsTitled("No microphone found")[0]->tapButtonAtIndex(0);
    m_loop.advance(1);
    // Back leaves for the create screen, with no failure.
    record->hitBackButton();
    m_loop.advance(1);
    EXPECT_EQ(nav->topViewController(), screen);
    EXPECT_TRUE(alertsTitled("Save record error").empty());
    EXPECT_EQ(eventCount("Text Tone - Recorded"), 0);
}

}  // namespace
}  // namespace editorscreens
