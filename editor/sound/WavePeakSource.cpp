#include "editor/sound/WavePeakSource.h"

// How the work is shared: the song's columns are a list of parts not yet taken. A job takes the
// part on screen first, then goes on where its decoder stands (no seek), then takes the largest
// part left, from its middle when another job is about to run into its start. A second job (each
// with its own decoder) joins once the part on screen is delivered. Jobs of every song together
// run in one lane of the shared pool, at most two at once; a song waiting for a place is started
// when one is given back.

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>

#include "editor/sound/CachedAnalysisCheck.h"
#include "editor/sound/SongAnalysisRecord.h"
#include "editor/sound/WavePeakCache.h"
#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/Cancellation.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ScreenWork.h"
#include "platform/media/Decoder.h"

namespace {

using foundation::CancellationToken;
using foundation::RunLoop;

constexpr std::int64_t kFrames = kWavePeakFramesPerColumn;
// Columns a job takes at a time (about 47 s of sound): small enough that a new visible range is
// started soon, large enough that two jobs rarely need to seek.
constexpr std::int64_t kClaimColumns = 4096;
// Columns per delivery (about 24 s of sound, a tenth of a second of decoding or so): the strip
// fills progressively without a post per column.
constexpr std::size_t kChunkColumns = 2048;
constexpr auto kChunkInterval = std::chrono::milliseconds(250);
// Frames per decoder read; the cancellation token is checked between reads.
constexpr std::size_t kReadFrames = 16 * kWavePeakFramesPerColumn;

// The lane of every peak job in the process. At most two at once, since the shared pool also runs
// exports and downloads; at a lower priority, so previews and exports on the other threads come
// first.
foundation::BackgroundWork::Lane& peakLane() {
    // Never destroyed: jobs may give their place back during exit.
    static auto* lane = new foundation::BackgroundWork::Lane(foundation::BackgroundWork::shared(), "waveform", 2, 10);
    return *lane;
}

WavePeak peakOf(float lo, float hi) {
    const float a = std::clamp(std::floor(lo * 127.0f), -127.0f, 127.0f);
    const float b = std::clamp(std::ceil(hi * 127.0f), -127.0f, 127.0f);
    return WavePeak{std::int8_t(a), std::int8_t(b)};
}

struct Claim {
    std::int64_t begin = 0;
    std::int64_t end = 0;
    bool openEnded = false;  // the song's last part: runs on to the real end of the audio
    bool onScreen = false;   // delivered whole, so the part on screen appears at once
};

// What the jobs of one song share with the main thread.
struct Work : std::enable_shared_from_this<Work> {
    using Callbacks = WavePeakSource::Callbacks;

    std::string path;
    std::filesystem::path cacheFolder;
    // Main thread only.
    Callbacks callbacks;
    bool finished = false;
    // Headless scripts wait for the waveform the screen is about to show.
    std::optional<foundation::ScreenWork::Token> onScreen;

    std::atomic<bool> cancelled{false};
    std::atomic<bool> failed{false};  // the other jobs stop too
    bool wantAnalysis = false;        // set before the first job, then only read

    // The analysis engine once the song is planned (null: no analysis, see analysisError).
    media::AnalysisEngine* engine = nullptr;

    std::mutex mutex;  // guards everything below
    double visibleFrom = 0, visibleTo = 0;
    enum class Phase { waiting, starting, running, done } phase = Phase::waiting;
    std::vector<CancellationToken> tokens;
    int jobs = 0;  // jobs scheduled or running for this song
    std::optional<wavepeaks::SongIdentity> song;
    std::int64_t plannedColumns = 0;  // from the stated length; the last claim may run past it
    std::vector<Claim> unclaimed;     // sorted, disjoint
    std::vector<Claim> inFlight;
    std::optional<std::int64_t> endColumn;  // where the audio really ended, when before a claim's end
    std::int64_t lastColumn = 0;            // one past the last column computed
    bool visibleDone = false;
    std::vector<WavePeak> peaks;  // everything computed, for the cache
    media::MusicFeatures features;
    std::string analysisError;
    std::int64_t endFrame = 0;  // the furthest frame decoded
    std::int64_t audioEnd = 0;  // one past the last sample any decode gave

    bool stopped() const { return cancelled.load(std::memory_order_acquire); }
    bool halted() const { return stopped() || failed.load(std::memory_order_acquire); }

    std::pair<std::int64_t, std::int64_t> visibleColumns() const {
        auto column = [](double seconds, bool up) -> std::int64_t {
            if (!std::isfinite(seconds) || seconds <= 0) return 0;
            double c = seconds * media::Decoder::kSampleRate / double(kFrames);
            return std::int64_t(up ? std::ceil(c) : std::floor(c));
        };
        std::int64_t a = std::min(column(visibleFrom, false), plannedColumns);
        std::int64_t b = std::clamp(column(visibleTo, true), a, plannedColumns);
        return {a, b};
    }

    std::int64_t remainingColumns() const {
        std::int64_t n = 0;
        for (const Claim& c : unclaimed) n += c.end - c.begin;
        return n;
    }

    // The next part for a job whose decoder stands at column `at` (-1: nowhere yet). Work on
    // screen first; then what follows the job's own last part (no seek); then the largest part
    // left, from its middle when another job is about to run into its start.
    std::optional<Claim> claim(std::int64_t at) {
        if (unclaimed.empty()) return std::nullopt;
        auto [va, vb] = visibleColumns();
        // Where another job's decoder will go on by itself: starting there would only race it.
        auto joined = [&](std::int64_t column) {
            return std::any_of(inFlight.begin(), inFlight.end(), [&](const Claim& f) { return f.end == column; });
        };
        // From the start of [a, b), or from its middle when another job runs into its start.
        auto startIn = [&](std::int64_t a, std::int64_t b) {
            return joined(a) && b - a >= 2 * kClaimColumns ? a + (b - a) / 2 : a;
        };
        std::optional<std::int64_t> begin;
        std::int64_t limit = 0;
        if (vb > va) {
            for (const Claim& c : unclaimed) {
                if (c.end > va && c.begin < vb) {
                    const std::int64_t a = std::max(va, c.begin), b = std::min(vb, c.end);
                    begin = at >= a && at < b ? at : startIn(a, b);
                    limit = vb;
                    break;
                }
            }
        }
        if (!begin && at >= 0) {
            for (const Claim& c : unclaimed)
                if (c.begin == at) begin = at;
        }
        if (!begin) {
            auto largest = std::max_element(unclaimed.begin(), unclaimed.end(), [](const Claim& x, const Claim& y) {
                return x.end - x.begin < y.end - y.begin;
            });
            begin = startIn(largest->begin, largest->end);
        }
        for (auto it = unclaimed.begin(); it != unclaimed.end(); ++it) {
            if (*begin < it->begin || *begin >= it->end) continue;
            std::int64_t end = std::min(it->end, *begin + kClaimColumns);
            if (limit > *begin) end = std::min(end, limit);
            Claim taken{*begin, end, it->openEnded && end == it->end, limit > *begin};
            Claim before{it->begin, *begin, false};
            Claim after{end, it->end, it->openEnded};
            it = unclaimed.erase(it);
            if (after.end > after.begin) it = unclaimed.insert(it, after);
            if (before.end > before.begin) unclaimed.insert(it, before);
            inFlight.push_back(taken);
            return taken;
        }
        return std::nullopt;
    }

    void release(const Claim& c) {
        inFlight.erase(std::find_if(inFlight.begin(), inFlight.end(),
                                    [&](const Claim& f) { return f.begin == c.begin && f.end == c.end; }));
    }

    // The audio ended at `column`, before a claim's end: nothing after it is left to do.
    void endedAt(std::int64_t column) {
        endColumn = std::min(endColumn.value_or(column), column);
        std::vector<Claim> kept;
        for (Claim c : unclaimed) {
            if (c.begin >= column) continue;
            c.end = std::min(c.end, column);
            c.openEnded = false;
            kept.push_back(c);
        }
        unclaimed = std::move(kept);
    }

    // Posts `block` to the main loop; it runs only while the computation was not cancelled.
    void post(std::function<void(Work&)> block) {
        RunLoop::main().post([self = shared_from_this(), block = std::move(block)] {
            if (self->stopped() || self->finished) return;
            block(*self);
        });
    }

    void deliverFinished(foundation::Status status) {
        post([status = std::move(status)](Work& s) {
            s.finished = true;
            s.onScreen.reset();
            // Released here, on the main thread, whatever they hold.
            Callbacks callbacks = std::move(s.callbacks);
            s.callbacks = {};
            if (callbacks.finished) callbacks.finished(status);
        });
    }
};

using State = Work;

void runJob(const std::shared_ptr<State>& state, const CancellationToken& token);
void fail(const std::shared_ptr<State>& state, std::string message);

// Counts a job of the song from its scheduling until the lane releases it, run or not.
struct CountedJob {
    std::weak_ptr<State> owner;
    ~CountedJob() {
        if (auto o = owner.lock()) {
            std::lock_guard lock(o->mutex);
            --o->jobs;
        }
    }
};

// Schedules one more job for `state`; the lane starts it when it has a place.
void requestJob(const std::shared_ptr<State>& state) {
    {
        std::lock_guard stateLock(state->mutex);
        ++state->jobs;
    }
    auto counted = std::make_shared<CountedJob>();
    counted->owner = state;
    auto token = peakLane().schedule([state, counted = std::move(counted)](const CancellationToken& token) {
        // A job that throws (memory running out on a damaged song) ends the waveform with the
        // reason; the other jobs of the song stop too.
        try {
            runJob(state, token);
        } catch (const std::bad_alloc&) {
            fail(state, "out of memory while reading the song");
        } catch (const std::exception& e) {
            fail(state, std::string("reading the song stopped: ") + e.what());
        }
    });
    std::lock_guard stateLock(state->mutex);
    state->tokens.push_back(token);
    if (state->stopped()) token.cancel();
}

struct Folded {
    float lo = FLT_MAX, hi = -FLT_MAX;
    std::int64_t frames = 0;
};

// The lowest and highest of `count` samples folded into lo and hi. Vector min/max over two
// registers of four; this loop runs over every decoded sample.
void fold(const float* p, std::size_t count, float& lo, float& hi) {
    using V = float __attribute__((vector_size(16)));
    V l0 = {lo, lo, lo, lo}, l1 = l0, h0 = {hi, hi, hi, hi}, h1 = h0;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        V a, b;
        std::memcpy(&a, p + i, sizeof a);
        std::memcpy(&b, p + i + 4, sizeof b);
        l0 = a < l0 ? a : l0;
        l1 = b < l1 ? b : l1;
        h0 = a > h0 ? a : h0;
        h1 = b > h1 ? b : h1;
    }
    l0 = l1 < l0 ? l1 : l0;
    h0 = h1 > h0 ? h1 : h0;
    for (int k = 0; k < 4; ++k) {
        lo = l0[k] < lo ? l0[k] : lo;
        hi = h0[k] > hi ? h0[k] : hi;
    }
    for (; i < count; ++i) {
        lo = p[i] < lo ? p[i] : lo;
        hi = p[i] > hi ? p[i] : hi;
    }
}

// A stream starting at `column` mid-song is fed the columns just before it first, so the song's
// analysis is the same however the song was split between jobs (and as `tonesmith suggest`'s).
// Leaves the decoder at the column's first frame.
bool primeFeatures(media::Decoder& decoder, std::int64_t column, media::FeatureStream& features, std::vector<float>& buffer,
                   std::string& error) {
    const std::int64_t from = std::max<std::int64_t>(0, column - media::kPrimeHops) * kFrames;
    if (auto st = decoder.seekToSample(from); !st) {
        error = st.message();
        return false;
    }
    std::size_t frames = std::size_t(column * kFrames - from);
    std::vector<float> primed;
    primed.reserve(2 * frames);
    while (frames > 0) {
        auto got = decoder.read(buffer.data(), std::min(frames, buffer.size() / 2));
        if (!got) {
            error = got.message();
            return false;
        }
        if (*got == 0) break;
        primed.insert(primed.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(2 * *got));
        frames -= *got;
    }
    features.prime(primed.data(), primed.size() / 2);
    return true;
}

enum class Outcome { done, ended, cancelled, failed };

// Decodes the claim's columns, posting them in chunks. `stop` is checked between reads.
Outcome decodeClaim(State& state, media::Decoder& decoder, const Claim& claim, const CancellationToken& token,
                    std::vector<float>& buffer, media::FeatureStream* features, std::string& error) {
    const std::int64_t start = claim.begin * kFrames;
    if (decoder.position() != start) {
        if (auto st = decoder.seekToSample(start); !st) {
            error = st.message();
            return Outcome::failed;
        }
    }
    std::vector<WavePeak> chunk;
    chunk.reserve(std::min<std::size_t>(kChunkColumns, std::size_t(claim.end - claim.begin) + 1));
    std::int64_t chunkStart = claim.begin;
    Folded column;
    auto flush = [&] {
        if (chunk.empty()) return;
        {
            std::lock_guard lock(state.mutex);
            if (!state.cacheFolder.empty()) {
                const std::size_t end = std::size_t(chunkStart) + chunk.size();
                if (state.peaks.size() < end) state.peaks.resize(end);
                std::copy(chunk.begin(), chunk.end(), state.peaks.begin() + chunkStart);
            }
            state.lastColumn = std::max(state.lastColumn, chunkStart + std::int64_t(chunk.size()));
        }
        WavePeakChunk delivery{chunkStart, std::move(chunk)};
        chunkStart = delivery.firstColumn + std::int64_t(delivery.peaks.size());
        state.post([delivery = std::move(delivery)](Work& s) mutable {
            // A copy: the callback may cancel, which releases the callbacks.
            if (auto chunk = s.callbacks.chunk) chunk(std::move(delivery));
        });
        chunk = {};
        chunk.reserve(kChunkColumns);
    };

    const std::int64_t stopAt = claim.end * kFrames;
    auto lastFlush = std::chrono::steady_clock::now();
    for (;;) {
        // A slow decoder still shows progress every quarter of a second.
        if (!claim.onScreen && !chunk.empty() && std::chrono::steady_clock::now() - lastFlush > kChunkInterval) {
            flush();
            lastFlush = std::chrono::steady_clock::now();
        }
        if (token.isCancelled() || state.halted()) return Outcome::cancelled;
        std::size_t want = kReadFrames;
        if (!claim.openEnded) want = std::size_t(std::min<std::int64_t>(want, stopAt - decoder.position()));
        if (want == 0) break;
        auto got = decoder.read(buffer.data(), want);
        if (!got) {
            error = got.message();
            return Outcome::failed;
        }
        if (*got == 0) break;
        // The analysis reads the same samples: the song is decoded once for both.
        if (features) features->push(buffer.data(), *got);
        const float* p = buffer.data();
        std::size_t left = *got;
        while (left > 0) {
            const std::size_t n = std::min<std::size_t>(left, std::size_t(kFrames - column.frames));
            fold(p, media::Decoder::kChannels * n, column.lo, column.hi);
            column.frames += std::int64_t(n);
            p += media::Decoder::kChannels * n;
            left -= n;
            if (column.frames == kFrames) {
                chunk.push_back(peakOf(column.lo, column.hi));
                column = {};
                if (chunk.size() >= kChunkColumns) flush();
            }
        }
    }
    // The audio's last, shorter column.
    if (column.frames > 0) chunk.push_back(peakOf(column.lo, column.hi));
    flush();
    const std::int64_t reached = (decoder.position() + kFrames - 1) / kFrames;
    return !claim.openEnded && reached < claim.end ? Outcome::ended : Outcome::done;
}

// The beats and sections of the whole song, once every hop's features are in.
foundation::Result<media::SongAnalysis> analyze(State& state) {
    media::MusicFeatures features;
    double seconds = 0;
    {
        std::lock_guard lock(state.mutex);
        if (!state.engine) return foundation::Error{state.analysisError};
        features = std::move(state.features);
        seconds = double(state.endFrame) / media::Decoder::kSampleRate;
    }
    try {
        const media::BeatTrack beats = state.engine->trackBeats(features.onset);
        return media::analyzeSong(features, beats, seconds);
    } catch (const std::bad_alloc&) {
        return foundation::Error{"out of memory while analysing the song"};
    }
}

void finish(const std::shared_ptr<State>& state) {
    std::vector<WavePeak> peaks;
    std::optional<wavepeaks::SongIdentity> song;
    std::int64_t audioEnd = 0;
    {
        std::lock_guard lock(state->mutex);
        audioEnd = state->audioEnd;
        state->phase = State::Phase::done;
        peaks = std::move(state->peaks);
        song = state->song;
        const std::int64_t count = state->endColumn.value_or(state->lastColumn);
        if (std::int64_t(peaks.size()) > count) peaks.resize(std::size_t(count));
    }
    std::string record;
    if (state->wantAnalysis && !state->stopped()) {
        auto analysis = analyze(*state);
        if (analysis) record = songanalysis::toJson(*analysis).dump();
        state->post([analysis = std::move(analysis)](Work& s) {
            if (auto deliver = s.callbacks.analysis) deliver(analysis);
        });
    }
    if (!state->cacheFolder.empty() && song && !state->stopped()) {
        // A song changed while it was read is stored under neither identity.
        auto now = wavepeaks::identify(state->path);
        if (now && *now == *song) {
            if (auto st = wavepeaks::writeCache(state->cacheFolder, *song, peaks, record); !st)
                foundation::LogString("Waveform: " + st.message());
            else
                wavepeaks::pruneCache(state->cacheFolder, wavepeaks::kCacheBudgetBytes,
                                      wavepeaks::cacheFile(state->cacheFolder, song->path));
        }
    }
    if (audioEnd > 0 && !state->stopped())
        state->post([audioEnd](Work& s) {
            if (auto deliver = s.callbacks.audioEnd) deliver(audioEnd);
        });
    state->deliverFinished({});
}

void fail(const std::shared_ptr<State>& state, std::string message) {
    {
        std::lock_guard lock(state->mutex);
        if (state->phase == State::Phase::done) return;
        state->phase = State::Phase::done;
        state->unclaimed.clear();
        state->failed = true;
    }
    state->deliverFinished(foundation::Status::failure(std::move(message)));
}

// The first job: the cache, or the decoder and the plan of the work.
std::unique_ptr<media::Decoder> begin(const std::shared_ptr<State>& state) {
    auto song = wavepeaks::identify(state->path);
    if (!song) {
        fail(state, song.message());
        return nullptr;
    }
    auto cached = wavepeaks::readCache(state->cacheFolder, *song);
    std::optional<media::SongAnalysis> cachedAnalysis;
    if (cached && state->wantAnalysis) {
        cachedAnalysis = songanalysis::fromJson(cached->analysis);
        // Without its analysis, or with one that cannot be this song's, the entry cannot answer:
        // the song is decoded again for both.
        const double songSeconds = double(cached->peaks.size()) * kWavePeakFramesPerColumn / media::Decoder::kSampleRate;
        if (!cachedAnalysis || !songanalysis::plausibleFor(*cachedAnalysis, songSeconds)) cached.reset();
    }
    if (cached) {
        wavepeaks::touchCache(state->cacheFolder, *song);
        {
            std::lock_guard lock(state->mutex);
            state->phase = State::Phase::done;
        }
        const std::int64_t count = std::int64_t(cached->peaks.size());
        state->post([count](Work& s) {
            if (auto length = s.callbacks.length) length(count);
        });
        if (!cached->peaks.empty()) {
            state->post([peaks = std::move(cached->peaks)](Work& s) mutable {
                if (auto chunk = s.callbacks.chunk) chunk(WavePeakChunk{0, std::move(peaks)});
            });
        }
        if (cachedAnalysis) {
            state->post([analysis = std::move(*cachedAnalysis)](Work& s) {
                if (auto deliver = s.callbacks.analysis) deliver(analysis);
            });
        }
        state->deliverFinished({});
        return nullptr;
    }
    media::AnalysisEngine* engine = nullptr;
    std::string engineError;
    if (state->wantAnalysis) {
        auto shared = media::AnalysisEngine::shared();
        if (shared) engine = *shared;
        else engineError = shared.message();
    }
    auto decoder = media::Decoder::open(state->path);
    if (!decoder) {
        fail(state, decoder.error().message);
        return nullptr;
    }
    const std::int64_t frames = std::max<std::int64_t>(0, (*decoder)->durationFrames());
    const std::int64_t columns = (frames + kFrames - 1) / kFrames;
    {
        std::lock_guard lock(state->mutex);
        state->song = *song;
        state->engine = engine;
        state->analysisError = std::move(engineError);
        state->plannedColumns = columns;
        // An unknown length is one open-ended part from the start.
        state->unclaimed = {Claim{0, std::max<std::int64_t>(columns, 1), true}};
        if (!state->cacheFolder.empty()) state->peaks.reserve(std::size_t(std::min<std::int64_t>(columns, 1 << 22)));
        state->phase = State::Phase::running;
    }
    state->post([columns](Work& s) {
        if (auto length = s.callbacks.length) length(columns);
    });
    return std::move(*decoder);
}

void runJob(const std::shared_ptr<State>& state, const CancellationToken& token) {
    if (state->stopped()) return;
    std::unique_ptr<media::Decoder> decoder;
    bool starter = false;
    {
        std::lock_guard lock(state->mutex);
        if (state->phase == State::Phase::done) return;
        if (state->phase == State::Phase::starting) return;  // not yet planned: nothing to share
        if (state->phase == State::Phase::waiting) {
            state->phase = State::Phase::starting;
            starter = true;
        }
    }
    if (starter) {
        decoder = begin(state);
        if (!decoder) return;
    }
    std::vector<float> buffer(kReadFrames * media::Decoder::kChannels);
    std::int64_t at = decoder ? 0 : -1;
    std::unique_ptr<media::FeatureStream> features;
    std::int64_t featuresAt = -1;  // the hop the stream reads next
    for (;;) {
        if (token.isCancelled() || state->stopped()) return;
        std::optional<Claim> claim;
        bool helper = false;
        {
            std::lock_guard lock(state->mutex);
            if (state->phase == State::Phase::done) return;
            claim = state->claim(at);
            // A second job once the part on screen is there, so it is delivered first.
            helper = claim && state->visibleDone && state->jobs < int(peakLane().maxJobs()) &&
                     state->remainingColumns() >= 2 * kClaimColumns;
        }
        if (!claim) return;
        if (helper) requestJob(state);
        if (!decoder) {
            auto opened = media::Decoder::open(state->path);
            if (!opened) {
                fail(state, opened.error().message);
                return;
            }
            decoder = std::move(*opened);
        }
        std::string error;
        // A hop is a column, so a claim's features start at its first column. A claim that goes
        // on where the last one ended keeps its stream, and with it the spectra's history.
        static_assert(media::kAnalysisHopFrames == kWavePeakFramesPerColumn);
        if (state->engine && (!features || featuresAt != claim->begin)) {
            features = state->engine->makeFeatureStream(claim->begin);
            if (features && claim->begin > 0 && !primeFeatures(*decoder, claim->begin, *features, buffer, error)) {
                fail(state, error);
                return;
            }
        }
        const Outcome outcome = decodeClaim(*state, *decoder, *claim, token, buffer, features.get(), error);
        if (outcome == Outcome::cancelled) return;
        if (outcome == Outcome::failed) {
            fail(state, error);
            return;
        }
        at = (decoder->position() % kFrames == 0) ? decoder->position() / kFrames : -1;
        // Only where the audio ends is the last hop a short one; elsewhere the next claim goes on.
        std::optional<media::FeatureRun> run;
        if (features) {
            run = features->take(claim->openEnded || outcome == Outcome::ended);
            featuresAt = claim->end;
        }
        bool complete = false;
        {
            std::lock_guard lock(state->mutex);
            if (run) state->features.merge(*run);
            state->endFrame = std::max(state->endFrame, decoder->position());
            state->audioEnd = std::max(state->audioEnd, decoder->decodedEndFrames());
            state->release(*claim);
            state->visibleDone = true;
            if (outcome == Outcome::ended) state->endedAt(std::max(claim->begin, (decoder->position() + kFrames - 1) / kFrames));
            if (state->phase != State::Phase::done && state->unclaimed.empty() && state->inFlight.empty()) {
                state->phase = State::Phase::done;
                complete = true;
            }
        }
        if (complete) {
            finish(state);
            return;
        }
    }
}

}  // namespace

struct WavePeakSource::State : Work {};

std::shared_ptr<WavePeakSource> WavePeakSource::start(const std::string& path, double visibleFromSeconds,
                                                      double visibleToSeconds, Callbacks callbacks,
                                                      std::filesystem::path cacheFolder) {
    std::shared_ptr<WavePeakSource> source(new WavePeakSource);
    auto state = std::make_shared<State>();
    state->path = path;
    state->cacheFolder = std::move(cacheFolder);
    state->wantAnalysis = bool(callbacks.analysis);
    state->callbacks = std::move(callbacks);
    state->visibleFrom = visibleFromSeconds;
    state->visibleTo = visibleToSeconds;
    state->onScreen.emplace();
    source->m_state = state;
    requestJob(state);
    return source;
}

void WavePeakSource::setVisibleRange(double fromSeconds, double toSeconds) {
    std::lock_guard lock(m_state->mutex);
    m_state->visibleFrom = fromSeconds;
    m_state->visibleTo = toSeconds;
}

void WavePeakSource::cancel() {
    if (!m_state || m_state->cancelled.exchange(true)) return;
    std::vector<CancellationToken> tokens;
    {
        std::lock_guard lock(m_state->mutex);
        tokens = m_state->tokens;
    }
    for (auto& token : tokens) token.cancel();
    m_state->onScreen.reset();
    // Whatever the callbacks hold is released now, on the main thread.
    Callbacks callbacks = std::move(m_state->callbacks);
    m_state->callbacks = {};
}

bool WavePeakSource::isCancelled() const { return m_state && m_state->stopped(); }

bool WavePeakSource::isFinished() const { return m_state && m_state->finished; }

WavePeakSource::~WavePeakSource() { cancel(); }
