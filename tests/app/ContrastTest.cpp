// Every text on every screen the first minute meets, read from the screen as drawn: the colour the
// label draws its text in against the colour behind it (the most common pixel of its frame) has
// at least the 4.5:1 contrast of WCAG AA.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/ViewTree.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/app/AppTestSupport.h"

namespace {

struct Rgb {
    double r, g, b;
};

double luminance(Rgb c) {
    auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

double contrast(Rgb a, Rgb b) {
    double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class ContrastTest : public shelltest::AppTest {
protected:
    // The texts of the key window that read below 4.5:1, as "text (ratio)".
    std::vector<std::string> poorTexts() {
        auto window = ui::Application::sharedApplication().keyWindow();
        const double scale = ui::Screen::mainScreen().scale();
        ui::Renderer renderer;
        const auto& image = renderer.render(*window, scale);
        const unsigned char* data = cairo_image_surface_get_data(image->surface());
        const int stride = cairo_image_surface_get_stride(image->surface());
        const int w = image->pixelWidth(), h = image->pixelHeight();
        const bool alertUp = !ui::Application::sharedApplication().visibleAlerts().empty();
        // Under a sheet (a screen smaller than the window, over the one that showed it) only the
        // sheet is read: what lies behind it is dimmed.
        ui::ViewPtr sheet;
        if (auto top = ui::visibleViewController()) {
            ui::ViewPtr holder = top->navigationController() ? top->navigationController()->view() : top->view();
            ui::Rect inWindow = holder->convertRectToView(holder->bounds(), nullptr);
            if (inWindow.width() < window->bounds().width() || inWindow.height() < window->bounds().height()) sheet = holder;
        }
        std::vector<std::string> poor;
        std::function<void(const ui::ViewPtr&)> walk = [&](const ui::ViewPtr& v) {
            for (auto& sub : v->subviews()) walk(sub);
            auto label = std::dynamic_pointer_cast<ui::Label>(v);
            if (!label || label->text().empty() || !host::isShown(*label, *window)) return;
            // Under an alert's backdrop only the alert is read; a disabled control says so by its look.
            if (alertUp && !host::isInAlert(*label)) return;
            if (!alertUp && sheet && !label->isDescendantOfView(sheet.get())) return;
            if (auto button = std::dynamic_pointer_cast<ui::Button>(label->superview()); button && !button->isEnabled()) return;
            // What lies behind the text: the same frame drawn with the label hidden.
            ui::Rect r = label->convertRectToView(label->bounds(), nullptr);
            const int x0 = std::max(0, int(r.x() * scale)), x1 = std::min(w, int(r.maxX() * scale));
            const int y0 = std::max(0, int(r.y() * scale)), y1 = std::min(h, int(r.maxY() * scale));
            auto pixelsOfFrame = [&] {
                std::vector<std::uint32_t> out;
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x) out.push_back(*reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4));
                return out;
            };
            renderer.render(*window, scale);
            cairo_surface_flush(image->surface());
            auto withText = pixelsOfFrame();
            label->setHidden(true);
            renderer.render(*window, scale);
            cairo_surface_flush(image->surface());
            label->setHidden(false);
            // Covered by something opaque (a sheet over the menu): nothing of it is seen.
            if (pixelsOfFrame() == withText) return;
            ui::Color t = label->textColor();
            const double a = t.alpha() * label->alpha();
            std::vector<double> ratios;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    std::uint32_t p = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
                    Rgb back{((p >> 16) & 0xFF) / 255.0, ((p >> 8) & 0xFF) / 255.0, (p & 0xFF) / 255.0};
                    Rgb text{t.red() * a + back.r * (1 - a), t.green() * a + back.g * (1 - a), t.blue() * a + back.b * (1 - a)};
                    ratios.push_back(contrast(text, back));
                }
            if (ratios.empty()) return;
            // Nine tenths of what lies behind the text must carry it.
            std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 10, ratios.end());
            if (double ratio = ratios[ratios.size() / 10]; ratio < 4.5) {
                char shown[32];
                std::snprintf(shown, sizeof shown, " (%.2f)", ratio);
                poor.push_back(label->text() + shown);
            }
        };
        walk(window);
        return poor;
    }
    void tap(const std::string& text) {
        auto window = ui::Application::sharedApplication().keyWindow();
        auto v = host::findViewByText(*window, text);
        if (!v) v = host::findViewByOutlet(*window, text);
        ASSERT_TRUE(v) << text;
        ui::Rect b = v->bounds();
        window->tap(v->convertPointToView(ui::Point{b.midX(), b.midY()}, nullptr));
        foundation::RunLoop::main().advance(1);
    }
};

TEST_F(ContrastTest, EveryTextOfTheFirstScreensReadsAtLeastFourAndAHalfToOne) {
    // A fresh launch to the menu; the previous one, if any, ends first.
    auto relaunch = [&] {
        if (m_delegate) {
            m_delegate.reset();
            ui::Application::sharedApplication().terminate();
        }
        ui::Application::sharedApplication().reset();
        launch();
        ASSERT_TRUE(foundation::BackgroundWork::shared().waitUntilIdle(20));
        foundation::RunLoop::main().advance(5);
    };
    for (const char* device : {"iphone-4in", "ipad"}) {
        SCOPED_TRACE(device);
        setDevice(device);
        relaunch();
        EXPECT_EQ(poorTexts(), std::vector<std::string>{}) << "the menu";
        tap(std::string(device) == "ipad" ? "Create a Ringtone" : "Create Ringtone");
        EXPECT_EQ(poorTexts(), std::vector<std::string>{}) << "the hint";
        ui::Application::sharedApplication().visibleAlerts().at(0)->tapButtonAtIndex(0);
        foundation::RunLoop::main().advance(1);
        EXPECT_EQ(poorTexts(), std::vector<std::string>{}) << "the create screen";
        tap("selectMusicBtn");
        EXPECT_EQ(poorTexts(), std::vector<std::string>{}) << "the picker";
        for (const char* button : {"Help", "More"}) {
            relaunch();
            tap(button);
            EXPECT_EQ(poorTexts(), std::vector<std::string>{}) << button;
        }
        m_delegate.reset();
        ui::Application::sharedApplication().terminate();
    }
}

}  // namespace
