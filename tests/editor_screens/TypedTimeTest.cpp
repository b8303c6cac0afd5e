// Typing the segment's start and end into the fields under the strip.
#include <gtest/gtest.h>

#include <optional>

#include "editor/screens/KTCreateRingtoneViewController.h"
#include "editor/views/KTChangePositionButton.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "tests/editor_screens/EditorScreensTestSupport.h"

namespace editorscreens {
namespace {

class TypedTimeTest : public EditorScreensTest {
protected:
    // Types into a field as the keyboard does: a tap, the characters, Return.
    void typeTime(const std::shared_ptr<ui::TextField>& field, const std::string& text) {
        ASSERT_TRUE(field);
        ASSERT_TRUE(field->becomeFirstResponder());
        field->insertText(text);
        field->handleKey(ui::EditingKey::Return);
        m_loop.advance(0.05);
    }
    // The marker's centre is on screen, inside the strip.
    static bool onScreen(const KTCreateRingtoneViewController& s, const std::shared_ptr<KTChangePositionButton>& marker) {
        const double x = marker->center().x;
        return x >= 0 && x <= s.waveView()->frame().width();
    }
};

TEST_F(TypedTimeTest, ReturnMovesTheMarkerOrRefusesWithTheReason) {
    hintOff();
    const auto song = makeSong(180);
    struct Case {
        const char* what;
        bool start;
        const char* typed;
        double from, to;          // the segment afterwards, in seconds
        const char* refusal;      // nullptr: accepted
    };
    // Each case starts on the fresh song: the segment 0.1 s to 30.1 s at zoom 1.
    const Case cases[] = {
        {"a start inside the segment", true, "12.5", 12.5, 30.1, nullptr},
        {"minutes and seconds", false, "0:20", 0.1, 20.0, nullptr},
        {"a start past the end takes the end along", true, "1:02.5", 62.5, 92.5, nullptr},
        {"a start far into the song scrolls the strip there", true, "2:20", 140.0, 170.0, nullptr},
        {"the end taken along stops at the song's end", true, "2:45", 165.0, 180.0, nullptr},
        {"exactly forty seconds", false, "40.1", 0.1, 40.1, nullptr},
        {"a short segment zooms in", false, "2", 0.1, 2.0, nullptr},
        {"too long", false, "40.2", 0.1, 30.1, "A ringtone is at most 40 seconds long"},
        {"past the song", false, "3:00.5", 0.1, 30.1, "The song is only 3:00.0 long"},
        {"a start past the song", true, "200", 0.1, 30.1, "The song is only 3:00.0 long"},
        {"shorter than the markers allow", false, "1.2", 0.1, 30.1, "A segment is at least 1.3 seconds long"},
        {"not a time", true, "1:75", 0.1, 30.1, "Type a time as 1:02.5 or 62.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = openCreateScreen();
        pick(song);
        auto field = c.start ? s->startTimeField() : s->endTimeField();
        auto marker = c.start ? s->waveView()->firstButton() : s->waveView()->secondButton();
        // A field starts with its time selected whole, so typing replaces it.
        ASSERT_TRUE(field->becomeFirstResponder());
        EXPECT_EQ(field->selectedText(), c.start ? "0:00.1" : "0:30.1");
        field->resignFirstResponder();
        typeTime(field, c.typed);

        EXPECT_NEAR(s->segmentStartMs(), c.from * 1000, 60);
        EXPECT_NEAR(s->segmentEndMs(), c.to * 1000, 60);
        if (c.refusal) {
            // In place: the field keeps the keyboard and the text, the reason shows beside it.
            EXPECT_TRUE(field->isFirstResponder());
            EXPECT_EQ(field->text(), c.typed);
            EXPECT_FALSE(s->timeMessageLbl()->isHidden());
            EXPECT_EQ(s->timeMessageLbl()->text(), c.refusal);
            field->resignFirstResponder();
            EXPECT_TRUE(s->timeMessageLbl()->isHidden());
        } else {
            EXPECT_FALSE(field->isFirstResponder());
            EXPECT_TRUE(s->timeMessageLbl()->isHidden());
            EXPECT_TRUE(onScreen(*s, s->waveView()->firstButton()));
            EXPECT_TRUE(onScreen(*s, marker));
        }
        // The fields show what Save writes.
        EXPECT_EQ(s->startTimeField()->text(),
                  KTSoundManager::manager()->labelStringFrommSec(std::round(s->segmentStartMs() / 100) * 100, 1, 1));
        EXPECT_EQ(s->endTimeField()->text(),
                  KTSoundManager::manager()->labelStringFrommSec(std::round(s->segmentEndMs() / 100) * 100, 1, 1));
        s->hitBackButton();
        m_loop.advance(1);
    }
}

TEST_F(TypedTimeTest, AZoomOnlyAsFarAsTheSegmentNeeds) {
    hintOff();
    auto s = openCreateScreen();
    pick(makeSong(120));
    // Zoomed in, a segment longer than the markers can span there zooms out just enough.
    s->waveScroll()->setZoomScale(4.0);
    typeTime(s->endTimeField(), "25");
    EXPECT_NEAR(s->segmentEndMs() - s->segmentStartMs(), 25000 - s->segmentStartMs(), 60);
    EXPECT_LT(s->waveScroll()->zoomScale(), 4.0);
    EXPECT_NEAR(s->waveScroll()->zoomScale(), 194 * 60000.0 / 291 / (25000 - s->segmentStartMs()), 0.01);
    // A segment the current zoom can show keeps the zoom.
    const double zoom = s->waveScroll()->zoomScale();
    typeTime(s->startTimeField(), "10");
    EXPECT_EQ(s->waveScroll()->zoomScale(), zoom);
    EXPECT_NEAR(s->segmentStartMs(), 10000, 60);
    EXPECT_NEAR(s->segmentEndMs(), 25000, 60);
}

TEST_F(TypedTimeTest, ATextToneIsHeldToEightSecondsAtFullZoom) {
    hintOff();
    selectEntry("c_create_texttone", "type_texttone");
    auto s = openCreateScreen(true);
    pick(makeSong(60));
    ASSERT_EQ(s->waveScroll()->zoomScale(), 5.0);
    typeTime(s->endTimeField(), "9");
    EXPECT_EQ(s->timeMessageLbl()->text(), "A text tone is at most 8 seconds long");
    s->endTimeField()->resignFirstResponder();
    typeTime(s->startTimeField(), "0:45");
    EXPECT_TRUE(s->timeMessageLbl()->isHidden());
    EXPECT_NEAR(s->segmentStartMs(), 45000, 30);
    EXPECT_GT(s->segmentEndMs(), 45000);
    EXPECT_LE(s->segmentEndMs() - s->segmentStartMs(), 8000 + 30);
    EXPECT_EQ(s->waveScroll()->zoomScale(), 5.0);
}

TEST_F(TypedTimeTest, EscapeAbandonsTheTypingAndStaysOnTheScreen) {
    hintOff();
    auto s = openCreateScreen();
    pick(makeSong(60));
    auto field = s->endTimeField();
    ASSERT_TRUE(field->becomeFirstResponder());
    field->insertText("99");
    field->handleKey(ui::EditingKey::Return);
    ASSERT_FALSE(s->timeMessageLbl()->isHidden());
    ASSERT_TRUE(ui::sendKeyCommand(*ui::KeyCommand::named("escape")));
    m_loop.advance(1);
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(field->text(), "0:30.1");
    EXPECT_TRUE(s->timeMessageLbl()->isHidden());
    EXPECT_EQ(nav->topViewController(), s);
    // With no field being edited, Escape goes back as before.
    ASSERT_TRUE(ui::sendKeyCommand(*ui::KeyCommand::named("escape")));
    m_loop.advance(1);
    EXPECT_NE(nav->topViewController(), s);
}

}  // namespace
}  // namespace editorscreens
