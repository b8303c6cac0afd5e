// Renders a full phone screen of views (navigation strip, a table of ten rows with labels and
// icons, a row of buttons) at double resolution, frame after frame, and prints frames per second.
//   bench_render [seconds] [output.png]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

using namespace ui;

namespace {

std::shared_ptr<Image> makeIcon(Color a, Color b) {
    GraphicsContext c({29, 29}, 2);
    c.setFillColor(a);
    c.beginPath();
    c.addRoundedRect({0, 0, 29, 29}, 6);
    c.fillPath();
    c.setFillColor(b);
    c.fillEllipseInRect({7, 7, 15, 15});
    return c.imageFromContext();
}

std::shared_ptr<Image> makeBarBackground() {
    GraphicsContext c({1, 44}, 2);
    for (int y = 0; y < 44; ++y) {
        double t = y / 43.0;
        c.setFillColor(Color(0.30 - 0.15 * t, 0.35 - 0.15 * t, 0.45 - 0.15 * t, 1));
        c.fillRect({0, double(y), 1, 1});
    }
    return c.imageFromContext();
}

class Menu : public TableViewDataSource, public TableViewDelegate {
public:
    std::shared_ptr<Image> icons[3] = {makeIcon(Color(0.9, 0.3, 0.2, 1), Color::whiteColor()),
                                       makeIcon(Color(0.2, 0.6, 0.9, 1), Color::whiteColor()),
                                       makeIcon(Color(0.3, 0.8, 0.4, 1), Color::whiteColor())};
    int numberOfRowsInSection(TableView&, int) override { return 40; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
        auto cell = t.dequeueReusableCellWithIdentifier("Cell");
        if (!cell) {
            cell = TableViewCell::create(TableViewCellStyle::Subtitle, "Cell");
            cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        }
        static const char* titles[] = {"Create Ringtone", "Create Text Tone", "Record Ringtone", "Record Text Tone",
                                       "More Apps"};
        cell->textLabel()->setText(titles[ip.row % 5]);
        cell->detailTextLabel()->setText("Entry " + std::to_string(ip.row + 1));
        cell->imageView()->setImage(icons[ip.row % 3]);
        return cell;
    }
    double heightForRowAtIndexPath(TableView&, const IndexPath&) override { return 48; }
};

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    const double scale = 2.0;

    auto window = Window::create({0, 0, 320, 568});
    window->setBackgroundColor(Color::whiteColor());

    auto bar = ImageView::create({0, 0, 320, 44});
    bar->setImage(makeBarBackground());
    window->addSubview(bar);
    auto title = Label::create({80, 0, 160, 44});
    title->setText("Ringtones");
    title->setFont(Font::boldSystemFontOfSize(20));
    title->setTextColor(Color::whiteColor());
    title->setShadowColor(Color(0, 0, 0, 0.5));
    title->setTextAlignment(TextAlignment::Center);
    window->addSubview(title);
    for (int i = 0; i < 2; ++i) {
        auto b = Button::buttonWithType(ButtonType::RoundedRect);
        b->setFrame({i == 0 ? 5.0 : 255.0, 7, 60, 30});
        b->setTitle(i == 0 ? "Help" : "More");
        window->addSubview(b);
    }

    auto menu = std::make_shared<Menu>();
    auto table = TableView::create({0, 44, 320, 480});
    table->setDataSource(menu);
    table->setDelegate(menu);
    window->addSubview(table);

    auto toolbar = View::create({0, 524, 320, 44});
    toolbar->setBackgroundColor(Color(0.2, 0.2, 0.25, 1));
    window->addSubview(toolbar);
    for (int i = 0; i < 4; ++i) {
        auto b = Button::create({10.0 + i * 78, 6, 66, 32});
        b->setBackgroundImage(menu->icons[i % 3]);
        b->setTitle(std::to_string(i + 1));
        toolbar->addSubview(b);
    }

    Renderer renderer;
    renderer.render(*window, scale);  // warm-up: fonts, glyph caches, first layout
    if (argc > 2) renderer.render(*window, scale)->writePNG(argv[2]);

    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    int frames = 0;
    double elapsed = 0;
    while (elapsed < seconds) {
        // A little scrolling each frame keeps cell reuse and layout in the measurement.
        table->setContentOffset({0, double((frames * 3) % 600)});
        renderer.render(*window, scale);
        ++frames;
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    }
    auto img = renderer.render(*window, scale);
    std::printf("bench_render: %dx%d pixels, %d frames in %.2f s: %.1f frames per second (goal 120)\n",
                img->pixelWidth(), img->pixelHeight(), frames, elapsed, frames / elapsed);
    return 0;
}
