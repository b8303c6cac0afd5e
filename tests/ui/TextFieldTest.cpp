#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/KeyCommand.h"
#include "platform/ui/Nib.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/support/MainLoop.h"

using namespace ui;

namespace {

// A field in a window, with every editing event written down as "<event> <text>".
class TextFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = Window::create(Rect{0, 0, 320, 480});
        field = TextField::create(Rect{10, 10, 200, 30});
        window->addSubview(field);
        auto record = [this](const char* name) {
            return [this, name](Control& c) { events.push_back(std::string(name) + " " + static_cast<TextField&>(c).text()); };
        };
        field->addAction(record("begin"), ControlEvent::EditingDidBegin);
        field->addAction(record("changed"), ControlEvent::EditingChanged);
        field->addAction(record("end"), ControlEvent::EditingDidEnd);
        field->addAction(record("exit"), ControlEvent::EditingDidEndOnExit);
    }
    void TearDown() override {
        if (auto f = TextField::firstResponder()) f->resignFirstResponder();
    }
    void type(const std::string& text) {
        for (char c : text) field->insertText(std::string(1, c));
    }

    testsupport::ManualMainLoop loop;
    std::shared_ptr<Window> window;
    std::shared_ptr<TextField> field;
    std::vector<std::string> events;
};

TEST_F(TextFieldTest, TypingAndEditingKeysMoveTheCaretAndReportEachChange) {
    ASSERT_TRUE(field->becomeFirstResponder());
    type("abd");
    field->handleKey(EditingKey::Left);
    field->insertText("c");
    EXPECT_EQ(field->text(), "abcd");
    EXPECT_EQ(field->caretPosition(), 3u);

    field->handleKey(EditingKey::Home);
    field->handleKey(EditingKey::Delete);  // a
    field->handleKey(EditingKey::End);
    field->handleKey(EditingKey::Backspace);  // d
    field->handleKey(EditingKey::Right);      // at the end already: nothing
    EXPECT_EQ(field->text(), "bc");
    field->handleKey(EditingKey::Home);
    field->handleKey(EditingKey::Backspace);  // at the start: nothing
    EXPECT_EQ(field->text(), "bc");

    std::vector<std::string> expected = {"begin ",     "changed a",  "changed ab", "changed abd",
                                         "changed abcd", "changed bcd", "changed bc"};
    EXPECT_EQ(events, expected);
}

TEST_F(TextFieldTest, CaretAndDeletionStepOverWholeCharactersAndClusters) {
    // (text, backspaces from the end, what remains)
    struct Case {
        const char* text;
        int backspaces;
        const char* remains;
    };
    const Case cases[] = {
        {"Caf\xC3\xA9", 1, "Caf"},                            // é, two bytes
        {"Zoe\xCC\x88", 1, "Zo"},                             // e + combining diaeresis: one letter
        {"ok\xF0\x9F\x91\x8D", 1, "ok"},                      // 👍, four bytes
        {"a\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", 1, "a"},  // 👩‍💻, a ZWJ sequence
        {"\xE6\x97\xA5\xE6\x9C\xAC", 2, ""},                  // 日本
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        field->setText(c.text);
        for (int i = 0; i < c.backspaces; ++i) field->handleKey(EditingKey::Backspace);
        EXPECT_EQ(field->text(), c.remains);
    }

    // Left from the end lands before the cluster, never inside it; Delete then removes it whole.
    field->setText("x\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBBy");
    field->handleKey(EditingKey::Left);
    field->handleKey(EditingKey::Left);
    EXPECT_EQ(field->caretPosition(), 1u);
    field->handleKey(EditingKey::Delete);
    EXPECT_EQ(field->text(), "xy");
    // A caret asked to sit inside a character snaps back to its start.
    field->setText("\xC3\xA9t\xC3\xA9");
    field->setCaretPosition(4);
    EXPECT_EQ(field->caretPosition(), 3u);
}

TEST_F(TextFieldTest, InputIsKeptValidAndOnOneLine) {
    field->insertText("a\tb\r\nc\nd\x01" "e\xFF\xC3" "f");
    EXPECT_EQ(field->text(), "a b c def");
    field->setText("line one\nline two");
    EXPECT_EQ(field->text(), "line one line two");
    EXPECT_EQ(field->caretPosition(), field->text().size());
    events.clear();
    field->insertText("\x02\xFE");  // nothing left to insert: no change reported
    EXPECT_TRUE(events.empty());
}

TEST_F(TextFieldTest, FocusMovesBetweenFieldsAndReturnOrEscapeEndEditing) {
    auto other = TextField::create(Rect{10, 50, 200, 30});
    window->addSubview(other);
    field->becomeFirstResponder();
    EXPECT_TRUE(other->becomeFirstResponder());
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(TextField::firstResponder(), other);
    EXPECT_EQ(events, (std::vector<std::string>{"begin ", "end "}));

    events.clear();
    field->becomeFirstResponder();
    type("hi");
    field->handleKey(EditingKey::Return);
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(events, (std::vector<std::string>{"begin ", "changed h", "changed hi", "exit hi", "end hi"}));

    events.clear();
    field->becomeFirstResponder();
    field->handleKey(EditingKey::Escape);
    EXPECT_EQ(field->text(), "hi");
    EXPECT_EQ(events, (std::vector<std::string>{"begin hi", "end hi"}));

    // A disabled field cannot take the keyboard; one that leaves the window gives it up.
    field->setEnabled(false);
    EXPECT_FALSE(field->becomeFirstResponder());
    other->becomeFirstResponder();
    other->removeFromSuperview();
    EXPECT_EQ(TextField::firstResponder(), nullptr);
}

// Selecting as on the desktop, through the keyboard commands the hosts send: what each sequence
// selects, and what typing "X" (or Backspace) then leaves.
TEST_F(TextFieldTest, KeysSelectAndTypingOrErasingReplacesTheSelection) {
    struct Case {
        std::vector<const char*> keys;
        const char* selected;
        const char* typed;  // then "X", or Backspace when null
        const char* after;
    };
    const Case cases[] = {
        {{"ctrl+a"}, "1:02.5", "X", "X"},
        {{"home", "shift+end"}, "1:02.5", "X", "X"},
        {{"shift+home"}, "1:02.5", nullptr, ""},
        {{"home", "right", "shift+right", "shift+right"}, ":0", "X", "1X2.5"},
        {{"shift+left", "shift+left", "shift+right"}, "5", nullptr, "1:02."},
        // An arrow ends the selection at its side; the caret then types there.
        {{"ctrl+a", "left"}, "", "X", "X1:02.5"},
        {{"ctrl+a", "right"}, "", "X", "1:02.5X"},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (auto* k : c.keys) trace += std::string(k) + " ";
        SCOPED_TRACE(trace);
        field->setText("1:02.5");
        ASSERT_TRUE(field->becomeFirstResponder());
        for (auto* k : c.keys) EXPECT_TRUE(sendKeyCommand(*KeyCommand::named(k)));
        EXPECT_EQ(field->selectedText(), c.selected);
        if (c.typed) field->insertText(c.typed);
        else sendKeyCommand(*KeyCommand::named("backspace"));
        EXPECT_EQ(field->text(), c.after);
        EXPECT_FALSE(field->hasSelection());
        field->resignFirstResponder();
    }
}

// A double-click selects the word under the pointer; a single one places the caret.
TEST_F(TextFieldTest, ADoubleClickSelectsTheWord) {
    field->setText("night drive 2");
    Rect t = field->textRect();
    const double x = t.x() + Font::systemFontOfSize(17).sizeWithText("night dr").width;
    const Point at = field->convertPointToView(Point{x, t.midY()}, nullptr);
    window->sendTouch(TouchPhase::Began, at, 0, 2);
    window->sendTouch(TouchPhase::Ended, at, 0, 2);
    EXPECT_EQ(field->selectedText(), "drive");
    window->tap(at);
    EXPECT_FALSE(field->hasSelection());
    EXPECT_EQ(field->caretPosition(), 8u);
}

TEST_F(TextFieldTest, TapFocusesAtTheTappedCharacterAndTheClearButtonEmpties) {
    field->setClearButtonMode(TextFieldViewMode::WhileEditing);
    field->setText("iiiiWWWW");
    EXPECT_FALSE(field->isClearButtonShown());

    // Tap just right of the fourth letter's middle (the narrow "i"s): the caret goes after it.
    Rect t = field->textRect();
    double x = t.x() + Font::systemFontOfSize(17).sizeWithText("iiii").width + 1;
    window->tap(field->convertPointToView(Point{x, t.midY()}, nullptr));
    ASSERT_TRUE(field->isFirstResponder());
    EXPECT_EQ(field->caretPosition(), 4u);
    EXPECT_TRUE(field->isClearButtonShown());

    events.clear();
    window->tap(field->convertPointToView(field->clearButtonRect().center(), nullptr));
    EXPECT_EQ(field->text(), "");
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(events, (std::vector<std::string>{"changed "}));
}

TEST_F(TextFieldTest, LongTextScrollsToKeepTheCaretInside) {
    field->becomeFirstResponder();
    field->setText(std::string(80, 'W'));
    Rect t = field->textRect();
    Rect caret = field->caretRect();
    EXPECT_LE(caret.maxX(), t.maxX() + 1.5);
    EXPECT_GE(caret.x(), t.x() - 1.5);
    field->handleKey(EditingKey::Home);
    EXPECT_NEAR(field->caretRect().midX(), t.x(), 1.5);
}

// Short text sits where the alignment puts it, and the caret and taps agree with what is drawn;
// text longer than the field scrolls as a left-aligned one does.
TEST_F(TextFieldTest, AlignedShortTextKeepsCaretAndTapsWhereItIsDrawn) {
    const double width = Font::systemFontOfSize(17).sizeWithText("1:02").width;
    const Rect t = field->textRect();
    struct Case {
        TextAlignment alignment;
        double textStart;
    } cases[] = {{TextAlignment::Left, t.x()},
                 {TextAlignment::Center, t.x() + (t.width() - width) / 2},
                 {TextAlignment::Right, t.maxX() - width}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.alignment));
        field->setTextAlignment(c.alignment);
        field->setText("1:02");
        ASSERT_TRUE(field->becomeFirstResponder());
        field->handleKey(EditingKey::End);
        EXPECT_NEAR(field->caretRect().midX(), c.textStart + width, 1.5);
        // A tap just left of the text's first character puts the caret before it.
        window->tap(field->convertPointToView(Point{c.textStart + 1, t.midY()}, nullptr));
        EXPECT_EQ(field->caretPosition(), 0u);
        field->resignFirstResponder();
    }
    EXPECT_TRUE(field->setNibProperty("textAlignment", foundation::Value("right")));
    EXPECT_EQ(field->textAlignment(), TextAlignment::Right);
    field->setText(std::string(80, 'W'));
    field->becomeFirstResponder();
    EXPECT_LE(field->caretRect().maxX(), t.maxX() + 1.5);
    field->handleKey(EditingKey::Home);
    EXPECT_NEAR(field->caretRect().midX(), t.x(), 1.5);
}

TEST_F(TextFieldTest, NibPropertiesAndEditingEventNames) {
    EXPECT_TRUE(field->setNibProperty("placeholder", foundation::Value("Search")));
    EXPECT_TRUE(field->setNibProperty("borderStyle", foundation::Value("roundedRect")));
    EXPECT_TRUE(field->setNibProperty("clearButtonMode", foundation::Value("always")));
    EXPECT_FALSE(field->setNibProperty("borderStyle", foundation::Value("wavy")));
    EXPECT_EQ(field->placeholder(), "Search");
    EXPECT_EQ(field->borderStyle(), TextBorderStyle::RoundedRect);
    EXPECT_EQ(field->clearButtonMode(), TextFieldViewMode::Always);
    EXPECT_EQ(controlEventFromName("editingChanged"), ControlEvent::EditingChanged);
    EXPECT_EQ(controlEventFromName("editingDidEndOnExit"), ControlEvent::EditingDidEndOnExit);
    EXPECT_TRUE(std::dynamic_pointer_cast<TextField>(Nib::createObject("TextField")));
}

TEST_F(TextFieldTest, AnEditLaysOutThePieceAroundItNotTheWholeText) {
    ASSERT_TRUE(field->becomeFirstResponder());
    std::string expected;
    for (int i = 0; expected.size() < 6000; ++i) expected += "word" + std::to_string(i) + (i % 7 ? " " : "");
    type(expected);
    // Edits at the end, in the middle and at the start each cost about the same, however long the
    // text has grown: a few pieces of a few hundred bytes, never the whole text.
    const std::size_t before = field->laidOutBytes();
    int edits = 0;
    for (std::size_t at : {expected.size(), expected.size() / 2, std::size_t(0)}) {
        field->setCaretPosition(at);
        for (int i = 0; i < 20; ++i, ++edits) {
            field->insertText("x\u00e9");
            expected.insert(at + std::size_t(i) * 3, "x\u00e9");
        }
        // Each takes one letter: five "xé" go.
        for (int i = 0; i < 10; ++i, ++edits) field->handleKey(EditingKey::Backspace);
        expected.erase(at + 60 - 15, 15);
    }
    EXPECT_EQ(field->text(), expected);
    EXPECT_LT((field->laidOutBytes() - before) / std::size_t(edits), 3000u);
    // The caret is drawn where the text says it is.
    Rect t = field->textRect();
    Rect caret = field->caretRect();
    EXPECT_GE(caret.x(), t.x() - 1.5);
    EXPECT_LE(caret.maxX(), t.maxX() + 1.5);
    field->handleKey(EditingKey::End);
    EXPECT_NEAR(field->caretRect().midX(), t.maxX(), 1.5);
}

}  // namespace
