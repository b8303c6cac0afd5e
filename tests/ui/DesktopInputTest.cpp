// Desktop input on the view layer: the wheel reaches the scroll view under the pointer (also one a
// selection overlay covers), Tab walks the focus, the arrows and Return work a list, and a resting
// pointer shows a tool tip.
#include <gtest/gtest.h>

#include <cmath>

#include "ViewSupport.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Focus.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

using namespace ui;

namespace {

class Zooming : public ScrollViewDelegate {
public:
    ViewPtr zoomView;
    ViewPtr viewForZoomingInScrollView(ScrollView&) override { return zoomView; }
};

class Rows : public TableViewDataSource, public TableViewDelegate {
public:
    int count = 30;
    std::vector<IndexPath> selected;
    int numberOfRowsInSection(TableView&, int) override { return count; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath&) override {
        auto cell = table.dequeueReusableCellWithIdentifier("Cell");
        return cell ? cell : TableViewCell::create(TableViewCellStyle::Default, "Cell");
    }
    void didSelectRowAtIndexPath(TableView&, const IndexPath& ip) override { selected.push_back(ip); }
};

// A window like the editor's: a list above, and a strip that only scrolls sideways with an
// overlay lying over it that takes the touches (as the markers' view does).
struct DesktopInput : ::testing::Test {
    testsupport::ManualMainLoop loop{100};
    std::shared_ptr<Window> window = Window::create({0, 0, 320, 480});
    std::shared_ptr<View> screen = View::create({0, 0, 320, 480});
    std::shared_ptr<TableView> list = TableView::create({0, 0, 320, 200});
    std::shared_ptr<ScrollView> strip = ScrollView::create({0, 250, 300, 150});
    std::shared_ptr<ImageView> wave = ImageView::create({0, 0, 1200, 150});
    std::shared_ptr<views_test::RecordingView> overlay = std::make_shared<views_test::RecordingView>(Rect{0, 250, 300, 150});
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    std::shared_ptr<Zooming> zooming = std::make_shared<Zooming>();
    void SetUp() override {
        Application::sharedApplication().reset();
        window->addSubview(screen);
        screen->addSubview(list);
        screen->addSubview(strip);
        screen->addSubview(overlay);
        strip->addSubview(wave);
        strip->setContentSize({1200, 150});
        strip->setContentInset({0, 10, 0, 10});
        strip->setContentOffset({-10, 0});
        zooming->zoomView = wave;
        strip->setDelegate(zooming);
        strip->setMinimumZoomScale(0.25);
        strip->setMaximumZoomScale(5);
        list->setDataSource(rows);
        list->setDelegate(rows);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
    }
    void TearDown() override {
        if (auto f = TextField::firstResponder()) f->resignFirstResponder();
        setFocusedView(nullptr);
        Application::sharedApplication().reset();
    }
    static bool press(const char* key) { return sendKeyCommand(*KeyCommand::named(key)); }
};

TEST_F(DesktopInput, TheWheelScrollsTheViewUnderThePointerWithinItsRange) {
    struct Case {
        const char* what;
        Point at;
        double dx, dy;
        Point listOffset, stripOffset;
        bool moved;
    };
    const double step = ScrollView::kWheelStep;
    const Case cases[] = {
        {"down over the list", {160, 100}, 0, -2, {0, 2 * step}, {-10, 0}, true},
        {"up at the list's top stays", {160, 100}, 0, 1, {0, 0}, {-10, 0}, false},
        {"a touchpad's fraction", {160, 100}, 0, -0.25, {0, 0.25 * step}, {-10, 0}, true},
        // The overlay takes touches, yet the strip under it takes the wheel: down moves on.
        {"down over the covered strip", {150, 300}, 0, -1, {0, 0}, {-10 + step, 0}, true},
        {"sideways over the strip", {150, 300}, 3, 0, {0, 0}, {-10 + 3 * step, 0}, true},
        {"back past the start stops at the inset", {150, 300}, 0, 5, {0, 0}, {-10, 0}, false},
        {"nothing scrolls between them", {160, 220}, 0, -1, {0, 0}, {-10, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        list->setContentOffset({0, 0});
        strip->setContentOffset({-10, 0});
        EXPECT_EQ(window->sendWheel(c.at, c.dx, c.dy), c.moved);
        EXPECT_EQ(list->contentOffset(), c.listOffset);
        EXPECT_EQ(strip->contentOffset(), c.stripOffset);
    }
    // The far end: the content's end plus the inset.
    window->sendWheel({150, 300}, 0, -1000);
    EXPECT_EQ(strip->contentOffset().x, 1200 + 10 - 300);
    EXPECT_TRUE(overlay->log.empty());
}

TEST_F(DesktopInput, CtrlWheelZoomsTheCoveredStripAboutThePointerAndAnAlertStopsTheWheel) {
    strip->setContentOffset({100, 0});
    const Point pointer{200, 300};
    // The content point under the pointer before and after the zoom.
    const double before = strip->convertPointFromView(pointer, nullptr).x / strip->zoomScale();
    ASSERT_TRUE(window->sendWheel(pointer, 0, -3, true));
    EXPECT_NEAR(strip->zoomScale(), std::pow(ScrollView::kWheelZoomFactor, -3), 1e-9);
    const double after = strip->convertPointFromView(pointer, nullptr).x / strip->zoomScale();
    EXPECT_NEAR(after, before, 1e-6);
    // Ctrl over the list, which does not zoom, does nothing.
    EXPECT_FALSE(window->sendWheel({160, 100}, 0, 1, true));

    auto alert = std::make_shared<AlertView>("Wait", "", std::weak_ptr<AlertViewDelegate>(), "OK");
    alert->show();
    const Point offset = strip->contentOffset();
    EXPECT_FALSE(window->sendWheel(pointer, 0, -1));
    EXPECT_EQ(strip->contentOffset(), offset);
    alert->dismissWithClickedButtonIndex(0, false);
}

TEST_F(DesktopInput, TabWalksControlsInReadingOrderAndTheKeysWorkTheFocus) {
    auto field = TextField::create({10, 410, 140, 30});
    auto ok = Button::create({200, 410, 100, 30});
    auto off = Button::create({200, 445, 100, 30});
    off->setEnabled(false);
    int presses = 0;
    ok->addAction([&](Control&) { ++presses; }, ControlEvent::TouchUpInside);
    // Added out of order: Tab follows the screen, not the order of adding.
    screen->addSubview(ok);
    screen->addSubview(off);
    screen->addSubview(field);

    EXPECT_TRUE(press("tab"));
    EXPECT_EQ(focusedView(), list);
    EXPECT_TRUE(press("tab"));
    EXPECT_EQ(focusedView(), field);
    EXPECT_TRUE(field->isFirstResponder());  // a focused field has the keyboard
    EXPECT_TRUE(press("tab"));
    EXPECT_EQ(focusedView(), ok);
    EXPECT_FALSE(field->isFirstResponder());
    ASSERT_TRUE(focusRingRect());
    EXPECT_TRUE(focusRingRect()->contains(ok->frame()));
    EXPECT_TRUE(press("return"));
    EXPECT_TRUE(press("space"));
    EXPECT_EQ(presses, 2);
    EXPECT_TRUE(press("tab"));  // the disabled button is skipped: round to the list
    EXPECT_EQ(focusedView(), list);
    EXPECT_TRUE(press("shift+tab"));
    EXPECT_EQ(focusedView(), ok);

    // A hidden focus is no focus.
    ok->setHidden(true);
    EXPECT_EQ(focusedView(), nullptr);
    EXPECT_FALSE(press("return"));
}

TEST_F(DesktopInput, ArrowsWalkAListEvenFromItsSearchFieldAndReturnPicksTheRow) {
    // Nothing focused: Down reaches the list and stands on its first row.
    EXPECT_TRUE(press("down"));
    EXPECT_EQ(focusedView(), list);
    EXPECT_EQ(list->keyboardRow(), (IndexPath{0, 0}));
    EXPECT_TRUE(press("up"));  // the first row is the top
    EXPECT_EQ(list->keyboardRow(), (IndexPath{0, 0}));
    for (int i = 0; i < 12; ++i) press("down");
    EXPECT_EQ(list->keyboardRow(), (IndexPath{0, 12}));
    // The row was scrolled into view, and the ring is on it.
    const Rect row = list->rectForRowAtIndexPath({0, 12});
    EXPECT_GE(row.minY(), list->contentOffset().y);
    EXPECT_LE(row.maxY(), list->contentOffset().y + list->bounds().height());
    ASSERT_TRUE(focusRingRect());
    EXPECT_EQ(*focusRingRect(), list->convertRectToView(row, nullptr));
    EXPECT_TRUE(press("return"));
    EXPECT_EQ(rows->selected, (std::vector<IndexPath>{{0, 12}}));

    // A search field over the list keeps typing, while Up, Down and Return work the rows.
    auto search = TextField::create({10, 205, 300, 30});
    screen->addSubview(search);
    ASSERT_TRUE(search->becomeFirstResponder());
    search->insertText("ab");
    EXPECT_TRUE(press("up"));
    EXPECT_EQ(list->keyboardRow(), (IndexPath{0, 11}));
    EXPECT_TRUE(search->isFirstResponder());
    EXPECT_EQ(search->text(), "ab");
    // The filter narrowed the list below the row: no row, and Return is the field's again.
    rows->count = 5;
    list->reloadData();
    EXPECT_FALSE(list->keyboardRow());
    EXPECT_TRUE(press("return"));
    EXPECT_FALSE(search->isFirstResponder());
    EXPECT_EQ(rows->selected.size(), 1u);
}

TEST_F(DesktopInput, ArrowsScrollAPageWithoutRows) {
    list->removeFromSuperview();
    auto page = ScrollView::create({0, 0, 320, 200});
    page->setContentSize({320, 1000});
    screen->addSubview(page);
    EXPECT_TRUE(press("down"));
    EXPECT_EQ(page->contentOffset().y, ScrollView::kWheelStep);
    EXPECT_TRUE(press("up"));
    EXPECT_EQ(page->contentOffset().y, 0);
}

TEST_F(DesktopInput, AToolTipShowsAfterTheRestAndGoesWithThePointer) {
    auto play = Button::create({100, 410, 60, 60});
    play->setToolTip("Play");
    auto plain = Button::create({200, 410, 60, 60});
    screen->addSubview(play);
    screen->addSubview(plain);

    window->sendHover({130, 440});
    loop.advance(Window::kToolTipDelay - 0.05);
    EXPECT_EQ(window->toolTipView(), nullptr);
    window->sendHover({131, 441});  // moving within the button keeps the count
    loop.advance(0.1);
    auto tip = std::dynamic_pointer_cast<Label>(window->toolTipView());
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->text(), "Play");
    EXPECT_EQ(tip->outletName(), "toolTip");
    EXPECT_EQ(tip->superview(), window);
    // Inside the window, and not over the button.
    EXPECT_TRUE(window->bounds().contains(tip->frame()));
    EXPECT_FALSE(tip->frame().intersects(play->frame()));

    window->sendHover({230, 440});  // a button without a tip
    EXPECT_EQ(window->toolTipView(), nullptr);
    EXPECT_EQ(tip->superview(), nullptr);
    loop.advance(1);
    EXPECT_EQ(window->toolTipView(), nullptr);

    // A touch hides it, and it does not come back until the pointer moves again.
    window->sendHover({130, 440});
    loop.advance(1);
    ASSERT_TRUE(window->toolTipView());
    window->tap({130, 440});
    EXPECT_EQ(window->toolTipView(), nullptr);
    loop.advance(1);
    EXPECT_EQ(window->toolTipView(), nullptr);
}

}  // namespace
