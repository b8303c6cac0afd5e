// The command line's road to a song's analysis: the file decoded in a few parts at once, each with
// its own decoder and feature stream, primed as the editor's waveform jobs prime theirs, so the
// features are those of one read from the start and the song is read in a fraction of the time.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/Cancellation.h"
#include "platform/media/Decoder.h"
#include "platform/media/SongAnalysis.h"

namespace media {

namespace {

constexpr std::size_t kReadFrames = 8192;
constexpr std::int64_t kHopFrames = kAnalysisHopFrames;
// At most this many parts at once (the calling thread and the shared pool's workers), and none
// shorter than about 30 s: a part costs a decoder and a seek.
constexpr std::size_t kMaxParts = 4;
constexpr std::int64_t kMinPartHops = 2560;
// A part hands its features over every so many reads (about 12 s), so no part holds much of them.
constexpr int kReadsPerHandover = 64;

struct Part {
    std::int64_t beginHop = 0;
    std::int64_t endHop = 0;  // not used by the last part, which reads on to the end of the audio
    bool last = false;
    // Results.
    bool ok = false;
    bool shortened = false;  // the audio ended before the part's end: the stated length was wrong
    std::string error;
    std::int64_t decodedEnd = 0;
    std::int64_t trackedHops = 0;  // the onset hops fed to the beat tracker
};

// The song's features as the parts hand them over.
struct Gathering {
    std::mutex mutex;
    MusicFeatures features;

    void merge(const FeatureRun& run) {
        std::lock_guard lock(mutex);
        features.merge(run);
    }
};

// Decodes one part into the gathering. The stream of a part starting mid-song is first primed with
// the hops before it.
// A part read from the song's start also feeds `tracker` (when given) as it goes.
void readPart(const std::string& path, AnalysisEngine& engine, Part& part, Gathering& into,
              const foundation::CancellationToken* token, BeatTracker* tracker = nullptr) {
    auto handOver = [&](const FeatureRun& run) {
        if (tracker) {
            tracker->push(run.onset.data(), run.onset.size());
            part.trackedHops += std::int64_t(run.onset.size());
        }
        into.merge(run);
    };
    auto decoder = Decoder::open(path);
    if (!decoder) {
        part.error = decoder.error().message;
        return;
    }
    auto stream = engine.makeFeatureStream(part.beginHop);
    if (!stream) {
        part.error = "the analysis could not start for " + path;
        return;
    }
    std::vector<float> buffer(kReadFrames * Decoder::kChannels);
    if (part.beginHop > 0) {
        const std::int64_t from = std::max<std::int64_t>(0, part.beginHop - kPrimeHops);
        if (auto st = (*decoder)->seekToSample(from * kHopFrames); !st) {
            part.error = st.message();
            return;
        }
        const std::size_t frames = std::size_t((part.beginHop - from) * kHopFrames);
        std::vector<float> primed(frames * Decoder::kChannels);
        std::size_t have = 0;
        while (have < frames) {
            auto got = (*decoder)->read(primed.data() + have * Decoder::kChannels, frames - have);
            if (!got) {
                part.error = got.message();
                return;
            }
            if (*got == 0) break;
            have += *got;
        }
        if (have < frames) {
            part.shortened = true;
            part.ok = true;
            return;
        }
        stream->prime(primed.data(), frames);
    }
    const std::int64_t stopAt = part.endHop * kHopFrames;
    for (int reads = 1;; ++reads) {
        if (token && token->isCancelled()) {
            part.error = "the analysis was stopped";
            return;
        }
        std::size_t want = kReadFrames;
        if (!part.last) want = std::size_t(std::clamp<std::int64_t>(stopAt - (*decoder)->position(), 0, std::int64_t(want)));
        if (want == 0) break;
        auto got = (*decoder)->read(buffer.data(), want);
        if (!got) {
            part.error = got.message();
            return;
        }
        if (*got == 0) break;
        stream->push(buffer.data(), *got);
        if (reads % kReadsPerHandover == 0) handOver(stream->take(false));
    }
    part.shortened = !part.last && (*decoder)->position() < stopAt;
    handOver(stream->take(part.last));
    part.decodedEnd = (*decoder)->decodedEndFrames();
    part.ok = true;
}

// The parts of a song of `hops` hops (from its stated length): one for a short or unknown length.
std::vector<Part> planParts(std::int64_t hops) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t count =
        std::clamp<std::size_t>(std::size_t(std::max<std::int64_t>(0, hops) / kMinPartHops), 1, std::min(kMaxParts, cores));
    std::vector<Part> parts(count);
    for (std::size_t i = 0; i < count; ++i) {
        // On chroma frame boundaries, so each part's frames are whole.
        parts[i].beginHop = hops * std::int64_t(i) / std::int64_t(count) / kChromaHops * kChromaHops;
        if (i > 0) parts[i - 1].endHop = parts[i].beginHop;
    }
    parts.back().last = true;
    return parts;
}

// Who reads each part: a pool worker that started it, or this thread when no worker had yet (a busy
// or closed pool never leaves the caller waiting). Shared with the scheduled jobs, which may start
// after the read is over and then find their part taken.
struct Claims {
    enum State { queued, running, done, taken };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<State> states;
};

// Reads the song's parts, the first on this thread (its beats tracked meanwhile), the others on the
// shared pool. False when a
// part failed or the stated length was wrong (a part found the audio ended before it did).
bool readParts(const std::string& path, AnalysisEngine& engine, std::vector<Part>& parts, Gathering& gathering,
               BeatTracker* tracker) {
    auto claims = std::make_shared<Claims>();
    claims->states.assign(parts.size(), Claims::queued);
    claims->states.front() = Claims::taken;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        foundation::BackgroundWork::shared().schedule(
            [claims, i, &path, &engine, &part = parts[i], &gathering](const foundation::CancellationToken& token) {
                {
                    std::lock_guard lock(claims->mutex);
                    if (claims->states[i] != Claims::queued) return;
                    claims->states[i] = Claims::running;
                }
                readPart(path, engine, part, gathering, &token);
                std::lock_guard lock(claims->mutex);
                claims->states[i] = Claims::done;
                claims->changed.notify_all();
            });
    }
    readPart(path, engine, parts.front(), gathering, nullptr, tracker);
    for (std::size_t i = 1; i < parts.size(); ++i) {
        bool mine = false;
        {
            std::lock_guard lock(claims->mutex);
            if (claims->states[i] == Claims::queued) claims->states[i] = Claims::taken;
            mine = claims->states[i] == Claims::taken;
        }
        if (mine) readPart(path, engine, parts[i], gathering, nullptr);
    }
    std::unique_lock lock(claims->mutex);
    claims->changed.wait(lock, [&] {
        return std::none_of(claims->states.begin(), claims->states.end(), [](Claims::State s) { return s == Claims::running; });
    });
    return std::all_of(parts.begin(), parts.end(), [](const Part& p) { return p.ok && !p.shortened; });
}

}  // namespace

foundation::Result<SongAnalysis> analyzeFile(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return foundation::Result<SongAnalysis>::failure("No such song: " + path);
    auto engine = AnalysisEngine::shared();
    if (!engine) return engine.error();
    std::int64_t statedHops = 0;
    {
        auto decoder = Decoder::open(path);
        if (!decoder) return decoder.error();
        statedHops = ((*decoder)->durationFrames() + kHopFrames - 1) / kHopFrames;
    }
    std::vector<Part> parts = planParts(statedHops);
    auto gathering = std::make_unique<Gathering>();
    gathering->features.reserveHops(statedHops + 1);
    auto tracker = (*engine)->makeBeatTracker();
    if (parts.size() > 1 && !readParts(path, **engine, parts, *gathering, tracker.get())) {
        // A part failed, or the audio is shorter than its header says: read from the start, which
        // also tells why a failing song fails.
        parts.assign(1, Part{});
        parts.front().last = true;
        gathering = std::make_unique<Gathering>();
        gathering->features.reserveHops(statedHops + 1);
        tracker = (*engine)->makeBeatTracker();
        readPart(path, **engine, parts.front(), *gathering, nullptr, tracker.get());
    } else if (parts.size() == 1) {
        readPart(path, **engine, parts.front(), *gathering, nullptr, tracker.get());
    }
    if (!parts.front().ok) return foundation::Result<SongAnalysis>::failure(parts.front().error);
    const MusicFeatures& features = gathering->features;
    BeatTrack beats;
    if (tracker) {
        const std::int64_t tracked = parts.front().trackedHops;
        if (std::int64_t(features.onset.size()) > tracked)
            tracker->push(features.onset.data() + tracked, features.onset.size() - std::size_t(tracked));
        beats = tracker->finish();
    } else {
        beats = (*engine)->trackBeats(features.onset);
    }
    return analyzeSong(features, beats, double(parts.back().decodedEnd) / Decoder::kSampleRate);
}

}  // namespace media
