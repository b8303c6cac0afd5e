#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/KeyCommand.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "tests/support/MainLoop.h"

using namespace ui;

namespace {

class TextViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = Window::create(Rect{0, 0, 320, 480});
        view = TextView::create(Rect{10, 10, 200, 80});
        view->setFont(Font::systemFontOfSize(16));
        window->addSubview(view);
        view->addAction([this](Control&) { events.push_back("changed " + view->text()); }, ControlEvent::EditingChanged);
        view->addAction([this](Control&) { events.push_back("exit"); }, ControlEvent::EditingDidEndOnExit);
    }
    void TearDown() override {
        // Focus is reached through a static call and so outlives a test. It is given up here,
        // while the members the actions use still exist.
        if (auto f = TextField::firstResponder()) f->resignFirstResponder();
    }
    void type(const std::string& text) {
        // Inserts one byte at a time, so pass ASCII only: a longer character would arrive as
        // broken pieces. Each byte counts as one edit.
        for (char c : text) view->insertText(std::string(1, c));
    }

    testsupport::ManualMainLoop loop;
    std::shared_ptr<Window> window;
    std::shared_ptr<TextView> view;
    std::vector<std::string> events;
};

TEST_F(TextViewTest, ReturnStartsANewLineAndTheViewKeepsTheKeyboard) {
    ASSERT_TRUE(view->becomeFirstResponder());
    type("Hi");
    view->handleKey(EditingKey::Return);
    type("you");
    EXPECT_EQ(view->text(), "Hi\nyou");
    EXPECT_TRUE(view->isFirstResponder());
    EXPECT_EQ(events.back(), "changed Hi\nyou");
    for (auto& e : events) EXPECT_NE(e, "exit");
    // The caret sits on the second line.
    EXPECT_GT(view->caretRect().y(), view->textRect().y() + view->font().lineHeight() / 2);
    view->handleKey(EditingKey::Escape);
    EXPECT_FALSE(view->isFirstResponder());
}

// Selection works across lines: Ctrl+A selects both, the selection is
// drawn behind the text, and typing replaces it.
TEST_F(TextViewTest, ASelectionAcrossLinesIsDrawnAndTypingReplacesIt) {
    view->setText("first\nsecond");
    ASSERT_TRUE(view->becomeFirstResponder());
    auto shade = [&] {
        auto image = Renderer::renderView(*view, 1);
        return image ? image->colorAt(12, 8) : Color{};
    };
    const Color plain = shade();
    EXPECT_TRUE(sendKeyCommand(*KeyCommand::named("ctrl+a")));
    EXPECT_EQ(view->selectedText(), "first\nsecond");
    EXPECT_NE(shade(), plain);
    view->insertText("x");
    EXPECT_EQ(view->text(), "x");
}

TEST_F(TextViewTest, PastedLineBreaksAreKeptAndOtherControlsDropped) {
    // CR LF counts as one break, while a lone CR and U+2028 give one each. The tab becomes four
    // spaces, and the control byte and the invalid byte vanish.
    view->setText("a\r\nb\rc\u2028d\te\x01\xff");
    EXPECT_EQ(view->text(), "a\nb\nc\nd    e");
}

TEST_F(TextViewTest, UpAndDownMoveALineKeepingTheColumn) {
    view->setText("abcdef\nab\nabcdef");
    ASSERT_TRUE(view->becomeFirstResponder());
    view->setCaretPosition(5);  // after "abcde" on the first line
    view->handleKey(EditingKey::Down);
    // The second line starts at 7 and holds two letters, so column 5 is cut to its end, 7 + 2 = 9.
    EXPECT_EQ(view->caretPosition(), 9u);  // the end of the short line
    view->handleKey(EditingKey::Down);
    // The third line starts at 10, so this range is columns 0 to 2: the column comes from the
    // short line's end, not from the original 5.
    EXPECT_GE(view->caretPosition(), 10u);
    EXPECT_LE(view->caretPosition(), 12u);
    view->handleKey(EditingKey::Down);  // on the last line: to the end
    EXPECT_EQ(view->caretPosition(), view->text().size());
    view->handleKey(EditingKey::Up);
    view->handleKey(EditingKey::Up);
    view->handleKey(EditingKey::Up);
    // From 16, two presses climb to the first line, the third goes to its start and the fourth
    // stays there.
    view->handleKey(EditingKey::Up);  // on the first line: to the start
    EXPECT_EQ(view->caretPosition(), 0u);
}

TEST_F(TextViewTest, LongTextWrapsAndScrollsSoTheCaretStaysInView) {
    ASSERT_TRUE(view->becomeFirstResponder());
    for (int i = 0; i < 12; ++i) {
        type("line " + std::to_string(i));
        view->handleKey(EditingKey::Return);
    }
    EXPECT_GT(view->contentHeight(), view->bounds().height());
    EXPECT_GT(view->contentOffsetY(), 0);
    Rect caret = view->caretRect();
    EXPECT_GE(caret.y(), 0);
    EXPECT_LE(caret.maxY(), view->bounds().height());
    // Deleting everything brings the text back to the top.
    view->setText("");
    EXPECT_EQ(view->contentOffsetY(), 0);

    // A word longer than the width wraps rather than running off the side.
    view->setText(std::string(80, 'w'));
    EXPECT_GT(view->contentHeight(), 2 * view->font().lineHeight());
    EXPECT_LE(view->caretRect().maxX(), view->bounds().width());
}

TEST_F(TextViewTest, ATapPlacesTheCaretOnTheTappedLine) {
    view->setText("first\nsecond");
    // One and a half line heights down is the middle of the second line, and 1 point in is left of
    // the middle of "s", so the caret goes before it.
    window->tap(view->convertPointToView(Point{view->textRect().x() + 1, view->textRect().y() + view->font().lineHeight() * 1.5}, nullptr));
    EXPECT_TRUE(view->isFirstResponder());
    EXPECT_EQ(view->caretPosition(), 6u);  // the start of "second"
}

TEST_F(TextViewTest, AnEditWrapsItsParagraphAgainNotTheWholeText) {
    ASSERT_TRUE(view->becomeFirstResponder());
    for (int i = 0; i < 60; ++i) {
        type("Paragraph " + std::to_string(i) + " of a long message, wrapped at the view's width.");
        view->handleKey(EditingKey::Return);
    }
    const std::string text = view->text();
    // Read after the typing above, so that building the text is not charged to the edits measured.
    const std::size_t before = view->laidOutBytes();
    view->setCaretPosition(text.size() / 2);
    type("inserted ");
    view->handleKey(EditingKey::Up);
    view->handleKey(EditingKey::Down);
    view->handleKey(EditingKey::Backspace);
    // Each edit or move laid out a few paragraphs of some 60 bytes, not the 4 KB text.
    EXPECT_LT((view->laidOutBytes() - before) / 12, 1000u);
    // Paragraph by paragraph, the text is as tall as laid out whole.
    PangoLayout* whole = pango_layout_new(text::measuringContext());
    // Takes the text afresh, because the edits have changed it since the copy above, and the same
    // width, so that lines break at the same places.
    text::configure(whole, view->text(), view->font(), view->textRect().width(), 0, LineBreakMode::WordWrap, TextAlignment::Left);
    EXPECT_NEAR(view->contentHeight(), text::measure(whole, 0).height, 0.01);
    g_object_unref(whole);
}

// One long paragraph, as a mail body is typed: each key lays out a bounded stretch around it
// however long the paragraph grows, and the wrapped text is as tall, with the caret where, as when
// the paragraph is laid out whole.
TEST_F(TextViewTest, TypingAtTheEndOfALongParagraphCostsTheSameAndWrapsAsAWhole) {
    ASSERT_TRUE(view->becomeFirstResponder());
    std::string words;
    for (int i = 0; words.size() < 8000; ++i) words += "word" + std::to_string(i % 97) + " ";
    view->setText(words);
    const std::size_t before = view->laidOutBytes();
    type("and more words typed at the end of it all");
    EXPECT_LT((view->laidOutBytes() - before) / 42, 8000u);

    PangoLayout* whole = pango_layout_new(text::measuringContext());
    text::configure(whole, view->text(), view->font(), view->textRect().width(), 0, LineBreakMode::WordWrap, TextAlignment::Left);
    EXPECT_NEAR(view->contentHeight(), text::measure(whole, 0).height, 0.01);
    PangoRectangle end;
    pango_layout_get_cursor_pos(whole, int(view->text().size()), &end, nullptr);
    const Rect caret = view->caretRect();
    EXPECT_NEAR(caret.y() + view->contentOffsetY() - view->textRect().y(), double(end.y) / PANGO_SCALE, 0.01);
    EXPECT_NEAR(caret.x() - view->textRect().x() + 1, double(end.x) / PANGO_SCALE, 1.01);
    g_object_unref(whole);
}

}  // namespace
