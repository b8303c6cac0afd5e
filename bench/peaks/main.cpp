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
#include "bench/support/PeakRun.h"
#include "editor/sound/WavePeakSource.h"
#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/RunLoop.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

bool ensureSong(const fs::path& path, int seconds) {
    // Music-like: a swelling chord on one side, bursts of noise over a quiet tone on the other,
    // so the encoders work as on a song and the waveform has shape.
    const std::string graph =
        "sine=f=220:r=44100,volume=eval=frame:volume='0.3+0.6*abs(sin(0.37*t))'[a];"
        "sine=f=331:r=44100,volume=0.2,asplit[b1][b2];"
        "anoisesrc=a=0.4:r=44100:c=pink,volume=eval=frame:volume='lt(mod(t,7),3)'[n];"
        "[a][b1]amix=inputs=2:normalize=0[l];[n][b2]amix=inputs=2:normalize=0[r];"
        "[l][r]join=inputs=2:channel_layout=stereo";
    return bench::ensureLavfiSong(path, seconds, graph);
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

    std::printf("load average before: %s; %d runs, medians\n", bench::loadAverage().c_str(), runs);
    std::printf("%-22s %12s %10s %10s %11s %11s %12s %7s\n", "song", "visible ms", "whole s", "ffmpeg s",
                "whole cpu s", "ffmpeg cpu", "cached ms", "ratio");
    bool goals = true;
    for (const auto& song : songs) {
        std::vector<double> visible, whole, ffmpeg, cached, cpu, ffmpegCpu;
        for (int r = 0; r < runs; ++r) {
            fs::remove_all(cache);
            bench::PeakRun t = bench::computePeaks(song.path, song.visibleAt, cache, false);
            if (!t.ok) return 1;
            visible.push_back(t.visible * 1000);
            whole.push_back(t.whole);
            cpu.push_back(t.cpu);
            bench::PeakRun c = bench::computePeaks(song.path, song.visibleAt, cache, false);
            cached.push_back(c.whole * 1000);
            const auto t0 = Clock::now();
            const double c0 = bench::cpuSeconds(RUSAGE_CHILDREN);
            if (bench::runProgram({"ffmpeg", "-v", "error", "-nostdin", "-i", song.path.string(), "-f", "null", "-"}) != 0) return 1;
            ffmpeg.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            ffmpegCpu.push_back(bench::cpuSeconds(RUSAGE_CHILDREN) - c0);
        }
        const double ratio = bench::median(whole) / bench::median(ffmpeg);
        std::printf("%-22s %12.1f %10.2f %10.2f %11.2f %11.2f %12.1f %7.2f\n", song.name, bench::median(visible),
                    bench::median(whole), bench::median(ffmpeg), bench::median(cpu), bench::median(ffmpegCpu), bench::median(cached), ratio);
        goals = goals && bench::median(visible) < 100 && ratio <= 1.0;
    }
    std::printf("load average after: %s\n", bench::loadAverage().c_str());
    std::printf("goals (visible < 100 ms, whole song no slower than ffmpeg's decode): %s\n", goals ? "met" : "missed");
    foundation::BackgroundWork::shared().close();
    return 0;
}
