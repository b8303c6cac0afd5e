#pragma once
// One computation of a song's waveform, timed on the main thread as the editor's strip sees its
// deliveries: the ten seconds on screen, the whole song and, when asked for, the song's analysis.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench/support/Figures.h"
#include "editor/sound/WavePeakSource.h"
#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/RunLoop.h"

namespace bench {

struct PeakRun {
    double visible = -1;  // seconds to the first delivery covering the part on screen
    double whole = -1;    // seconds to the end (the analysis included, when asked for)
    double cpu = 0;       // processor seconds of the whole process meanwhile
    bool analysed = false;
    bool ok = false;
};

inline PeakRun computePeaks(const std::filesystem::path& song, double from, const std::filesystem::path& cache,
                            bool analysis) {
    using Clock = std::chrono::steady_clock;
    PeakRun run;
    bool finished = false;
    const std::int64_t a = std::int64_t(from * 44100 / kWavePeakFramesPerColumn);
    const std::int64_t b = std::int64_t((from + 10) * 44100 / kWavePeakFramesPerColumn);
    std::vector<char> seen;
    std::int64_t seenCount = 0;
    const auto t0 = Clock::now();
    auto since = [&] { return std::chrono::duration<double>(Clock::now() - t0).count(); };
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
        if (run.visible < 0 && seenCount == b - a) run.visible = since();
    };
    if (analysis) {
        callbacks.analysis = [&](foundation::Result<media::SongAnalysis> result) {
            run.analysed = result.ok();
            if (!result) std::fprintf(stderr, "%s: no analysis: %s\n", song.c_str(), result.message().c_str());
        };
    }
    callbacks.finished = [&](foundation::Status status) {
        run.whole = since();
        run.ok = status.ok();
        finished = true;
        if (!status) std::fprintf(stderr, "%s: %s\n", song.c_str(), status.message().c_str());
    };
    auto source = WavePeakSource::start(song.string(), from, from + 10, std::move(callbacks), cache);
    foundation::RunLoop::main().runUntil([&] { return finished; }, 900);
    foundation::BackgroundWork::shared().waitUntilIdle(60);
    run.cpu = cpuSeconds(RUSAGE_SELF) - cpu0;
    return run;
}

}  // namespace bench
