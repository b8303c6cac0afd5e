// Times a headless launch of tonesmith up to its first drawn frame of the menu (a screenshot
// right after launch), and reports the process's peak memory. Each run is a fresh process with a
// fresh container, so nothing is warm but the file cache.
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

struct Run {
    double milliseconds;
    long peakKilobytes;
};

// With `helpOnly`, the process only prints its usage: that is the cost of starting the binary and
// loading its shared libraries (FFmpeg alone brings over a hundred), which the launch includes.
static Run runOnce(const fs::path& work, int index, bool helpOnly = false) {
    fs::path home = work / ("home" + std::to_string(index));
    fs::remove_all(home);
    std::string script = (work / "launch.script").string();
    std::string homeArg = home.string();
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        setenv("TONESMITH_RESOURCES", TONESMITH_RESOURCES_DIR, 1);
        if (helpOnly) execl(TONESMITH_BIN, TONESMITH_BIN, "--help", (char*)nullptr);
        execl(TONESMITH_BIN, TONESMITH_BIN, "--headless", "--home", homeArg.c_str(), "--script", script.c_str(),
              (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_launch: tonesmith failed (status %d)\n", status);
        std::exit(1);
    }
    return {ms, usage.ru_maxrss};
}

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    fs::path work = fs::temp_directory_path() / ("tonesmith-bench-launch-" + std::to_string(getpid()));
    fs::create_directories(work);
    {
        std::ofstream script(work / "launch.script");
        script << "launch\nexpect-screen MasterViewController\nscreenshot " << (work / "menu.png").string() << "\n";
    }
    runOnce(work, -1);  // warm the file cache
    std::vector<Run> results;
    for (int i = 0; i < runs; ++i) results.push_back(runOnce(work, i));
    std::vector<double> times;
    long peak = 0;
    for (auto& r : results) {
        times.push_back(r.milliseconds);
        peak = std::max(peak, r.peakKilobytes);
    }
    std::sort(times.begin(), times.end());
    std::vector<double> loads;
    for (int i = 0; i < runs; ++i) loads.push_back(runOnce(work, i, true).milliseconds);
    std::sort(loads.begin(), loads.end());
    double median = times[times.size() / 2], loadMedian = loads[loads.size() / 2];
    std::printf("headless launch to first menu frame over %d runs: median %.1f ms, min %.1f ms, max %.1f ms\n", runs,
                median, times.front(), times.back());
    std::printf("of which process start and library loading (tonesmith --help): median %.1f ms\n", loadMedian);
    std::printf("application launch after loading: about %.1f ms\n", median - loadMedian);
    std::printf("peak memory: %.1f MB\n", peak / 1024.0);
    std::printf("goal: under 100 ms and 60 MB -> %s\n",
                median < 100 && peak < 60 * 1024 ? "met" : "NOT met");
    fs::remove_all(work);
    return 0;
}
