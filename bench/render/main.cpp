// Renders a full phone screen of views (navigation strip, a table of ten rows with labels and
// icons, a row of buttons) at double resolution, frame after frame, and prints frames per second.
// Then two partial frames: a 2-point play line moving across that screen, and a strip 200 000
// pixels wide scrolled by 10 points; each prints milliseconds per frame.
// Last, the idle cost: the application itself on its menu in a window (under Xvfb when it is
// installed, else SDL's offscreen driver), the More button blinking, and the share of a core it
// uses at rest.
//   bench_render [seconds] [output.png]
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "bench/support/Figures.h"
#include "bench/support/Process.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

using namespace ui;

namespace {

// Drawn at scale 2, the same scale main renders at, so a 29-point icon is 58 pixels across. The
// disc starts at 7 and is 15 wide, which leaves an even margin of 7 on each side.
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

// The shade changes only from top to bottom, so a column one point wide holds the whole gradient.
std::shared_ptr<Image> makeBarBackground() {
    GraphicsContext c({1, 44}, 2);
    for (int y = 0; y < 44; ++y) {
        // Dividing by 43, not 44, makes t reach exactly 1 on the last row, which ends at (0.15,
        // 0.20, 0.30).
        double t = y / 43.0;
        c.setFillColor(Color(0.30 - 0.15 * t, 0.35 - 0.15 * t, 0.45 - 0.15 * t, 1));
        c.fillRect({0, double(y), 1, 1});
    }
    return c.imageFromContext();
}

class Menu : public TableViewDataSource, public TableViewDelegate {
public:
    // Drawn once when the menu is made and shared by the table rows and the toolbar buttons, so
    // making icons adds nothing to the timed frames.
    std::shared_ptr<Image> icons[3] = {makeIcon(Color(0.9, 0.3, 0.2, 1), Color::whiteColor()),
                                       makeIcon(Color(0.2, 0.6, 0.9, 1), Color::whiteColor()),
                                       makeIcon(Color(0.3, 0.8, 0.4, 1), Color::whiteColor())};
    // 40 rows of 48 points are 1920 points of content in a table 480 high: ten rows fit exactly,
    // and the offset can grow to 1440.
    int numberOfRowsInSection(TableView&, int) override { return 40; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
        // A reused cell still shows the row it had before, so text, detail and icon are set on
        // every call. The disclosure arrow is the same for all rows and is set only on creation.
        // Row 7, for example, gets titles[2], "Entry 8" and icons[1].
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

// Runs `frame` repeatedly for about `seconds` and returns milliseconds per frame.
template <class F>
double msPerFrame(double seconds, F frame) {
    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    int frames = 0;
    double elapsed = 0;
    // At least ten frames run even when seconds is 0, so the division below never meets zero
    // frames. The play line's measurement also relies on it, since it takes its counts on frame
    // index 5.
    while (elapsed < seconds || frames < 10) {
        frame(frames);
        ++frames;
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    }
    return elapsed * 1000 / frames;
}

// A wave-like tile for the strip: 40 x 157 pixels of bars.
std::shared_ptr<Image> makeStripTile() {
    GraphicsContext c({40, 157}, 1);
    c.setFillColor(Color(0.1, 0.12, 0.2, 1));
    c.fillRect({0, 0, 40, 157});
    c.setFillColor(Color(0.3, 0.8, 0.5, 1));
    // Bars one pixel wide with a one-pixel gap, mirrored about the middle at 78.5. At x = 0, h is
    // 20 and the bar spans 58.5 to 98.5.
    for (int x = 0; x < 40; x += 2) {
        double h = 20 + 60 * std::abs(std::sin(x * 0.37));
        c.fillRect({double(x), 78.5 - h, 1, 2 * h});
    }
    return c.imageFromContext();
}

namespace fs = std::filesystem;

// The share of one core the application uses at rest on its menu, measured over `seconds` once
// its first frame is up and the launch's background work has had time to end.
std::optional<double> idleCpuOnTheMenu(double seconds, std::string& where) {
    const fs::path work = fs::temp_directory_path() / ("tonesmith-bench-idle-" + std::to_string(getpid()));
    fs::create_directories(work / "music");
    std::vector<std::pair<std::string, std::string>> env = {
        {"TONESMITH_RESOURCES", TONESMITH_RESOURCES_DIR}, {"TONESMITH_LAUNCH_REPORT", (work / "report").string()},
        {"TONESMITH_REACHABILITY", "unreachable"}, {"TONESMITH_AUDIO", "null"}, {"XDG_CONFIG_HOME", (work / "config").string()}};
    pid_t xvfb = -1;
    const std::string display = ":" + std::to_string(90 + getpid() % 500);
    const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
    if (!fs::exists(socket)) xvfb = bench::spawn({"Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {});
    for (int i = 0; i < 300 && xvfb > 0 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (xvfb > 0 && fs::exists(socket)) {
        env.push_back({"DISPLAY", display});
        where = "in a window under Xvfb";
    } else {
        env.push_back({"SDL_VIDEODRIVER", "offscreen"});
        where = "in a window on SDL's offscreen driver";
    }
    pid_t app = bench::spawn({TONESMITH_BIN, "--home", (work / "home").string(), "--music-dir", (work / "music").string()}, env);
    for (int i = 0; i < 2000 && !fs::exists(work / "report"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::optional<double> share;
    if (fs::exists(work / "report")) {
        std::this_thread::sleep_for(std::chrono::seconds(3));  // the modules load in the background
        auto before = bench::processCpuSeconds(app);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        auto after = bench::processCpuSeconds(app);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (before && after) share = (*after - *before) / wall;
    }
    kill(app, SIGTERM);
    waitpid(app, nullptr, 0);
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    fs::remove_all(work);
    return share;
}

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
    if (argc > 2) {
        if (auto st = renderer.render(*window, scale)->writePNG(argv[2]); !st)
            std::fprintf(stderr, "bench_render: %s\n", st.message().c_str());
    }

    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    int frames = 0;
    double elapsed = 0;
    while (elapsed < seconds) {
        // A little scrolling each frame keeps cell reuse and layout in the measurement; the whole
        // window is repainted.
        table->setContentOffset({0, double((frames * 3) % 600)});
        window->invalidateAll();
        renderer.render(*window, scale);
        ++frames;
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    }
    auto img = renderer.render(*window, scale);
    std::printf("bench_render: %dx%d pixels, %d frames in %.2f s: %.1f frames per second (goal 120)\n",
                img->pixelWidth(), img->pixelHeight(), frames, elapsed, frames / elapsed);

    // The play line: 2 points wide, full height, over every view, moving a point or two a frame.
    auto line = View::create({0, 0, 2, 568});
    line->setBackgroundColor(Color(0.9, 0.1, 0.1, 1));
    window->addSubview(line);
    renderer.render(*window, scale);
    int linePixels = 0, lineViews = 0;
    double lineMs = msPerFrame(seconds, [&](int f) {
        line->setCenter({1 + std::fmod(f * 1.5, 318.0), 284});
        renderer.render(*window, scale);
        if (f == 5) {
            for (auto& r : renderer.changedPixels()) linePixels += r.width * r.height;
            lineViews = renderer.drawnViewCount();
        }
    });
    std::printf("bench_render: moving 2-point line over the screen: %.3f ms per frame, %d pixels and %d views "
                "repainted (goal under 0.5 ms)\n", lineMs, linePixels, lineViews);
    line->removeFromSuperview();

    // The editor's strip: a tiled picture 200 000 pixels wide in a scroll view, 10 points a frame.
    auto stripWindow = Window::create({0, 0, 320, 568});
    stripWindow->setBackgroundColor(Color(0.85, 0.85, 0.9, 1));
    auto scroll = ScrollView::create({0, 200, 320, 157});
    auto strip = ImageView::create({0, 0, 200000, 157});
    strip->setImage(Image::tiled(makeStripTile(), 200000));
    scroll->addSubview(strip);
    scroll->setContentSize({200000, 157});
    scroll->setContentInset({0, 15, 0, 14});
    stripWindow->addSubview(scroll);
    for (int i = 0; i < 3; ++i) {
        auto label = Label::create({10.0 + i * 100, 370, 90, 20});
        label->setText("0:0" + std::to_string(i) + ".0");
        stripWindow->addSubview(label);
    }
    Renderer stripRenderer;
    stripRenderer.render(*stripWindow, scale);
    double maxX = scroll->maximumContentOffset().x;
    double stripMs = msPerFrame(seconds, [&](int f) {
        scroll->setContentOffset({std::fmod(f * 10.0, maxX), 0});
        stripRenderer.render(*stripWindow, scale);
    });
    std::printf("bench_render: scrolling a 200000-pixel strip by 10 points: %.3f ms per frame (goal under 4 ms)\n",
                stripMs);

    std::string where;
    if (auto idle = idleCpuOnTheMenu(std::max(seconds, 10.0), where))
        std::printf("bench_render: idle on the menu with the More button blinking, %s: %.2f %% of a core "
                    "(goal under 1 %%; load %s)\n", where.c_str(), *idle * 100, bench::loadAverage().c_str());
    else
        std::printf("bench_render: idle CPU not measured (the application showed no frame)\n");
    return 0;
}
