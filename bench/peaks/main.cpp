// The editor strip's waveform, timed as a user meets it, for a 5-minute MP3 (on screen at 3:00) and
// a 60-minute FLAC (on screen at 50:00), with no cache entry:
//  1. Open → the first delivery covering the ten seconds on screen (goal: under 100 ms).
//  2. Open → the whole song's peaks (goal: no slower than `ffmpeg -i SONG -f null -`, timed in the
//     same run on the same file).
//  3. Reopen with a cache entry → the whole song's peaks.
// Beside the wall times, the processor time each side used: the peaks run at a lowered priority,
// so on a busy machine their wall time grows while ffmpeg's does not.
// Each figure is the median of the runs; the load average is printed beside them, since the
// figures mean little on a busy machine.
//
//   bench_peaks [--runs N]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/GeneratedSong.h"
#include "editor/sound/WavePeakSource.h"
#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/RunLoop.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool ensureSong(const fs::path& path, int seconds) {
    // Music-like: a swelling chord on one side, bursts of noise over a quiet tone on the other,
    // so the encoders work as on a song and the waveform has shape.
    const std::string graph =
        "sine=f=220:r=44100,volume=eval=frame:volume='0.3+0.6*abs(sin(0.37*t))'[a];"
        "sine=f=331:r=44100,volume=0.2,asplit[b1][b2];"
        "anoisesrc=a=0.4:r=44100:c=pink,volume=eval=frame:volume='lt(mod(t,7),3)'[n];"
        "[a][b1]amix=inputs=2:normalize=0[l];[n][b2]amix=inputs=2:normalize=0[r];"
        "[l][r]join=inputs=2:channel_layout=stereo";
    std::vector<std::string> args{"-f", "lavfi", "-i", graph, "-t", std::to_string(seconds)};
    if (path.extension() == ".mp3") args.insert(args.end(), {"-c:a", "libmp3lame", "-b:a", "192k", "-f", "mp3"});
    else args.insert(args.end(), {"-c:a", "flac", "-f", "flac"});
    return bench::ensureGeneratedSong(path, seconds, args);
}

struct Timing {
    double firstVisible = -1;
    double whole = -1;
    double cpu = 0;  // processor seconds of the whole process meanwhile
    bool ok = false;
};

double cpuSeconds(int who) {
    struct rusage u {};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One computation, timed on the main thread as the strip sees its deliveries.
Timing measure(const fs::path& song, double from, const fs::path& cache) {
    Timing t;
    bool finished = false;
    const std::int64_t a = std::int64_t(from * 44100 / kWavePeakFramesPerColumn);
    const std::int64_t b = std::int64_t((from + 10) * 44100 / kWavePeakFramesPerColumn);
    std::vector<char> seen;
    std::int64_t seenCount = 0;
    const auto t0 = Clock::now();
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    WavePeakSource::Callbacks callbacks;
    callbacks.chunk = [&](WavePeakChunk chunk) {
        const std::int64_t end = chunk.firstColumn + std::int64_t(chunk.peaks.size());
        if (seen.size() < std::size_t(b)) seen.resize(std::size_t(b));
        for (std::int64_t c = std::max(a, chunk.firstColumn); c < std::min(b, end); ++c)
            if (!seen[std::size_t(c)]) {
                seen[std::size_t(c)] = 1;
                ++seenCount;
            }
        if (t.firstVisible < 0 && seenCount == b - a) t.firstVisible = since(t0);
    };
    callbacks.finished = [&](foundation::Status status) {
        t.whole = since(t0);
        t.ok = status.ok();
        finished = true;
        if (!status) std::fprintf(stderr, "%s: %s\n", song.c_str(), status.message().c_str());
    };
    auto source = WavePeakSource::start(song.string(), from, from + 10, std::move(callbacks), cache);
    foundation::RunLoop::main().runUntil([&] { return finished; }, 600);
    foundation::BackgroundWork::shared().waitUntilIdle(60);
    t.cpu = cpuSeconds(RUSAGE_SELF) - cpu0;
    return t;
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    const fs::path dir = BENCH_CACHE_DIR;
    struct Song {
        const char* name;
        fs::path path;
        int seconds;
        double visibleAt;
    };
    const std::vector<Song> songs = {{"5-min MP3, at 3:00", dir / "song-5min.mp3", 300, 180},
                                     {"60-min FLAC, at 50:00", dir / "song-60min.flac", 3600, 3000}};
    for (const auto& song : songs)
        if (!ensureSong(song.path, song.seconds)) {
            std::fprintf(stderr, "cannot generate the songs (is ffmpeg installed?)\n");
            return 1;
        }
    const fs::path cache = dir / "cache";

    std::printf("load average before: %s; %d runs, medians\n", loadAverage().c_str(), runs);
    std::printf("%-22s %12s %10s %10s %11s %11s %12s %7s\n", "song", "visible ms", "whole s", "ffmpeg s",
                "whole cpu s", "ffmpeg cpu", "cached ms", "ratio");
    bool goals = true;
    for (const auto& song : songs) {
        std::vector<double> visible, whole, ffmpeg, cached, cpu, ffmpegCpu;
        for (int r = 0; r < runs; ++r) {
            fs::remove_all(cache);
            Timing t = measure(song.path, song.visibleAt, cache);
            if (!t.ok) return 1;
            visible.push_back(t.firstVisible * 1000);
            whole.push_back(t.whole);
            cpu.push_back(t.cpu);
            Timing c = measure(song.path, song.visibleAt, cache);
            cached.push_back(c.whole * 1000);
            const auto t0 = Clock::now();
            const double c0 = cpuSeconds(RUSAGE_CHILDREN);
            if (bench::runProgram({"ffmpeg", "-v", "error", "-nostdin", "-i", song.path.string(), "-f", "null", "-"}) != 0) return 1;
            ffmpeg.push_back(since(t0));
            ffmpegCpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - c0);
        }
        const double ratio = median(whole) / median(ffmpeg);
        std::printf("%-22s %12.1f %10.2f %10.2f %11.2f %11.2f %12.1f %7.2f\n", song.name, median(visible),
                    median(whole), median(ffmpeg), median(cpu), median(ffmpegCpu), median(cached), ratio);
        goals = goals && median(visible) < 100 && ratio <= 1.0;
    }
    std::printf("load average after: %s\n", loadAverage().c_str());
    std::printf("goals (visible < 100 ms, whole song no slower than ffmpeg's decode): %s\n", goals ? "met" : "missed");
    foundation::BackgroundWork::shared().close();
    return 0;
}
