#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "ViewSupport.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

using namespace ui;

namespace {

// Remembers the rectangles it was asked to draw.
class CountingView : public View {
public:
    using View::View;
    std::vector<Rect> drawn;
    void drawRect(GraphicsContext& c, const Rect& rect) override {
        drawn.push_back(rect);
        c.setFillColor(Color(0.2, 0.3, 0.9, 1));
        c.fillEllipseInRect(bounds().insetBy(2, 2));
    }
};

// Index of the first pixel that differs, or -1. cairo rasterises antialiased edges a shade
// differently inside a clip, so a few levels per channel are tolerated; a stale pixel is off
// by far more.
long firstDifference(const Image& a, const Image& b) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return 0;
    auto near = [](std::uint32_t p, std::uint32_t q) {
        for (int shift : {0, 8, 16, 24})
            if (std::abs(int((p >> shift) & 255) - int((q >> shift) & 255)) > 12) return false;
        return true;
    };
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x)
            if (!near(a.pixelAt(x, y), b.pixelAt(x, y))) return long(y) * a.pixelWidth() + x;
    return -1;
}

struct ViewsRedraw : ::testing::Test {
    testsupport::ManualMainLoop loop{100};
    std::shared_ptr<Window> window = Window::create({0, 0, 120, 90});
    std::shared_ptr<View> box = View::create({10, 10, 30, 20});
    std::shared_ptr<View> line = View::create({50, 0, 2, 90});
    std::shared_ptr<Label> label = Label::create({5, 60, 100, 20});
    std::shared_ptr<ScrollView> scroll = ScrollView::create({60, 10, 50, 40});
    std::shared_ptr<CountingView> content = std::make_shared<CountingView>(Rect{0, 0, 200, 40});
    std::shared_ptr<View> parent = View::create({70, 55, 30, 30});
    std::shared_ptr<View> overhang = View::create({20, 20, 20, 20});  // sticks out of its parent
    Renderer renderer;

    void SetUp() override {
        window->setBackgroundColor(Color::whiteColor());
        box->setBackgroundColor(Color::redColor());
        line->setBackgroundColor(Color::blackColor());
        label->setText("Ringtone");
        scroll->setContentSize({200, 40});
        scroll->addSubview(content);
        parent->setBackgroundColor(Color(0, 0.5, 0, 1));
        overhang->setBackgroundColor(Color(0.5, 0, 0.5, 0.7));
        parent->addSubview(overhang);
        for (auto& v : std::vector<ViewPtr>{box, label, scroll, parent, line}) window->addSubview(v);
        renderer.render(*window, 2);
    }
    // After each change the kept bitmap, repainted only where views said, must equal a full render.
    ::testing::AssertionResult matchesFullRender() {
        auto partial = renderer.render(*window, 2);
        auto full = Renderer::renderView(*window, 2);
        long at = firstDifference(*partial, *full);
        if (at < 0) return ::testing::AssertionSuccess();
        int x = int(at % partial->pixelWidth()), y = int(at / partial->pixelWidth());
        return ::testing::AssertionFailure() << "first stale pixel at " << x << "," << y << ": "
                                             << partial->colorAt(x, y).description() << " instead of "
                                             << full->colorAt(x, y).description();
    }
};

}  // namespace

TEST_F(ViewsRedraw, RepaintingOnlyTheInvalidRegionShowsWhatAFullRenderShows) {
    struct Change {
        const char* what;
        std::function<void()> apply;
    } changes[] = {
        {"move", [&] { box->setFrame({14, 30, 30, 20}); }},
        {"move the play line", [&] { line->setCenter({80.5, 45}); }},
        {"hide", [&] { box->setHidden(true); }},
        {"show", [&] { box->setHidden(false); }},
        {"fade", [&] { box->setAlpha(0.3); }},
        {"recolour", [&] { box->setBackgroundColor(Color::blueColor()); }},
        {"transform", [&] { box->setTransform(AffineTransform::makeRotation(0.4)); }},
        {"text", [&] { label->setText("Text tone"); }},
        {"scroll", [&] { scroll->setContentOffset({37.5, 0}); }},
        {"move a parent with an overhanging child", [&] { parent->setCenter({40, 50}); }},
        {"remove", [&] { box->removeFromSuperview(); }},
        {"add", [&] { window->insertSubview(box, 0); }},
        {"reorder", [&] { window->bringSubviewToFront(box); }},
        {"layer", [&] {
             auto dot = Layer::create();
             dot->setFrame({1, 1, 6, 6});
             dot->setBackgroundColor(Color::greenColor());
             label->layer()->addSublayer(dot);
         }},
        {"animate", [&] {
             View::animate(0.2, [&] { parent->setFrame({5, 5, 60, 60}); });
             loop.advance(0.07);
         }},
        {"animation ends", [&] { loop.advance(0.2); }},
    };
    for (auto& c : changes) {
        c.apply();
        EXPECT_TRUE(matchesFullRender()) << c.what;
    }
}

TEST_F(ViewsRedraw, AMovingLineRepaintsOnlyWhereItWasAndIsAndSkipsOtherViews) {
    renderer.render(*window, 2);
    EXPECT_TRUE(renderer.changedPixels().empty()) << "nothing changed, nothing drawn";
    EXPECT_EQ(renderer.drawnViewCount(), 0);

    content->drawn.clear();
    line->setCenter({21, 45});  // from x 50..52 to 20..22: two thin strips
    renderer.render(*window, 2);
    int pixels = 0;
    for (auto& r : renderer.changedPixels()) pixels += r.width * r.height;
    // Two strips, each 2 points and a point's margin either side, at 2x.
    EXPECT_LE(pixels, 2 * ((2 + 2) * 2 * 90 * 2));
    EXPECT_GT(pixels, 0);
    // The scroll view lies far from both strips: neither it nor its content was drawn.
    EXPECT_TRUE(content->drawn.empty());

    // A change inside the content draws just that part, in the content's coordinates.
    content->setNeedsDisplayInRect({100, 10, 5, 5});  // offscreen part of the content: nothing
    renderer.render(*window, 2);
    EXPECT_TRUE(content->drawn.empty());
    content->setNeedsDisplayInRect({10, 10, 5, 5});
    renderer.render(*window, 2);
    ASSERT_EQ(content->drawn.size(), 1u);
    EXPECT_TRUE(Rect(10, 10, 5, 5).contains(content->drawn[0]) || content->drawn[0].contains(Rect(10, 10, 5, 5)));
    EXPECT_LE(content->drawn[0].width(), 5 + 2 * Window::kInvalidMargin);
}

// A line that creeps a twentieth of a point per step is drawn on whole pixels of the screen, so
// only the steps that reach the next pixel redraw anything, and what shows is always current.
TEST_F(ViewsRedraw, AViewOnWholePixelsRedrawsOnlyWhenItReachesTheNextPixel) {
    const double scale = Screen::mainScreen().scale();
    line->setSnapsToPixels(true);
    renderer.render(*window, scale);
    int redraws = 0;
    for (int step = 1; step <= 40; ++step) {
        line->setCenter({51 + 0.05 * step, 45});
        renderer.render(*window, scale);
        if (!renderer.changedPixels().empty()) ++redraws;
        auto full = Renderer::renderView(*window, scale);
        ASSERT_EQ(firstDifference(*renderer.render(*window, scale), *full), -1) << "step " << step;
    }
    EXPECT_EQ(redraws, int(2 * scale)) << "two points crossed";
    EXPECT_DOUBLE_EQ(line->center().x, 53) << "the line's position itself stays exact";
}

TEST_F(ViewsRedraw, AResizedOrFreshBitmapIsDrawnWhole) {
    window->setFrame({0, 0, 100, 80});
    renderer.render(*window, 2);
    ASSERT_EQ(renderer.changedPixels().size(), 1u);
    EXPECT_EQ(renderer.changedPixels()[0], (PixelRect{0, 0, 200, 160}));
    renderer.render(*window, 1);
    EXPECT_EQ(renderer.changedPixels()[0], (PixelRect{0, 0, 100, 80}));
}
