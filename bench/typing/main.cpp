// Typing and long text: a 4 000-character subject typed into a text field, a 3 000-character
// message typed into a text view (a line break every 60 characters), and 10 000 characters of one
// paragraph (words, then no space at all) typed into a text view, one character at a time,
// with a frame drawn every 10; each prints the total and the milliseconds per character over the
// first and the last 500. Then a 100 KB text without spaces wrapped at an alert's width, and a
// day of idle time on the manual clock.
//   bench_typing
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Font.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

using namespace ui;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// `lineEvery` > 0: a Return every so many characters; `spaceEvery` > 0: a space every so many (words
// of a paragraph that wraps); neither: one long word.
void typeInto(const char* what, const std::shared_ptr<TextField>& field, int count, int lineEvery, int spaceEvery = 0) {
    auto window = Window::create(Rect{0, 0, 320, 568});
    window->addSubview(field);
    field->becomeFirstResponder();
    Renderer renderer;
    const auto start = Clock::now();
    double first = 0, middle = 0, last = 0;
    auto mark = Clock::now();
    for (int i = 0; i < count; ++i) {
        if (lineEvery > 0 && i % lineEvery == lineEvery - 1) field->handleKey(EditingKey::Return);
        else if (spaceEvery > 0 && i % spaceEvery == spaceEvery - 1) field->insertText(" ");
        else field->insertText(std::string(1, char('a' + i % 26)));
        if (i % 10 == 9) renderer.render(*window, 2);
        if (i == 499) first = msSince(mark) / 500;
        if (i == count / 2) mark = Clock::now();
        if (i == count / 2 + 499) middle = msSince(mark) / 500;
        if (i == count - 500) mark = Clock::now();
    }
    last = msSince(mark) / 500;
    std::printf("%-10s %5d characters: %8.1f ms; ms per character over the first 500 %.3f, half-way %.3f, the last 500 %.3f\n",
                what, count, msSince(start), first, middle, last);
    field->resignFirstResponder();
}

}  // namespace

int main() {
    foundation::RunLoop::setMain(std::make_shared<foundation::RunLoop>(std::make_shared<foundation::ManualClock>(0)));
    auto subject = TextField::create(Rect{60, 10, 250, 30});
    subject->setFont(Font::systemFontOfSize(15));
    typeInto("subject", subject, 4000, 0);
    auto body = TextView::create(Rect{0, 50, 320, 400});
    body->setFont(Font::systemFontOfSize(15));
    typeInto("body", body, 3000, 60);
    // A mail body as people type it: one paragraph of words, wrapping as it grows; and the same
    // without a space.
    for (const auto& [what, spaceEvery] : {std::pair{"paragraph", 6}, std::pair{"no spaces", 0}}) {
        auto text = TextView::create(Rect{0, 50, 320, 400});
        text->setFont(Font::systemFontOfSize(15));
        typeInto(what, text, 10000, 0, spaceEvery);
    }

    auto start = Clock::now();
    Size size = Font::systemFontOfSize(13).sizeWithText(std::string(100000, 'w'), 250);
    std::printf("100 KB without spaces wrapped at 250 points: %.1f ms (%.0f points tall)\n", msSince(start), size.height);

    start = Clock::now();
    auto& loop = foundation::RunLoop::main();
    int fired = 0;
    loop.after(40000, [&] { ++fired; });
    loop.advance(86400, 0.010);
    std::printf("a day on the manual clock with one timer: %.2f ms (%d fired)\n", msSince(start), fired);
    return 0;
}
