// Times the launch of tonesmith up to its first drawn frame of the menu, and what surrounds it:
//  - headless: exec → first frame drawn, timed inside the process (TONESMITH_LAUNCH_REPORT gives
//    the moment on the monotonic clock; nothing is encoded), and the peak memory by then;
//  - in a window under Xvfb: exec → the first frame presented in the window;
//  - `tonesmith --version` (process start and library loading alone);
//  - `ffprobe -version`, run the same way, as a reference for what loading FFmpeg costs;
//  - the headless launch and `--version` again with the modules loaded at start (LD_PRELOAD): the
//    libraries the binary used to link, so the gain is measured in the same minutes.
// Each figure is the median of the runs (at least 11); every run is a fresh process with a fresh
// container, so nothing is warm but the file cache.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/Figures.h"
#include "bench/support/Process.h"

namespace fs = std::filesystem;

namespace {

std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct Report {
    std::int64_t firstFrameNs = 0;
    long peakKilobytes = 0;
};

std::optional<Report> readReport(const fs::path& file) {
    std::ifstream in(file);
    std::string key;
    Report r;
    if (!(in >> key >> r.firstFrameNs) || key != "first-frame-ns") return std::nullopt;
    if (!(in >> key >> r.peakKilobytes) || key != "peak-kb") return std::nullopt;
    return r;
}

void expectSuccess(pid_t pid, const char* what) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_launch: %s failed (status %d)\n", what, status);
        std::exit(1);
    }
}

double milliseconds(std::int64_t ns) { return double(ns) / 1e6; }

// A command run to its end: wall time from before the fork.
double timeCommand(const std::vector<std::string>& argv, const std::string& preload = "") {
    const std::int64_t start = monotonicNs();
    pid_t pid = bench::spawn(argv, {{"LD_PRELOAD", preload}});
    expectSuccess(pid, argv[0].c_str());
    return milliseconds(monotonicNs() - start);
}

struct Launch {
    double firstFrameMs;
    long peakKilobytes;
};

// The modules beside the binary, as an LD_PRELOAD list.
std::string eagerModules() {
    std::string list;
    for (const char* name : {"media", "mail", "html", "net"}) {
        const fs::path module = fs::path(TONESMITH_BIN).parent_path() / ("libtonesmith-" + std::string(name) + ".so");
        if (!list.empty()) list += ":";
        list += module.string();
    }
    return list;
}

Launch headlessLaunch(const fs::path& work, int index, bool eager = false) {
    const fs::path home = work / ("home" + std::to_string(index));
    const fs::path report = work / "headless.report";
    fs::remove_all(home);
    fs::remove(report);
    const std::int64_t start = monotonicNs();
    pid_t pid = bench::spawn({TONESMITH_BIN, "--headless", "--home", home.string(), "--music-dir", (work / "music").string(),
                       "--script", (work / "launch.script").string()},
                      {{"TONESMITH_RESOURCES", TONESMITH_RESOURCES_DIR}, {"TONESMITH_LAUNCH_REPORT", report.string()},
                       {"TONESMITH_REACHABILITY", "unreachable"}, {"LD_PRELOAD", eager ? eagerModules() : ""}});
    expectSuccess(pid, "tonesmith --headless");
    auto r = readReport(report);
    if (!r) {
        std::fprintf(stderr, "bench_launch: no launch report\n");
        std::exit(1);
    }
    return {milliseconds(r->firstFrameNs - start), r->peakKilobytes};
}

// The window host under Xvfb: waits for the report of the first presented frame, then closes it.
std::optional<double> windowLaunch(const fs::path& work, int index, const std::string& display) {
    const fs::path home = work / ("window" + std::to_string(index));
    const fs::path report = work / "window.report";
    fs::remove_all(home);
    fs::remove(report);
    const std::int64_t start = monotonicNs();
    pid_t pid = bench::spawn({TONESMITH_BIN, "--home", home.string(), "--music-dir", (work / "music").string()},
                      {{"TONESMITH_RESOURCES", TONESMITH_RESOURCES_DIR}, {"TONESMITH_LAUNCH_REPORT", report.string()},
                       {"TONESMITH_REACHABILITY", "unreachable"}, {"TONESMITH_AUDIO", "null"}, {"DISPLAY", display},
                       {"XDG_CONFIG_HOME", (work / "config").string()}});
    std::optional<Report> r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(r = readReport(report)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!r) return std::nullopt;
    return milliseconds(r->firstFrameNs - start);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = std::max(11, argc > 1 ? std::atoi(argv[1]) : 11);
    fs::path work = fs::temp_directory_path() / ("tonesmith-bench-launch-" + std::to_string(getpid()));
    fs::create_directories(work / "music");
    std::ofstream(work / "launch.script") << "launch\nexpect-screen MasterViewController\n";

    headlessLaunch(work, -1);  // warm the file cache
    headlessLaunch(work, -1, true);
    std::vector<double> headless, versions, probes, windows, eagerHeadless, eagerVersions;
    long peak = 0, eagerPeak = 0;
    for (int i = 0; i < runs; ++i) {
        Launch l = headlessLaunch(work, i);
        headless.push_back(l.firstFrameMs);
        peak = std::max(peak, l.peakKilobytes);
        versions.push_back(timeCommand({TONESMITH_BIN, "--version"}));
        probes.push_back(timeCommand({"ffprobe", "-version"}));
        Launch e = headlessLaunch(work, i, true);
        eagerHeadless.push_back(e.firstFrameMs);
        eagerPeak = std::max(eagerPeak, e.peakKilobytes);
        eagerVersions.push_back(timeCommand({TONESMITH_BIN, "--version"}, eagerModules()));
    }

    // Xvfb on a display of its own, if it is installed.
    const std::string display = ":" + std::to_string(90 + getpid() % 500);
    pid_t xvfb = bench::spawn({"Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {});
    const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
    for (int i = 0; i < 500 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (fs::exists(socket)) {
        windowLaunch(work, -1, display);
        for (int i = 0; i < runs; ++i)
            if (auto ms = windowLaunch(work, i, display)) windows.push_back(*ms);
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);

    const double first = bench::median(headless), version = bench::median(versions), probe = bench::median(probes);
    std::printf("medians of %d runs\n", runs);
    std::printf("headless exec -> first menu frame drawn: %.1f ms (min %.1f, max %.1f)\n", first,
                *std::min_element(headless.begin(), headless.end()), *std::max_element(headless.begin(), headless.end()));
    if (!windows.empty())
        std::printf("window under Xvfb exec -> first frame presented: %.1f ms (%zu runs)\n", bench::median(windows),
                    windows.size());
    else
        std::printf("window under Xvfb: not measured (no Xvfb, or no frame)\n");
    std::printf("peak memory at the first frame: %.1f MB\n", peak / 1024.0);
    std::printf("tonesmith --version: %.1f ms\n", version);
    std::printf("reference, ffprobe -version: %.1f ms\n", probe);
    std::printf("with the modules loaded at start, as before: first frame %.1f ms, %.1f MB; --version %.1f ms\n",
                bench::median(eagerHeadless), eagerPeak / 1024.0, bench::median(eagerVersions));
    std::printf("goals: first frame under 100 ms and 40 MB -> %s; --version under 15 ms -> %s\n",
                first < 100 && peak < 40 * 1024 ? "met" : "NOT met", version < 15 ? "met" : "NOT met");
    fs::remove_all(work);
    return 0;
}
