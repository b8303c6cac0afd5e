// The editor's preview and the music picker, timed as a user meets them:
//  1. Play → first sample handed to the speaker, through KTSoundManager's play path and the null
//     speaker, for a 60-minute FLAC at 50:00 and a 5-minute MP3 at 3:00 (goal: under 30 ms).
//  2. The process's CPU use over 10 s of preview while the wave view's play line runs, in a loop
//     that renders what changed as the window host does: at most one frame per display refresh
//     (60 Hz), where the window host waits for vsync (goal: under 3 % of one core).
//  3. The music picker opened on a 10 000-song library after its first scan, until its first frame
//     is drawn (goal: under 100 ms).
//
//   bench_preview [--runs N]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/support/Figures.h"
#include "bench/support/GeneratedSong.h"
#include "chrome/ImageLookup.h"
#include "chrome/RootController.h"
#include "editor/sound/KTSoundManager.h"
#include "editor/views/EditorViewClasses.h"
#include "editor/views/KTChangePositionButton.h"
#include "editor/views/KTWaveView.h"
#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioDevice.h"
#include "platform/media/AudioSession.h"
#include "platform/media/MediaPickerController.h"
#include "platform/media/MusicLibrary.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The refresh rate the window host's vsync holds it to on a common display.
constexpr int kDisplayRate = 60;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double cpuSeconds() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool ensureSong(const fs::path& path, int seconds) {
    const std::string d = std::to_string(seconds);
    // A tone over quiet noise: never silent, so the first sample played is recognisable.
    std::vector<std::string> args{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + d,
                                  "-f", "lavfi", "-i", "anoisesrc=color=pink:amplitude=0.05:sample_rate=44100:duration=" + d,
                                  "-filter_complex", "[0][1]amix=inputs=2:normalize=0,aformat=channel_layouts=stereo[a]",
                                  "-map", "[a]"};
    if (path.extension() == ".mp3") args.insert(args.end(), {"-c:a", "libmp3lame", "-b:a", "192k", "-f", "mp3"});
    else args.insert(args.end(), {"-c:a", "flac", "-f", "flac"});
    return bench::ensureGeneratedSong(path, seconds, args);
}

// 10 000 one-byte song files and their library index written directly (what a first scan of
// tagged songs leaves behind), so the picker's figures do not wait for ffmpeg to make songs.
bool ensureLibrary(const fs::path& folder, const fs::path& index, int count) {
    if (fs::exists(index)) return true;
    fs::create_directories(folder);
    std::printf("generating a library of %d songs...\n", count);
    std::fflush(stdout);
    static const char* artists[] = {"The Quiet Ones", "Nordlicht", "Ana Sofía", "Blue Harbour", "Kōji Ensemble"};
    nlohmann::json items = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        fs::path dir = folder / artists[i % 5];
        fs::create_directories(dir);
        char name[48];
        std::snprintf(name, sizeof name, "track %05d.mp3", i);
        fs::path p = dir / name;
        std::ofstream(p) << "x";
        items.push_back({{"path", p.string()},
                         {"size", 1},
                         {"mtime", std::int64_t(fs::last_write_time(p).time_since_epoch().count())},
                         {"title", "Song number " + std::to_string(i)},
                         {"artist", artists[i % 5]},
                         {"album", "Album " + std::to_string(i / 12)},
                         {"playable", i % 97 != 0},
                         {"duration", 120.0 + (i % 300)}});
    }
    // In list order, as a scan writes it.
    std::sort(items.begin(), items.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
        media::MediaItem::Fields fa, fb;
        fa.title = a["title"], fa.artist = a["artist"], fa.path = a["path"];
        fb.title = b["title"], fb.artist = b["artist"], fb.path = b["path"];
        return media::MusicLibrary::listsBefore(media::MediaItem(fa), media::MediaItem(fb));
    });
    std::ofstream(index) << nlohmann::json{{"version", 1}, {"folder", folder.string()}, {"items", items}}.dump(1);
    return true;
}

// One Play request: milliseconds until the null speaker has been handed a sound sample.
double timeToFirstSample(KTSoundManager& manager, media::NullAudioOutputDevice& speaker, double fromMs) {
    speaker.clearPlayedSamples();
    auto t0 = Clock::now();
    manager.playMusicFrom(fromMs, fromMs + 30000);
    double at = -1;
    foundation::RunLoop::main().runUntil(
        [&] {
            if (speaker.playedFrameCount() == 0) return false;
            for (float s : speaker.playedSamples())
                if (s != 0) {
                    at = since(t0) * 1000;
                    return true;
                }
            return false;
        },
        5);
    manager.stopPlayMusic();
    foundation::RunLoop::main().runUntil([] { return false; }, 0.05);
    return at;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));

    const fs::path cache = BENCH_CACHE_DIR;
    const fs::path mp3 = cache / "song-5min.mp3";
    const fs::path flac = cache / "song-60min.flac";
    if (!ensureSong(mp3, 300) || !ensureSong(flac, 3600)) {
        std::fprintf(stderr, "cannot generate the songs (is ffmpeg installed?)\n");
        return 1;
    }

    foundation::Bundle::setMainBundlePath(BENCH_RESOURCES_DIR);
    foundation::Container::setHome(cache / "home");
    foundation::RunLoop::main().adoptCurrentThread();
    ui::setDeviceProfile(*ui::deviceProfileNamed("iphone-4in"), 7);
    installRetina4ImageLookup();
    registerEditorViewClasses();
    auto root = std::make_shared<RootController>();
    root->becomeShared();
    auto speaker = media::NullAudioOutputDevice::create();
    media::AudioSession::sharedInstance().setOutputDevice(speaker);
    auto manager = KTSoundManager::manager();
    manager->defaultInit();
    manager->setFade(false);
    int failures = 0;

    // --- 1. Play → first sample ---
    struct Job {
        const char* name;
        fs::path song;
        double fromMs;
    };
    const Job jobs[] = {{"60-min FLAC at 50:00", flac, 3000e3}, {"5-min MP3 at 3:00", mp3, 180e3}};
    std::printf("\n%-28s %10s %10s %10s\n", "Play -> first sample", "median ms", "best ms", "worst ms");
    for (const auto& job : jobs) {
        manager->setUrlToAsset(foundation::URL::fileURL(job.song.string()));
        std::vector<double> ms;
        for (int r = 0; r < runs; ++r) {
            double t = timeToFirstSample(*manager, *speaker, job.fromMs);
            if (t < 0) {
                std::fprintf(stderr, "%s: no sound within 5 s\n", job.name);
                ++failures;
                break;
            }
            ms.push_back(t);
        }
        if (ms.empty()) continue;
        std::printf("%-28s %10.1f %10.1f %10.1f\n", job.name, bench::median(ms), *std::min_element(ms.begin(), ms.end()),
                    *std::max_element(ms.begin(), ms.end()));
    }
    std::printf("goal: under 30 ms (the null speaker pulls every 10 ms, as a sound card's period would)\n");

    // --- 2. CPU while the play line runs ---
    {
        auto window = ui::Window::create(ui::Screen::mainScreen().bounds());
        window->makeKeyAndVisible();
        auto wave = KTWaveView::create({0, 150, 320, 157});
        window->addSubview(wave);
        auto first = KTChangePositionButton::create({0, 0, 58, 157});
        first->setTag(1);
        auto second = KTChangePositionButton::create({240, 0, 58, 157});
        second->setTag(2);
        wave->addSubview(first);
        wave->addSubview(second);
        wave->setFirstButton(first);
        wave->setSecondButton(second);
        auto line = ui::ImageView::create({0, 0, 8, 157});
        line->setImage(ui::Image::imageNamed(KTWaveView::kPlayLineImageName));
        wave->addSubview(line);
        wave->setPlayLine(line);
        line->setCenter({first->center().x, line->center().y});
        line->setHidden(true);
        wave->redrawCanvas();
        // A one-minute screen: 10 s of sound is a sixth of it.
        manager->recalculationParameters(320, 1);
        manager->setUrlToAsset(foundation::URL::fileURL(flac.string()));

        ui::Renderer renderer;
        const double scale = ui::Screen::mainScreen().scale();
        renderer.render(*window, scale);
        auto& loop = foundation::RunLoop::main();
        const double seconds = 10;
        double cpu0 = cpuSeconds();
        auto t0 = Clock::now();
        manager->playMusicFrom(3000e3, 3000e3 + seconds * 1000);
        wave->startPlayMusic(seconds * 1000);
        int frames = 0;
        // The window host presents with vsync, so it draws at most once per refresh however often
        // the play line moves; a loop without that pacing would draw at the timers' rate instead.
        const double framePeriod = 1.0 / kDisplayRate;
        auto lastFrame = Clock::now() - std::chrono::seconds(1);
        while (since(t0) < seconds) {
            // As the window host: sleep until the next timer (at most 20 ms) or the next refresh
            // when something waits to be drawn, run what is due, draw what changed.
            double delay = loop.nextTimerDelay();
            double wait = delay < 0 ? 0.02 : std::clamp(delay, 0.0, 0.02);
            if (window->hasInvalidRegion()) wait = std::min(wait, std::max(0.0, framePeriod - since(lastFrame)));
            std::this_thread::sleep_for(std::chrono::duration<double>(wait));
            loop.runOnce();
            if (window->hasInvalidRegion() && since(lastFrame) >= framePeriod) {
                lastFrame = Clock::now();
                renderer.render(*window, scale);
                ++frames;
            }
        }
        double wall = since(t0), cpu = cpuSeconds() - cpu0;
        bool ran = !wave->musicPlaying() || wave->hasRedLineTimer();
        manager->stopPlayMusic();
        wave->stopMusic();
        std::printf("\n%-28s %10s %10s %10s\n", "10 s preview, play line", "CPU %", "frames", "wall s");
        std::printf("%-28s %10.2f %10d %10.2f\n", ran ? "60-min FLAC at 50:00" : "(play line did not run)",
                    100.0 * cpu / wall, frames, wall);
        std::printf("frames paced to the display rate (%d Hz), as the window host's vsync does\n", kDisplayRate);
        std::printf("goal: under 3 %% of one core\n");
    }

    // --- 3. Picker open on 10 000 songs ---
    {
        const fs::path folder = cache / "library";
        const fs::path index = cache / "library-index.json";
        if (!ensureLibrary(folder, index, 10000)) return 1;
        auto t0 = Clock::now();
        media::MusicLibrary first(folder, index);  // the first scan
        std::printf("\nlibrary scan: %zu songs, %zu reused from the index, %zu read, %.0f ms\n",
                    first.lastScanStats().files, first.lastScanStats().reused, first.lastScanStats().read,
                    since(t0) * 1000);

        auto window = ui::Window::create(ui::Screen::mainScreen().bounds());
        window->makeKeyAndVisible();
        auto presenter = std::make_shared<ui::ViewController>();
        window->addSubview(presenter->view());
        ui::Renderer renderer;
        const double scale = ui::Screen::mainScreen().scale();
        renderer.render(*window, scale);
        std::vector<double> open, rescan;
        std::size_t rows = 0;
        for (int r = 0; r < runs; ++r) {
            auto t = Clock::now();
            auto picker = std::make_shared<media::MediaPickerController>();
            picker->setLibraryLocation(folder, index);
            presenter->presentViewController(picker, false);
            renderer.render(*window, scale);
            open.push_back(since(t) * 1000);
            rows = picker->filteredItems().size();
            foundation::BackgroundWork::shared().waitUntilIdle(60);
            rescan.push_back(since(t) * 1000);
            picker->dismissViewControllerAnimated(false);
            renderer.render(*window, scale);
        }
        std::printf("%-28s %10s %10s %14s\n", "picker open, 10 000 songs", "median ms", "worst ms", "scan done ms");
        std::printf("%-28s %10.1f %10.1f %14.1f\n", (std::to_string(rows) + " rows shown").c_str(), bench::median(open),
                    *std::max_element(open.begin(), open.end()), bench::median(rescan));
        std::printf("goal: open under 100 ms (the scan that checks the files runs behind it)\n");
    }
    foundation::BackgroundWork::shared().close();
    return failures ? 1 : 0;
}
