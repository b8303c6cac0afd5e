// The selection as drawn: rendered through the window's renderer and read back by regions (a
// light wash between the markers' centres, edge lines, shadows outside the edges, nothing beyond),
// and the fade button riding on the left marker.
#include <cmath>

#include "EditorViewsTestSupport.h"
#include "platform/ui/Renderer.h"

using namespace editorviews;

namespace {

const ui::Color kGround{0.2, 0.25, 0.4};

class DrawLayerTest : public EditorViewsTest {
protected:
    // At the double resolution of the phones and pads the layout is made for.
    std::shared_ptr<ui::Image> render() {
        window->setBackgroundColor(kGround);
        return ui::Renderer::renderView(*window, 2);
    }
    // Mean colour of a small block around (x, y) in window points.
    static ui::Color mean(const ui::Image& image, double xPt, double yPt) {
        const int x = int(xPt * 2), y = int(yPt * 2);
        double r = 0, g = 0, b = 0;
        int n = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                ui::Color c = image.colorAt(x + dx, y + dy);
                r += c.red(), g += c.green(), b += c.blue(), ++n;
            }
        return {r / n, g / n, b / n};
    }
    static bool isGround(const ui::Color& c) {
        return std::fabs(c.red() - kGround.red()) < 0.01 && std::fabs(c.green() - kGround.green()) < 0.01 &&
               std::fabs(c.blue() - kGround.blue()) < 0.01;
    }
    static double brightness(const ui::Color& c) { return c.red() + c.green() + c.blue(); }
};

}  // namespace

TEST_F(DrawLayerTest, HighlightLiesBetweenTheMarkersCentresWithShadowsOutside) {
    for (const char* device : {"iphone-4in", "ipad"}) {
        SCOPED_TRACE(device);
        useDevice(device);
        makeWaveView(100, 200);
        const double f = first->center().x, s = second->center().x, top = waveView->frame().origin.y;
        const double h = pad() ? 377 : 157, shadowW = pad() ? 46 : 20;
        auto image = render();
        ASSERT_TRUE(image);
        for (double y : {top + 3, top + h / 2, top + h - 3}) {
            SCOPED_TRACE(y);
            const ui::Color inside = mean(*image, (f + s) / 2, y);
            // A warm wash over the ground: redder, and brighter.
            EXPECT_GT(inside.red(), kGround.red() + 0.1);
            EXPECT_GT(brightness(inside), brightness(kGround));
            // The edge lines are stronger still (their inner half; the shadows cover the outer).
            EXPECT_GT(image->colorAt(int(f * 2), int(y * 2)).red(), inside.red() + 0.2);
            EXPECT_GT(image->colorAt(int(s * 2) - 1, int(y * 2)).red(), inside.red() + 0.2);
            // Shadows darken just outside each edge and end a shadow's width away.
            EXPECT_LT(brightness(mean(*image, f - 3, y)), brightness(kGround));
            EXPECT_LT(brightness(mean(*image, s + 3, y)), brightness(kGround));
            EXPECT_TRUE(isGround(mean(*image, f - shadowW - 4, y)));
            EXPECT_TRUE(isGround(mean(*image, s + shadowW + 4, y)));
        }
        // Nothing below the canvas.
        EXPECT_TRUE(isGround(mean(*image, (f + s) / 2, top + h + 5)));
    }
}

TEST_F(DrawLayerTest, HighlightAndFadeButtonFollowAMarkerMove) {
    makeWaveView(100, 200);
    auto fade = ui::Button::create({0, 120, 40, 30});
    waveView->addSubview(fade);
    waveView->setFadeBtn(fade);
    waveView->redrawCanvas();
    EXPECT_DOUBLE_EQ(fade->center().x, first->center().x + 20 + 3);
    EXPECT_DOUBLE_EQ(fade->center().y, 135);

    const double oldMiddle = first->center().x + 10;
    waveView->wantChangePosition(first, {50, 0});
    auto image = render();
    ASSERT_TRUE(image);
    const double top = waveView->frame().origin.y + 60;
    EXPECT_DOUBLE_EQ(fade->center().x, first->center().x + 23);
    // The part the selection gave up shows the ground again (beyond the new left shadow).
    EXPECT_TRUE(isGround(mean(*image, oldMiddle, top)));
    EXPECT_GT(mean(*image, first->center().x + 10, top).red(), kGround.red() + 0.1);
}
