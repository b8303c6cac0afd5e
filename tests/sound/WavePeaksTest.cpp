// The waveform's peaks, computed from real files on the real background facility with the main
// loop run by the test: generated signals whose peaks are known, ffmpeg's own decoding of a song as
// the independent reader, the cache folder, and cancellation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "editor/sound/SongAnalysisRecord.h"
#include "editor/sound/WavePeakCache.h"
#include "editor/sound/WavePeakSource.h"
#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/SongAnalysis.h"
#include "tests/support/FoundationState.h"
#include "tests/support/MainLoop.h"
#include "tests/support/Tools.h"
#include "tests/support/Wav.h"

namespace {

namespace fs = std::filesystem;
constexpr int kCol = kWavePeakFramesPerColumn;

// A 16-bit PCM WAV file with the given interleaved samples.
void writeWav(const fs::path& path, int rate, int channels, const std::vector<std::int16_t>& samples) {
    testsupport::writeWav(path.string(), channels, rate, samples);
}

// Stereo frames from a function of the frame index giving (left, right).
template <class F>
std::vector<std::int16_t> stereo(std::int64_t frames, F f) {
    std::vector<std::int16_t> s;
    s.reserve(std::size_t(frames) * 2);
    for (std::int64_t i = 0; i < frames; ++i) {
        auto [l, r] = f(i);
        s.push_back(std::int16_t(l));
        s.push_back(std::int16_t(r));
    }
    return s;
}

bool generate(const fs::path& path, const std::string& source, double seconds, const std::vector<std::string>& codec) {
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-t",
                                  std::to_string(seconds)};
    argv.insert(argv.end(), codec.begin(), codec.end());
    argv.push_back(path.string());
    return testsupport::runTool(argv).status == 0;
}

// A swelling tone on the left, bursts of pink noise on the right.
const char* const kMusic =
    "sine=f=220:r=44100,volume=eval=frame:volume='0.9*abs(sin(0.37*t))'[a];"
    "anoisesrc=a=0.3:r=44100:c=pink,volume=eval=frame:volume='lt(mod(t,7),3)'[b];"
    "[a][b]join=inputs=2:channel_layout=stereo";

// The peaks the way ffmpeg's decoder reads the file (channels folded, 44.1 kHz).
std::vector<WavePeak> referencePeaks(const fs::path& file) {
    const std::vector<float> samples = testsupport::decode(file, 2, 44100);
    std::vector<WavePeak> peaks;
    for (std::size_t at = 0; at < samples.size(); at += 2 * kCol) {
        const std::size_t end = std::min(samples.size(), at + 2 * kCol);
        const auto [lo, hi] = std::minmax_element(samples.begin() + std::ptrdiff_t(at), samples.begin() + std::ptrdiff_t(end));
        peaks.push_back(WavePeak{std::int8_t(std::clamp(std::floor(*lo * 127.0f), -127.0f, 127.0f)),
                                 std::int8_t(std::clamp(std::ceil(*hi * 127.0f), -127.0f, 127.0f))});
    }
    return peaks;
}

// One computation and everything it delivered, in order.
struct Delivered {
    std::shared_ptr<WavePeakSource> source;
    int lengthCalls = 0;
    std::int64_t length = -1;
    bool chunkBeforeLength = false;
    std::vector<WavePeakChunk> chunks;
    std::optional<foundation::Status> finished;
    int eventsAfterFinish = 0;
    std::optional<std::int64_t> audioEnd;
    // With `wantAnalysis`, the analysis delivered (and whether it came before the end).
    bool wantAnalysis = false;
    std::optional<foundation::Result<media::SongAnalysis>> analysis;
    int analysisCalls = 0;

    WavePeakSource::Callbacks callbacks() {
        WavePeakSource::Callbacks c;
        c.length = [this](std::int64_t n) {
            ++lengthCalls;
            length = n;
            if (finished) ++eventsAfterFinish;
        };
        c.chunk = [this](WavePeakChunk chunk) {
            if (lengthCalls == 0) chunkBeforeLength = true;
            if (finished) ++eventsAfterFinish;
            chunks.push_back(std::move(chunk));
        };
        c.finished = [this](foundation::Status st) {
            if (finished) ++eventsAfterFinish;
            finished = std::move(st);
        };
        c.audioEnd = [this](std::int64_t frames) {
            if (finished) ++eventsAfterFinish;
            audioEnd = frames;
        };
        if (wantAnalysis) {
            c.analysis = [this](foundation::Result<media::SongAnalysis> a) {
                if (finished) ++eventsAfterFinish;
                ++analysisCalls;
                analysis = std::move(a);
            };
        }
        return c;
    }

    // The song's columns put together; a column delivered twice fails the test.
    std::vector<WavePeak> peaks() const {
        std::int64_t end = 0;
        for (const auto& c : chunks) end = std::max(end, c.firstColumn + std::int64_t(c.peaks.size()));
        std::vector<WavePeak> all(static_cast<std::size_t>(end));
        std::vector<bool> seen(static_cast<std::size_t>(end));
        for (const auto& c : chunks)
            for (std::size_t i = 0; i < c.peaks.size(); ++i) {
                const std::size_t at = std::size_t(c.firstColumn) + i;
                EXPECT_FALSE(seen[at]) << "column " << at << " delivered twice";
                seen[at] = true;
                all[at] = c.peaks[i];
            }
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](bool b) { return b; })) << "a column is missing";
        return all;
    }
};

class WavePeaksTest : public testsupport::FoundationTest {
protected:
    // Computes the peaks of `file` to the end.
    std::vector<WavePeak> computed(const fs::path& file, Delivered& run, double from = 0, double to = 10,
                                   const fs::path& cache = {}) {
        run.source = WavePeakSource::start(file.string(), from, to, run.callbacks(), cache);
        EXPECT_TRUE(foundation::BackgroundWork::shared().waitUntilIdle(120));
        EXPECT_TRUE(run.finished.has_value());
        EXPECT_EQ(run.lengthCalls, 1);
        EXPECT_FALSE(run.chunkBeforeLength);
        EXPECT_EQ(run.eventsAfterFinish, 0);
        return run.peaks();
    }

    // Twenty minutes of silence: long to compute, quick to make.
    fs::path longSong() {
        const fs::path song = dir() / "long.flac";
        EXPECT_TRUE(generate(song, "anullsrc=r=44100:cl=stereo", 1200, {"-c:a", "flac"}));
        return song;
    }

    // A song of 40 columns, each at its own level.
    fs::path steps(const std::string& name = "steps.wav") {
        const fs::path song = dir() / name;
        writeWav(song, 44100, 2, stereo(40 * kCol, [](std::int64_t i) {
                     int level = int(i / kCol) * 800, v = i % 2 ? level : -level;
                     return std::pair{v, v / 2};
                 }));
        return song;
    }

    fs::path cacheDir() const { return dir() / "peaks"; }

    // The one entry of the cache folder.
    fs::path cacheEntry() const {
        std::vector<fs::path> entries;
        for (const auto& e : fs::directory_iterator(cacheDir())) entries.push_back(e.path());
        EXPECT_EQ(entries.size(), 1u);
        return entries.empty() ? fs::path() : entries[0];
    }

    static std::string contents(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void overwrite(const fs::path& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    }

    testsupport::RealMainLoop m_loop;
};

TEST_F(WavePeaksTest, PeaksOfGeneratedSignals) {
    // A click that starts on the last frame of column 5: one column off either way shows.
    const std::int64_t onset = 6 * kCol - 1;
    struct Case {
        const char* name;
        int rate;
        int channels;
        std::vector<std::int16_t> samples;
        std::int64_t columns;
        std::function<void(const std::vector<WavePeak>&)> check;
    };
    std::vector<Case> cases;
    cases.push_back({"silence", 44100, 2, stereo(10 * kCol + 100, [](auto) { return std::pair{0, 0}; }), 11,
                     [](const auto& peaks) {
                         for (const auto& p : peaks) EXPECT_EQ(p, (WavePeak{0, 0}));
                     }});
    cases.push_back({"full-scale square", 44100, 2,
                     stereo(20 * kCol, [](std::int64_t i) {
                         int v = (i / 50) % 2 ? 32767 : -32768;
                         return std::pair{v, v};
                     }),
                     20,
                     [](const auto& peaks) {
                         for (const auto& p : peaks) EXPECT_EQ(p, (WavePeak{-127, 127}));
                     }});
    cases.push_back({"onset at a known sample", 44100, 2,
                     stereo(12 * kCol, [&](std::int64_t i) {
                         int v = i < onset ? 0 : ((i - onset) / 20) % 2 ? 16384 : -16384;
                         return std::pair{v, v};
                     }),
                     12,
                     [](const auto& peaks) {
                         for (std::size_t c = 0; c < 5; ++c) EXPECT_EQ(peaks[c], (WavePeak{0, 0})) << c;
                         // Only the click's first sample (-0.5) falls in column 5.
                         EXPECT_EQ(peaks[5], (WavePeak{-64, 0}));
                         for (std::size_t c = 6; c < peaks.size(); ++c) EXPECT_EQ(peaks[c], (WavePeak{-64, 64})) << c;
                     }});
    cases.push_back({"one silent channel", 44100, 2,
                     stereo(8 * kCol, [](std::int64_t i) { return std::pair{0, (i / 30) % 2 ? 8192 : -8192}; }), 8,
                     [](const auto& peaks) {
                         for (const auto& p : peaks) EXPECT_EQ(p, (WavePeak{-32, 32}));
                     }});
    {
        // Two seconds of a 100 Hz tone at half scale, mono at 22.05 kHz: 88 200 frames at 44.1 kHz.
        std::vector<std::int16_t> mono;
        for (int i = 0; i < 44100; ++i) mono.push_back(std::int16_t(std::lround(16384 * std::sin(2 * M_PI * 100 * i / 22050.0))));
        cases.push_back({"22.05 kHz mono", 22050, 1, mono, (88200 + kCol - 1) / kCol, [](const auto& peaks) {
                             // Every column holds a whole period; the resampler's edges aside.
                             for (std::size_t c = 1; c + 1 < peaks.size(); ++c) EXPECT_EQ(peaks[c], (WavePeak{-64, 64})) << c;
                         }});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir() / (std::string(c.name) + ".wav");
        writeWav(file, c.rate, c.channels, c.samples);
        Delivered run;
        const auto peaks = computed(file, run);
        ASSERT_TRUE(run.finished && run.finished->ok());
        EXPECT_EQ(run.length, c.columns);
        ASSERT_EQ(std::int64_t(peaks.size()), c.columns);
        c.check(peaks);
    }
}

// A music-like song long enough to be split between two jobs: every column equals what ffmpeg's
// decoding of the file gives, whichever job computed it and wherever it started; the part on
// screen comes first.
TEST_F(WavePeaksTest, SongMatchesAnIndependentDecodeAndTheVisiblePartComesFirst) {
    struct Case {
        const char* name;
        std::vector<std::string> codec;
        int tolerance;  // a lossy decoder restarted after a seek may differ in the last bit
    };
    for (const Case& c : {Case{"song.flac", {"-c:a", "flac"}, 0}, Case{"song.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, 1}}) {
        SCOPED_TRACE(c.name);
        const fs::path song = dir() / c.name;
        ASSERT_TRUE(generate(song, kMusic, 200.3, c.codec));
        const auto reference = referencePeaks(song);
        for (double from : {0.0, 100.0, 195.0}) {
            SCOPED_TRACE(from);
            Delivered run;
            const auto peaks = computed(song, run, from, from + 10);
            ASSERT_TRUE(run.finished && run.finished->ok()) << run.finished->message();
            ASSERT_EQ(peaks.size(), reference.size());
            for (std::size_t i = 0; i < peaks.size(); ++i) {
                ASSERT_LE(std::abs(peaks[i].min - reference[i].min), c.tolerance) << "column " << i;
                ASSERT_LE(std::abs(peaks[i].max - reference[i].max), c.tolerance) << "column " << i;
            }
            // The first delivery covers the visible ten seconds.
            const std::int64_t a = std::int64_t(from * 44100 / kCol);
            const std::int64_t b = std::min(std::int64_t(std::ceil((from + 10) * 44100 / kCol)), std::int64_t(reference.size()));
            ASSERT_FALSE(run.chunks.empty());
            EXPECT_LE(run.chunks[0].firstColumn, a);
            EXPECT_GE(run.chunks[0].firstColumn + std::int64_t(run.chunks[0].peaks.size()), b);
        }
    }
}

// A header that promises more sound than the file holds: the columns end where the sound does,
// the computation still succeeds (the jobs that seek past the real end find nothing), and the
// cache keeps the real length.
TEST_F(WavePeaksTest, ASongShorterThanItsHeaderSaysEndsWhereTheSoundEnds) {
    const fs::path song = dir() / "song.flac";
    ASSERT_TRUE(generate(song, kMusic, 150.2, {"-c:a", "flac"}));
    const auto reference = referencePeaks(song);
    // The stream header's sample count (the low 36 bits of bytes 18-25) doubled.
    std::string bytes = contents(song);
    ASSERT_EQ(bytes.substr(0, 4), "fLaC");
    std::uint64_t field = 0;
    for (int i = 18; i < 26; ++i) field = field << 8 | std::uint8_t(bytes[std::size_t(i)]);
    const std::uint64_t samples = field & ((std::uint64_t(1) << 36) - 1);
    field = (field & ~((std::uint64_t(1) << 36) - 1)) | (2 * samples);
    for (int i = 25; i >= 18; --i, field >>= 8) bytes[std::size_t(i)] = char(field & 0xff);
    overwrite(song, bytes);

    Delivered first;
    const auto peaks = computed(song, first, 100, 110, cacheDir());
    ASSERT_TRUE(first.finished && first.finished->ok()) << first.finished->message();
    EXPECT_EQ(first.length, std::int64_t(2 * samples + kCol - 1) / kCol);
    EXPECT_EQ(peaks, reference);
    EXPECT_EQ(first.audioEnd, std::int64_t(samples));

    Delivered again;
    EXPECT_EQ(computed(song, again, 100, 110, cacheDir()), reference);
    EXPECT_EQ(again.length, std::int64_t(reference.size()));
    EXPECT_FALSE(again.audioEnd.has_value());
}

TEST_F(WavePeaksTest, UnreadableFileFinishesWithAFailure) {
    const fs::path notAudio = dir() / "notes.mp3";
    overwrite(notAudio, "these are not the sounds you are looking for");
    // Opening a FIFO to decode it would wait for a writer forever.
    const fs::path fifo = dir() / "fifo.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& file : {notAudio, dir() / "missing.flac", fifo}) {
        Delivered run;
        run.source = WavePeakSource::start(file.string(), 0, 10, run.callbacks(), cacheDir());
        ASSERT_TRUE(foundation::BackgroundWork::shared().waitUntilIdle(30));
        ASSERT_TRUE(run.finished.has_value());
        EXPECT_FALSE(run.finished->ok());
        EXPECT_FALSE(run.finished->message().empty());
        EXPECT_TRUE(run.chunks.empty());
        EXPECT_TRUE(run.source->isFinished());
    }
    EXPECT_FALSE(fs::exists(cacheDir()) && !fs::is_empty(cacheDir()));
}

TEST_F(WavePeaksTest, ASongSeenBeforeComesFromTheCache) {
    const fs::path song = steps();
    Delivered first;
    const auto peaks = computed(song, first, 0, 10, cacheDir());
    ASSERT_TRUE(first.finished && first.finished->ok());
    const fs::path entry = cacheEntry();
    const std::string stored = contents(entry);

    // Same path, size and modification time, but no longer audio: only the cache can answer now.
    const auto modified = fs::last_write_time(song);
    overwrite(song, std::string(fs::file_size(song), '\0'));
    fs::last_write_time(song, modified);
    Delivered second;
    EXPECT_EQ(computed(song, second, 0, 10, cacheDir()), peaks);
    ASSERT_TRUE(second.finished && second.finished->ok());
    EXPECT_EQ(second.length, 40);
    EXPECT_EQ(contents(entry), stored);
}

TEST_F(WavePeaksTest, AStaleCacheEntryIsRecomputedAndReplaced) {
    const fs::path song = steps();
    Delivered first;
    computed(song, first, 0, 10, cacheDir());
    const fs::path entry = cacheEntry();
    const std::string stored = contents(entry);

    // Another song of the same size under the same name, saved later.
    const auto modified = fs::last_write_time(song);
    writeWav(song, 44100, 2, stereo(40 * kCol, [](auto) { return std::pair{0, 0}; }));
    fs::last_write_time(song, modified + std::chrono::seconds(5));
    Delivered second;
    const auto silent = computed(song, second, 0, 10, cacheDir());
    EXPECT_EQ(silent, std::vector<WavePeak>(40));
    EXPECT_NE(contents(entry), stored);
    // The entry now belongs to the new song.
    Delivered third;
    EXPECT_EQ(computed(song, third, 0, 10, cacheDir()), silent);
}

TEST_F(WavePeaksTest, ADamagedOrForeignCacheEntryIsNeverTrusted) {
    const fs::path song = steps();
    Delivered first;
    const auto peaks = computed(song, first, 0, 10, cacheDir());
    const fs::path entry = cacheEntry();
    const std::string good = contents(entry);
    struct Damage {
        const char* name;
        std::function<std::string(std::string)> apply;
    };
    const std::vector<Damage> damages = {
        {"a data byte changed", [](std::string b) { b[b.size() - 20] ^= 0x10; return b; }},
        {"cut short", [](std::string b) { return b.substr(0, b.size() - 31); }},
        {"empty", [](std::string) { return std::string(); }},
        {"foreign", [](std::string b) { return std::string(b.size(), 'x'); }},
        // The column count (after magic, version, frames per column, path length, size and time)
        // claims about a trillion columns.
        {"absurd column count", [](std::string b) {
             if (b.size() > 41) b.replace(36 + 5, 1, 1, '\x01');
             return b;
         }},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        overwrite(entry, damage.apply(good));
        Delivered again;
        EXPECT_EQ(computed(song, again, 0, 10, cacheDir()), peaks);
        EXPECT_EQ(contents(entry), good);
    }

    // A FIFO at the entry's name is not waited on (nobody will ever write to it): the peaks are
    // computed as if there were no entry.
    fs::remove(entry);
    ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0);
    Delivered afterFifo;
    EXPECT_EQ(computed(song, afterFifo, 0, 10, cacheDir()), peaks);
    ASSERT_TRUE(afterFifo.finished && afterFifo.finished->ok());
}

// Songs seen long ago make room for new ones; a song opened again counts as recent.
TEST_F(WavePeaksTest, TheCacheFolderKeepsTheRecentlyUsedWithinItsBudget) {
    std::vector<fs::path> entries;
    const auto now = fs::file_time_type::clock::now();
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        const fs::path song = steps(name);
        Delivered run;
        computed(song, run, 0, 10, cacheDir());
        entries.push_back(wavepeaks::cacheFile(cacheDir(), fs::canonical(song).string()));
        ASSERT_TRUE(fs::exists(entries.back()));
        fs::last_write_time(entries.back(), now - std::chrono::hours(4 - entries.size()));
    }
    Delivered again;
    computed(dir() / "a.wav", again, 0, 10, cacheDir());
    const fs::path leftover = cacheDir() / ".0123456789abcdef.peaks.a1B2c3", writing = cacheDir() / ".0123456789abcdef.peaks.d4E5f6";
    overwrite(leftover, "half");
    overwrite(writing, "half");
    fs::last_write_time(leftover, now - std::chrono::hours(2));

    wavepeaks::pruneCache(cacheDir(), 2 * fs::file_size(entries[0]));
    EXPECT_TRUE(fs::exists(entries[0]));
    EXPECT_FALSE(fs::exists(entries[1]));
    EXPECT_TRUE(fs::exists(entries[2]));
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(writing));
}

TEST_F(WavePeaksTest, CancelStopsTheWorkAndNothingMoreArrives) {
    const fs::path song = longSong();
    Delivered run;
    auto callbacks = run.callbacks();
    auto chunk = callbacks.chunk;
    callbacks.chunk = [&, chunk](WavePeakChunk c) {
        chunk(std::move(c));
        run.source->cancel();
    };
    run.source = WavePeakSource::start(song.string(), 0, 10, std::move(callbacks));
    ASSERT_TRUE(foundation::BackgroundWork::shared().waitUntilIdle(30));
    EXPECT_TRUE(run.source->isCancelled());
    EXPECT_FALSE(run.source->isFinished());
    EXPECT_EQ(run.chunks.size(), 1u);
    EXPECT_FALSE(run.finished.has_value());

    // An owner that goes away at once hears nothing.
    {
        Delivered gone;
        gone.source = WavePeakSource::start(song.string(), 0, 10, gone.callbacks());
        gone.source.reset();
        ASSERT_TRUE(foundation::BackgroundWork::shared().waitUntilIdle(30));
        EXPECT_EQ(gone.lengthCalls, 0);
        EXPECT_TRUE(gone.chunks.empty());
        EXPECT_FALSE(gone.finished.has_value());
    }
}

// The user scrolls while the song is computed: the new part comes before parts long before it.
TEST_F(WavePeaksTest, ANewVisibleRangeIsComputedNext) {
    const fs::path song = longSong();
    Delivered run;
    auto callbacks = run.callbacks();
    auto chunk = callbacks.chunk;
    callbacks.chunk = [&, chunk](WavePeakChunk c) {
        if (run.chunks.empty()) run.source->setVisibleRange(900, 910);
        chunk(std::move(c));
    };
    run.source = WavePeakSource::start(song.string(), 0, 10, std::move(callbacks));
    ASSERT_TRUE(foundation::BackgroundWork::shared().waitUntilIdle(60));
    ASSERT_TRUE(run.finished && run.finished->ok());
    auto arrival = [&](double seconds) {
        const std::int64_t column = std::int64_t(seconds * 44100 / kCol);
        for (std::size_t i = 0; i < run.chunks.size(); ++i)
            if (run.chunks[i].firstColumn <= column && column < run.chunks[i].firstColumn + std::int64_t(run.chunks[i].peaks.size()))
                return i;
        return run.chunks.size();
    };
    EXPECT_LT(arrival(900), arrival(300));
    EXPECT_LT(arrival(909), arrival(300));
    EXPECT_EQ(run.peaks(), std::vector<WavePeak>(std::size_t(run.length)));
}

// Threads of this process running at a lowered priority now.
int lowPriorityThreads() {
    int count = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), {});
        // Fields after the command name (which may hold spaces): state is field 3, nice field 19.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 19 && fields >> field; ++i) {}
        if (std::atoi(field.c_str()) > 0) ++count;
    }
    return count;
}

// Several songs at once (the pool also serves exports and downloads): never more than two peak
// jobs on the pool's workers at a time, each at a lowered priority that the worker gets back, and
// every song still completes.
TEST_F(WavePeaksTest, SeveralSongsShareTwoWorkersAtLowPriority) {
    const fs::path song = longSong();
    std::vector<Delivered> runs(3);
    for (auto& run : runs) run.source = WavePeakSource::start(song.string(), 0, 10, run.callbacks());
    auto done = [&] { return std::all_of(runs.begin(), runs.end(), [](const auto& r) { return r.finished.has_value(); }); };
    int most = 0;
    for (int i = 0; i < 60000 && !done(); ++i) {
        foundation::RunLoop::main().runUntil(done, 0.002);
        most = std::max(most, lowPriorityThreads());
    }
    ASSERT_TRUE(foundation::BackgroundWork::shared().waitUntilIdle(120));
    EXPECT_LE(most, 2);
    // Root may always take its priority back, so the jobs are lowered there.
    if (::geteuid() == 0) {
        EXPECT_GE(most, 1);
    }
    EXPECT_EQ(lowPriorityThreads(), 0);
    for (auto& run : runs) {
        ASSERT_TRUE(run.finished && run.finished->ok());
        EXPECT_EQ(std::int64_t(run.peaks().size()), run.length);
    }
}

// The analysis reads the samples the peaks are made of: one decode, the same answer as reading the
// song on its own; the cache keeps it beside the peaks.
TEST_F(WavePeaksTest, TheSongsAnalysisComesWithThePeaksAndFromTheCache) {
    const fs::path song = dir() / "music.flac";
    // Shorter than one part of the work: one stream reads it from the start, as analyzeFile does.
    ASSERT_TRUE(generate(song, kMusic, 40, {"-c:a", "flac"}));
    auto alone = media::analyzeFile(song.string());
    ASSERT_TRUE(alone) << alone.message();

    // A first computation without the analysis leaves an entry that cannot answer for it.
    Delivered plain;
    const auto peaks = computed(song, plain, 0, 10, cacheDir());
    EXPECT_EQ(plain.analysisCalls, 0);

    Delivered first;
    first.wantAnalysis = true;
    EXPECT_EQ(computed(song, first, 0, 10, cacheDir()), peaks);
    ASSERT_EQ(first.analysisCalls, 1);
    ASSERT_TRUE(*first.analysis) << first.analysis->message();
    const media::SongAnalysis& a = **first.analysis;
    EXPECT_NEAR(a.duration, 40, 0.05);
    EXPECT_EQ(a.beats, alone->beats);
    EXPECT_EQ(a.tempo, alone->tempo);
    ASSERT_EQ(a.sections.size(), alone->sections.size());
    for (std::size_t i = 0; i < a.sections.size(); ++i) EXPECT_EQ(a.sections[i].occurrences, alone->sections[i].occurrences);

    // No longer audio: only the entry can answer now, with the analysis to the millisecond.
    const auto modified = fs::last_write_time(song);
    overwrite(song, std::string(fs::file_size(song), '\0'));
    fs::last_write_time(song, modified);
    Delivered cached;
    cached.wantAnalysis = true;
    EXPECT_EQ(computed(song, cached, 0, 10, cacheDir()), peaks);
    ASSERT_EQ(cached.analysisCalls, 1);
    ASSERT_TRUE(*cached.analysis);
    const media::SongAnalysis& c = **cached.analysis;
    ASSERT_EQ(c.beats.size(), a.beats.size());
    for (std::size_t i = 0; i < c.beats.size(); ++i) EXPECT_NEAR(c.beats[i], a.beats[i], 0.0005);
    EXPECT_EQ(c.sections.size(), a.sections.size());
    EXPECT_NEAR(c.tempo, a.tempo, 1e-9);
}

// An entry with a valid checksum is still input: an analysis that cannot be this song's (another
// song's, an absurd length, counts no song has, times out of order) is recomputed, never shown.
TEST_F(WavePeaksTest, AForgedAnalysisInTheCacheIsRecomputed) {
    const fs::path song = dir() / "music.flac";
    ASSERT_TRUE(generate(song, kMusic, 12, {"-c:a", "flac"}));
    Delivered first;
    first.wantAnalysis = true;
    const auto peaks = computed(song, first, 0, 10, cacheDir());
    ASSERT_TRUE(first.analysis && *first.analysis);
    const media::SongAnalysis real = **first.analysis;
    ASSERT_GT(real.beats.size(), 4u);
    const fs::path entry = cacheEntry();
    const std::string good = contents(entry);
    const nlohmann::json record = songanalysis::toJson(real);
    auto identity = wavepeaks::identify(song.string());
    ASSERT_TRUE(identity);

    struct Forgery {
        const char* name;
        std::function<void(nlohmann::json&)> apply;
    };
    const std::vector<Forgery> forgeries = {
        {"a length of 1e308", [](nlohmann::json& j) { j["duration"] = 1e308; }},
        {"another song's length", [](nlohmann::json& j) { j["duration"] = 98.4; }},
        {"a hundred thousand occurrences", [](nlohmann::json& j) {
             nlohmann::json occurrences = nlohmann::json::array();
             for (int i = 0; i < 100000; ++i) occurrences.push_back({i % 10, i % 10 + 1});
             j["sections"] = {{{"occurrences", occurrences}, {"representative", 0}, {"loudness", -10}}};
         }},
        {"beats out of order", [](nlohmann::json& j) { std::swap(j["beats"][1], j["beats"][2]); }},
        {"a beat after the end", [](nlohmann::json& j) { j["beats"].back() = 500.0; }},
        {"an occurrence past the end", [](nlohmann::json& j) {
             j["sections"] = {{{"occurrences", {{1.0, 3.0}, {5.0, 60.0}}}, {"representative", 1}, {"loudness", -10}}};
         }},
        {"more loudness values than beats", [](nlohmann::json& j) { j["beatLoudness"].push_back(-3.0); j["beatLoudness"].push_back(-3.0); }},
        {"a negative tempo", [](nlohmann::json& j) { j["tempo"] = -120; }},
        {"a downbeat after the end", [](nlohmann::json& j) { j["downbeats"].push_back(500.0); }},
        {"sections out of order", [](nlohmann::json& j) {
             j["structure"] = {{{"start", 6.0}, {"end", 9.0}, {"kind", "verse"}, {"group", 0}},
                               {{"start", 1.0}, {"end", 4.0}, {"kind", "chorus"}, {"group", 1}}};
         }},
    };
    for (const auto& forgery : forgeries) {
        SCOPED_TRACE(forgery.name);
        nlohmann::json forged = record;
        forgery.apply(forged);
        ASSERT_TRUE(wavepeaks::writeCache(cacheDir(), *identity, peaks, forged.dump()));
        Delivered again;
        again.wantAnalysis = true;
        EXPECT_EQ(computed(song, again, 0, 10, cacheDir()), peaks);
        ASSERT_TRUE(again.analysis && *again.analysis);
        EXPECT_EQ((*again.analysis)->beats, real.beats);
        EXPECT_EQ((*again.analysis)->duration, real.duration);
        EXPECT_EQ((*again.analysis)->sections.size(), real.sections.size());
        EXPECT_EQ(contents(entry), good);
    }
}

}  // namespace
