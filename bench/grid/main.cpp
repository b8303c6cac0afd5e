// Scrolls the iPad grid over a catalogue of 10 000 entries, from the top to the bottom and back,
// in steps of a finger's move between two frames, and reports the time the grid takes per scroll
// event (all events, and those that move tiles between rows) and the most tiles it ever held.
// Times are the thread's CPU time, so that waiting for a core on a busy machine does not count;
// the wall-clock mean is printed beside them.
//   bench_grid [entries] [step in points]
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "chrome/Chrome.h"
#include "chrome/RootController.h"
#include "menu/MasterViewControllerIPad.h"
#include "menu/MenuClasses.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/Screen.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
double threadMicroseconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}
}  // namespace

int main(int argc, char** argv) {
    const int entries = argc > 1 ? std::atoi(argv[1]) : 10000;
    const double step = argc > 2 ? std::atof(argv[2]) : 12;
    if (entries < 0 || !(step > 0)) {
        std::fprintf(stderr, "usage: bench_grid [entries] [step in points]\n");
        return 2;
    }
    const fs::path work = fs::temp_directory_path() / ("tonesmith-bench-grid-" + std::to_string(getpid()));
    fs::create_directories(work);
    const fs::path bundle = work / "bundle";
    fs::copy(TONESMITH_RESOURCES_DIR, bundle, fs::copy_options::recursive);
    foundation::Array list;
    for (int i = 0; i < entries; ++i)
        list.push_back(foundation::Dictionary{{"Title", "Entry " + std::to_string(i)}, {"Prefix", "Studio"}});
    if (!foundation::writePropertyListAtomically(foundation::Value(foundation::Dictionary{{"Categories", list}}),
                                                 bundle / "Categories.plist")
             .ok()) {
        std::fprintf(stderr, "bench_grid: cannot write the catalogue\n");
        return 1;
    }
    foundation::Bundle::setMainBundlePath(bundle);
    foundation::Container::setHome(work / "home");
    ui::setDeviceProfile(*ui::deviceProfileNamed("ipad"));
    registerChromeClasses();
    registerMenuClasses();
    auto root = std::make_shared<RootController>();
    root->becomeShared();

    auto start = Clock::now();
    auto grid = MasterViewControllerBase::initWithDeviceSensitiveNib<MasterViewControllerIPad>();
    grid->view();  // loads the nib and lays the first rows out
    const double loadMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    auto scroll = grid->scrollView();
    if (!scroll) {
        std::fprintf(stderr, "bench_grid: the grid has no scroll view\n");
        return 1;
    }

    std::set<const void*> everTiles;
    size_t mostTiles = 0, mostOnGrid = 0;
    // Tiles on the grid are the scroll view's tile subviews (a few), not a walk over every slot.
    auto countTiles = [&] {
        size_t n = grid->tileCache().size(), onGrid = 0;
        for (auto& sub : scroll->subviews())
            if (auto tile = dynamic_cast<const MasterViewIPadCell*>(sub.get())) {
                ++onGrid;
                everTiles.insert(tile);
            }
        for (auto& t : grid->tileCache()) everTiles.insert(t.get());
        mostTiles = std::max(mostTiles, n + onGrid);
        mostOnGrid = std::max(mostOnGrid, onGrid);
    };

    const double end = std::max(0.0, grid->contentHeight() - scroll->bounds().height());
    std::vector<double> offsets;
    for (double y = 0; y <= end; y += step) offsets.push_back(y);
    for (double y = end; y >= 0; y -= step) offsets.push_back(y);

    std::vector<double> all, rowChanges;
    all.reserve(offsets.size());
    const auto wallStart = Clock::now();
    for (double y : offsets) {
        const int topBefore = grid->lastTopRow();
        const double t0 = threadMicroseconds();
        scroll->setContentOffset(ui::Point{0, y});
        const double us = threadMicroseconds() - t0;
        all.push_back(us);
        if (grid->lastTopRow() != topBefore) rowChanges.push_back(us);
        countTiles();
    }
    const double wallMean =
        std::chrono::duration<double, std::micro>(Clock::now() - wallStart).count() / double(offsets.size());

    auto report = [](const char* what, std::vector<double> v) {
        if (v.empty()) return;
        double sum = 0;
        for (double x : v) sum += x;
        std::sort(v.begin(), v.end());
        std::printf("%-28s %7zu events: mean %.2f us, median %.2f us, 99th %.2f us, max %.2f us\n", what, v.size(),
                    sum / v.size(), v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back());
    };
    std::printf("grid of %d entries (%d rows, %.0f points), scrolled down and back in %.0f-point steps\n", entries,
                grid->rowCount(), grid->contentHeight(), step);
    std::printf("screen creation and first rows: %.1f ms\n", loadMs);
    report("every scroll event", all);
    report("events that change rows", rowChanges);
    std::printf("wall-clock mean per event, tile counting included: %.2f us\n", wallMean);
    std::printf("tiles: at most %zu on the grid, at most %zu held (grid and cache), %zu created in all\n", mostOnGrid,
                mostTiles, everTiles.size());
    double worst = all.empty() ? 0 : *std::max_element(all.begin(), all.end());
    std::printf("goal: under 2 ms per scroll event, at most 18 tiles -> %s\n",
                worst < 2000 && everTiles.size() <= 18 ? "met" : "NOT met");
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
