// Times the main thread's share of the info-page launch run against the development content server
// on loopback: a first install of 200 entries (every picture fetched), then a second launch with
// the same timestamp (nothing fetched). Goal: under 50 ms of main-thread time for both together.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "infopages/DynamicInfoPage.h"
#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Image.h"
#include "tools/content-server/ContentServer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kEntries = 200;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// mainMs adds up only the stretches spent working on the calling thread; wallMs also holds the
// polling and the sleeps while background work runs.
struct RunFigures {
    double mainMs = 0;
    double wallMs = 0;
    int pictures = 0;
};

// One launch's run; main-thread time is the registration plus every block the run hands back.
RunFigures launchRun(const std::string& server, std::atomic<int>& pictureRequests) {
    RunFigures f;
    // Cleared for each launch, so the count read at the end belongs to this one alone.
    pictureRequests = 0;
    auto& loop = foundation::RunLoop::main();
    auto start = Clock::now();
    DynamicInfoPage::updateWithDelegate({}, std::nullopt, server + "/newinfos/output/data.php", server + "/newinfos/media", 4);
    f.mainMs += ms(Clock::now() - start);
    auto& work = foundation::BackgroundWork::shared();
    for (;;) {
        auto t = Clock::now();
        int ran = loop.runOnce();
        // Passes that ran no block are left out, so idle polling does not inflate the main-thread
        // figure.
        if (ran > 0) f.mainMs += ms(Clock::now() - t);
        // Background work may hand back a block after runOnce returned 0 and then go idle.
        // Checking isIdle first and polling once more catches that block: the second runOnce
        // returns more than 0 and the loop goes on.
        if (work.isIdle() && ran == 0 && loop.runOnce() == 0) break;
        if (ran == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    f.wallMs = ms(Clock::now() - start);
    f.pictures = pictureRequests;
    // Both launches share one process, so its in-memory state is reset here; the files under the
    // container's home stay for the second launch to find.
    DynamicInfoPage::resetProcessState();
    return f;
}

}  // namespace

int main() {
    const fs::path work = fs::temp_directory_path() / ("ts-bench-infopage-" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work / "content/lists");
    fs::create_directories(work / "content/media");
    foundation::Bundle::setMainBundlePath(TONESMITH_RESOURCES_DIR);
    foundation::Container::setHome(work / "home");
    foundation::RunLoop::main();  // this thread is the main thread

    foundation::Array entries;
    // One blank picture is written under 200 names, so each entry has a file and a request of its
    // own.
    auto icon = ui::Image::blank(114, 114, 2);
    for (int i = 0; i < kEntries; ++i) {
        std::string name = "icon" + std::to_string(i) + ".png";
        if (auto st = icon->writePNG((work / "content/media" / name).string()); !st) {
            std::fprintf(stderr, "bench_infopage: %s\n", st.message().c_str());
            return 1;
        }
        entries.push_back(foundation::Dictionary{{"Filename", name}, {"Filechange", 100}, {"Name", "Entry " + std::to_string(i)},
                                                 {"Description", "A promoted entry with a two-line description of itself."},
                                                 {"Link", "https://example.org/" + std::to_string(i)}});
    }
    if (auto st = foundation::writePropertyListAtomically(
            foundation::Value(foundation::Dictionary{{"TimeStamp", 100}, {"ImageLinks", entries}}),
            work / "content/lists/default.plist");
        !st) {
        std::fprintf(stderr, "bench_infopage: %s\n", st.message().c_str());
        return 1;
    }

    httplib::Server server;
    std::atomic<int> pictureRequests{0};
    // The logger runs on the server's threads, which is why the counter is atomic. rfind with
    // position 0 is a prefix test, so the request for the list is not counted as a picture.
    server.set_logger([&](const httplib::Request& req, const httplib::Response&) {
        if (req.path.rfind("/newinfos/media/", 0) == 0) ++pictureRequests;
    });
    contentserver::installHandlers(server, work / "content");
    // Binding before the thread starts gives the port number needed for the URL; the wait below
    // holds the launches back until the server is running.
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
    const std::string url = "http://127.0.0.1:" + std::to_string(port);

    // The order matters: the first launch fills the empty home that the second relies on to fetch
    // nothing.
    RunFigures first = launchRun(url, pictureRequests);
    RunFigures second = launchRun(url, pictureRequests);
    // Background work is shut down while the server still answers. The thread must be joined
    // before it is destroyed, and the served folder is deleted only after that.
    foundation::BackgroundWork::shared().shutdown();
    server.stop();
    serving.join();
    fs::remove_all(work);

    std::printf("first install (%d entries): main thread %.1f ms, wall %.1f ms, %d pictures fetched\n", kEntries,
                first.mainMs, first.wallMs, first.pictures);
    std::printf("same timestamp again:       main thread %.1f ms, wall %.1f ms, %d pictures fetched\n", second.mainMs,
                second.wallMs, second.pictures);
    const double total = first.mainMs + second.mainMs;
    std::printf("main thread in total: %.1f ms (goal: under 50 ms) %s\n", total, total < 50 ? "ok" : "OVER");
    // The exit code checks that the second launch fetched no pictures; the 50 ms goal is only
    // printed.
    return second.pictures == 0 ? 0 : 1;
}
