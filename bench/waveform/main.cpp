// The strip's side of the waveform for an hour of sound: the time to take in every chunk and the
// model's size; then a phone screen with the strip as the create screen lays it out, at double
// resolution and zoom 1 and 5: a whole frame, a scroll by 10 points, a chunk arriving on screen.
// Then the song's analysis (beats and repeated sections, for Suggest), which rides on the peaks'
// decode: for a 5-minute MP3 and a 60-minute FLAC, the peaks alone, the peaks with the analysis,
// the first delivery on screen both ways, and `ffmpeg -i SONG -f null -` in the same run (goal: the
// analysis adds at most half the peaks' time and never delays the part on screen); the process's
// peak memory after each song shows whether memory grows with the song's length. Then the command
// line's road: `tonesmith suggest` against `ffmpeg -i SONG -f null -` on the same two songs, runs
// alternated (goal: within 1.2x), and the peak memory of `tonesmith suggest` on songs of 1 minute,
// 1 hour and 3 hours (goal: flat in the song's length).
//   bench_waveform [frames] [--analysis-runs N] (0 skips the analysis)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/GeneratedSong.h"
#include "bench/support/PeakRun.h"
#include "editor/sound/WavePeakSource.h"
#include "editor/views/KTWaveformStrip.h"
#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::shared_ptr<ui::Image> stockTile() {
    ui::GraphicsContext c({64, 157}, 2);
    c.setFillColor(ui::Color(0.6, 0.7, 1, 1));
    for (int i = 0; i < 16; ++i) c.fillRect({i * 4.0 + 1, 40, 2, 77});
    return c.imageFromContext();
}

namespace fs = std::filesystem;

// A song with a beat and changing harmony: a kick every half second under tones that come and go
// in 8, 16 and 32 second cycles, so the analysis has beats to track and stretches to compare.
bool ensureFormSong(const fs::path& path, int seconds) {
    const std::string chords =
        "sine=f=220:r=44100,volume=0.25[a];"
        "sine=f=277:r=44100,volume=eval=frame:volume='0.2*lt(mod(t,16),8)'[b];"
        "sine=f=330:r=44100,volume=eval=frame:volume='0.2*gte(mod(t,16),8)'[c];"
        "sine=f=392:r=44100,volume=eval=frame:volume='0.2*gte(mod(t,32),16)'[d];"
        "sine=f=60:r=44100,volume=eval=frame:volume='0.8*lt(mod(t,0.5),0.06)'[k];"
        "[a][b][c][d][k]amix=inputs=5:normalize=0,asplit[l][r];[l][r]join=inputs=2:channel_layout=stereo";
    return bench::ensureLavfiSong(path, seconds, chords);
}

double peakMemoryMB() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

// Runs a program with its output discarded; its wall time in seconds and peak memory in MB, or a
// negative time when it failed.
struct ChildRun {
    double seconds = -1;
    double peakMB = 0;
};
ChildRun runMeasured(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (std::FILE* null = std::fopen("/dev/null", "w")) {
            dup2(fileno(null), 1);
            dup2(fileno(null), 2);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    ChildRun run;
    if (pid < 0) return run;
    int status = 0;
    struct rusage u {};
    if (wait4(pid, &status, 0, &u) != pid) return run;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) run.seconds = msSince(t0) / 1000;
    run.peakMB = double(u.ru_maxrss) / 1024.0;
    return run;
}

// Makes the 3-hour song from the hour-long one played three times over.
bool ensureThreeHours(const fs::path& path, const fs::path& hour) {
    const fs::path list = path.parent_path() / "three-hours.txt";
    {
        std::ofstream out(list);
        for (int i = 0; i < 3; ++i) out << "file '" << hour.string() << "'\n";
    }
    return bench::ensureGeneratedSong(path, 3 * 3600, {"-f", "concat", "-safe", "0", "-i", list.string(), "-c:a", "flac", "-f", "flac"});
}

// `tonesmith suggest` against the ffmpeg tool's plain decode, then its memory by the song's length.
bool benchSuggest(int runs, const fs::path& mp3, const fs::path& hour) {
    const fs::path dir = BENCH_CACHE_DIR;
    std::printf("\ntonesmith suggest: load average %s; %d runs each, alternated, medians\n", bench::loadAverage().c_str(), runs);
    std::printf("%-22s %12s %9s %7s %10s\n", "song", "suggest s", "ffmpeg s", "ratio", "peak MB");
    bool met = true;
    for (const auto& [name, path] : {std::pair{"5-min MP3", mp3}, std::pair{"60-min FLAC", hour}}) {
        std::vector<double> suggest, ffmpeg, memory;
        for (int r = 0; r < runs; ++r) {
            const ChildRun s = runMeasured({TONESMITH_BIN, "suggest", path.string()});
            const ChildRun f = runMeasured({"ffmpeg", "-v", "error", "-nostdin", "-i", path.string(), "-f", "null", "-"});
            if (s.seconds < 0 || f.seconds < 0) return false;
            suggest.push_back(s.seconds);
            ffmpeg.push_back(f.seconds);
            memory.push_back(s.peakMB);
        }
        const double ratio = bench::median(suggest) / bench::median(ffmpeg);
        std::printf("%-22s %12.2f %9.2f %6.2fx %10.0f\n", name, bench::median(suggest), bench::median(ffmpeg), ratio,
                    bench::median(memory));
        met = met && ratio <= 1.2;
    }
    std::printf("goal (within 1.2x the ffmpeg tool's decode): %s\n", met ? "met" : "missed");

    const fs::path minute = dir / "form-1min.flac", threeHours = dir / "form-3h.flac";
    if (!ensureFormSong(minute, 60) || !ensureThreeHours(threeHours, hour)) {
        std::fprintf(stderr, "cannot generate the 1-minute or 3-hour song\n");
        return false;
    }
    std::printf("peak memory of tonesmith suggest by the song's length (median of %d):", runs);
    for (const auto& [name, path] : {std::pair{"1 min", minute}, std::pair{"1 hour", hour}, std::pair{"3 hours", threeHours}}) {
        std::vector<double> memory;
        for (int r = 0; r < runs; ++r) {
            const ChildRun s = runMeasured({TONESMITH_BIN, "suggest", path.string()});
            if (s.seconds < 0) return false;
            memory.push_back(s.peakMB);
        }
        std::printf("  %s %.0f MB", name, bench::median(memory));
    }
    std::printf("\n");
    return true;
}

int benchAnalysis(int runs) {
    const fs::path dir = BENCH_CACHE_DIR;
    struct Song {
        const char* name;
        fs::path path;
        int seconds;
        double visibleAt;
    };
    const std::vector<Song> songs = {{"5-min MP3, at 3:00", dir / "form-5min.mp3", 300, 180},
                                     {"60-min FLAC, at 50:00", dir / "form-60min.flac", 3600, 3000}};
    std::printf("\nanalysis: load average %s; %d runs, medians\n", bench::loadAverage().c_str(), runs);
    std::printf("%-22s %10s %12s %9s %12s %12s %9s %8s\n", "song", "peaks s", "+analysis s", "added", "visible ms",
                "+analysis", "ffmpeg s", "peak MB");
    for (const auto& song : songs) {
        if (!ensureFormSong(song.path, song.seconds)) {
            std::fprintf(stderr, "cannot generate %s (is ffmpeg installed?)\n", song.path.c_str());
            return 1;
        }
    }
    // Untimed: the modules load and the transforms are planned once, as the application does
    // after its first frame.
    if (!bench::computePeaks(songs.front().path, 0, {}, true).analysed) return 1;
    bool met = true;
    for (const auto& song : songs) {
        std::vector<double> plain, analysed, visiblePlain, visibleAnalysed, ffmpeg;
        for (int r = 0; r < runs; ++r) {
            bench::PeakRun p = bench::computePeaks(song.path, song.visibleAt, {}, false);
            bench::PeakRun q = bench::computePeaks(song.path, song.visibleAt, {}, true);
            if (!p.ok || !q.ok || !q.analysed) return 1;
            plain.push_back(p.whole);
            analysed.push_back(q.whole);
            visiblePlain.push_back(p.visible * 1000);
            visibleAnalysed.push_back(q.visible * 1000);
            const auto t0 = Clock::now();
            if (bench::runProgram({"ffmpeg", "-v", "error", "-nostdin", "-i", song.path.string(), "-f", "null", "-"}) != 0)
                return 1;
            ffmpeg.push_back(msSince(t0) / 1000);
        }
        const double added = bench::median(analysed) / bench::median(plain) - 1;
        std::printf("%-22s %10.2f %12.2f %8.0f%% %12.1f %12.1f %9.2f %8.0f\n", song.name, bench::median(plain),
                    bench::median(analysed), added * 100, bench::median(visiblePlain), bench::median(visibleAnalysed), bench::median(ffmpeg),
                    peakMemoryMB());
        met = met && added <= 0.5 && bench::median(visibleAnalysed) < 100;
    }
    std::printf("goal (the analysis adds at most half the peaks' time, the part on screen under 100 ms): %s\n",
                met ? "met" : "missed");
    foundation::BackgroundWork::shared().close();
    return benchSuggest(runs, songs[0].path, songs[1].path) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    int analysisRuns = 3;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--analysis-runs") analysisRuns = std::max(0, std::atoi(argv[i + 1]));
    const int frames = argc > 1 && argv[1][0] != '-' ? std::max(1, std::atoi(argv[1])) : 100;
    const double songMs = 3600.0 * 1000, msPerPoint = 41;
    KTWaveformStrip strip(stockTile(), msPerPoint);
    const std::int64_t columns = std::int64_t(std::ceil(songMs / KTWaveformStrip::kMsPerColumn));

    auto t = Clock::now();
    strip.setLength(columns);
    for (std::int64_t first = 0; first < columns; first += 2048) {
        WavePeakChunk chunk{first, {}};
        for (std::int64_t c = first; c < std::min(columns, first + 2048); ++c) {
            const auto v = std::int8_t(20 + (c * 37) % 100);
            chunk.peaks.push_back({std::int8_t(-v), v});
        }
        strip.addChunk(chunk);
    }
    std::printf("hour of peaks: %lld columns taken in %.1f ms, model %.0f KB\n", (long long)columns, msSince(t),
                strip.peaks().memoryBytes() / 1000.0);

    // The create screen's strip: the picture squeezed fivefold in a scroll view, stretched by the
    // zoom; a kept renderer repaints what changed, as the window host does.
    auto window = ui::Window::create({0, 0, 320, 568});
    auto scroll = ui::ScrollView::create({0, 100, 320, 157});
    auto view = ui::ImageView::create();
    scroll->addSubview(view);
    window->addSubview(scroll);
    auto image = strip.makeImage(songMs / msPerPoint);
    view->setImage(image);
    strip.setImageView(view);
    for (double zoom : {1.0, 5.0}) {
        view->setTransform(ui::AffineTransform::identity());
        view->setFrame({0, 0, image->size().width / 5, 157});
        view->setTransform(ui::AffineTransform::makeScale(zoom, 1));
        ui::Rect f = view->frame();
        f.origin.x = 0;
        view->setFrame(f);
        scroll->setContentSize({f.width(), 157});
        const double middle = f.width() / 2;
        scroll->setContentOffset({middle, 0});
        t = Clock::now();
        for (int i = 0; i < frames; ++i) ui::Renderer::renderView(*window, 2);
        std::printf("zoom %.0f: a whole screen %.2f ms per frame\n", zoom, msSince(t) / frames);
        ui::Renderer kept;
        kept.render(*window, 2);
        t = Clock::now();
        for (int i = 0; i < frames; ++i) {
            scroll->setContentOffset({middle + (i + 1) * 10.0, 0});
            kept.render(*window, 2);
        }
        std::printf("zoom %.0f: scrolled by 10 points %.3f ms per frame\n", zoom, msSince(t) / frames);
        // A chunk of 1024 columns (11.9 s) arriving on screen repaints its part.
        const auto onScreen = std::int64_t((middle + frames * 10.0) * 5 / zoom * msPerPoint / KTWaveformStrip::kMsPerColumn);
        WavePeakChunk chunk{onScreen, std::vector<WavePeak>(1024, WavePeak{-90, 90})};
        t = Clock::now();
        for (int i = 0; i < frames; ++i) {
            strip.addChunk(chunk);
            kept.render(*window, 2);
        }
        std::printf("zoom %.0f: a chunk arriving on screen %.3f ms\n", zoom, msSince(t) / frames);
    }
    return analysisRuns > 0 ? benchAnalysis(analysisRuns) : 0;
}
