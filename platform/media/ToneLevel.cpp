#include "platform/media/ToneLevel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform/media/AudioMix.h"
#include "platform/media/Decoder.h"
#include "platform/media/MediaEngine.h"

namespace media {

namespace {

constexpr int kRate = Decoder::kSampleRate;
constexpr int kChannels = Decoder::kChannels;
constexpr std::size_t kChunkFrames = 4096;
// The limiter works at four times the rate, so that it sees the peaks between the samples.
constexpr int kOversampledRate = kRate * 4;
// Where the limiter holds the oversampled signal. Bringing it back to the tone's rate and the AAC
// encoder each let peaks grow a little past what the limiter left, so it aims below the ceiling.
constexpr double kLimiterHeadroom = 1.5;  // dB
// Look-ahead and recovery of the limiter: short enough not to be heard as pumping on a ringtone,
// long enough not to distort low notes.
constexpr double kAttackMs = 5.0;
constexpr double kReleaseMs = 50.0;
// Frames that prime the limiter's filters when it starts mid-stream: longer than the resamplers'
// filters and the limiter's look-ahead at the oversampled rate.
constexpr std::size_t kPrimeFrames = 1024;
// The meter's absolute gate: what measures this low holds no audio to bring up.
constexpr double kSilenceLUFS = -69.9;
// A segment whose samples stay this far under the ceiling cannot reach it after the gain, even
// between samples; above it, the limiter's effect on the loudness is measured.
constexpr double kInterSampleMargin = 3.0;  // dB
// Below this sample level (after the gain) no peak, between samples either, can reach the limit.
const float kEngageLevel = float(std::pow(10.0, (kToneTruePeakCeiling - kLimiterHeadroom - kInterSampleMargin) / 20.0));
// Beyond this much gain a segment is mostly noise; it is brought up no further.
constexpr double kLargestGain = 40.0;  // dB
// How close to the target the corrected gain must land, and how often it is corrected.
constexpr double kGainTolerance = 0.3;  // LU
constexpr int kGainCorrections = 2;

double dbToLinear(double db) { return std::pow(10.0, db / 20.0); }

foundation::Result<std::unique_ptr<AudioFilterChain>> makeChain(const std::string& description) {
    auto engine = MediaEngine::shared();
    if (!engine) return engine.error();
    return (*engine)->makeFilterChain(description);
}

// Decodes the segment in chunks with its volume applied.
foundation::Status forEachChunk(const Asset& asset, int trackID, const ToneSegment& segment,
                                const std::function<foundation::Status(const float*, std::size_t)>& take) {
    auto opened = Decoder::open(asset, trackID);
    if (!opened) return opened.error();
    auto& decoder = *opened;
    if (auto st = decoder->seekToSample(segment.startSample); !st) return st;
    std::vector<float> chunk(kChunkFrames * kChannels);
    std::int64_t at = segment.startSample;
    while (segment.endSample < 0 || at < segment.endSample) {
        std::size_t want = kChunkFrames;
        if (segment.endSample >= 0) want = std::size_t(std::min<std::int64_t>(want, segment.endSample - at));
        auto got = decoder->read(chunk.data(), want);
        if (!got) return got.error();
        if (*got == 0) break;
        if (segment.volume) segment.volume->apply(chunk.data(), *got, kChannels, at, kRate);
        if (auto st = take(chunk.data(), *got); !st) return st;
        at += std::int64_t(*got);
    }
    return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------------

struct LoudnessMeter::Impl {
    std::unique_ptr<AudioFilterChain> chain;
    std::optional<double> integrated;
};

LoudnessMeter::LoudnessMeter(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
LoudnessMeter::~LoudnessMeter() = default;

foundation::Result<std::unique_ptr<LoudnessMeter>> LoudnessMeter::make() {
    // The meter reports its running figures on every frame it passes on.
    auto chain = makeChain("ebur128=metadata=1");
    if (!chain) return chain.error();
    auto impl = std::make_unique<Impl>();
    impl->chain = std::move(*chain);
    return std::unique_ptr<LoudnessMeter>(new LoudnessMeter(std::move(impl)));
}

foundation::Status LoudnessMeter::drain() {
    return m_impl->chain->drain([this](const float*, std::int64_t, const AudioFilterChain::Metadata& metadata) {
        if (auto integrated = metadata("lavfi.r128.I")) m_impl->integrated = std::strtod(integrated->c_str(), nullptr);
    });
}

foundation::Status LoudnessMeter::add(const float* interleaved, std::size_t frames) {
    if (frames == 0) return {};
    for (std::size_t i = 0; i < frames * kChannels; ++i) m_peak = std::max(m_peak, std::fabs(interleaved[i]));
    if (auto st = m_impl->chain->push(interleaved, frames); !st) return st;
    return drain();
}

foundation::Result<std::optional<double>> LoudnessMeter::finish() {
    if (auto st = m_impl->chain->push(nullptr, 0); !st) return st.error();
    if (auto st = drain(); !st) return st.error();
    if (!m_impl->integrated || !std::isfinite(*m_impl->integrated) || *m_impl->integrated <= kSilenceLUFS)
        return std::optional<double>{};
    return m_impl->integrated;
}

// ---------------------------------------------------------------------------------------------

struct PeakLimiter::Impl {
    std::unique_ptr<AudioFilterChain> chain;
    float gain = 1.0f;
    // The oversampled limiter costs a good part of an export; while the audio stays well under the
    // ceiling it cannot act, so the audio passes unchanged until the first chunk that comes near.
    bool engaged = false;
    std::vector<float> passed;   // unchanged audio not pulled yet
    std::vector<float> history;  // the last kPrimeFrames frames passed, to prime the filters
    std::int64_t discard = 0;    // frames of the chain's output that were priming
    std::vector<float> scaled;
    // The chain's output is kept exactly as long as its input: resampling may round the end by a
    // sample or two either way.
    std::int64_t pushed = 0;
    std::int64_t pulled = 0;
};

PeakLimiter::PeakLimiter(std::unique_ptr<Impl> impl, double gainDB) : m_impl(std::move(impl)), m_gainDB(gainDB) {}
PeakLimiter::~PeakLimiter() = default;

foundation::Result<std::unique_ptr<PeakLimiter>> PeakLimiter::make(double gainDB) {
    char limiter[160];
    std::snprintf(limiter, sizeof limiter, "alimiter=limit=%.6f:attack=%g:release=%g:level=0:latency=1",
                  dbToLinear(kToneTruePeakCeiling - kLimiterHeadroom), kAttackMs, kReleaseMs);
    const std::string chain =
        "aresample=" + std::to_string(kOversampledRate) + "," + limiter + ",aresample=" + std::to_string(kRate);
    auto made = makeChain(chain);
    if (!made) return made.error();
    auto impl = std::make_unique<Impl>();
    impl->chain = std::move(*made);
    impl->gain = float(dbToLinear(gainDB));
    return std::unique_ptr<PeakLimiter>(new PeakLimiter(std::move(impl), gainDB));
}

foundation::Status PeakLimiter::push(const float* interleaved, std::size_t frames) {
    Impl& d = *m_impl;
    if (m_ended) return {};
    if (!interleaved) {
        m_ended = true;
        if (!d.engaged) return {};
        // The limiter keeps the end of its look-ahead when the input ends: a little silence after
        // the last frame pushes it out (and is cut off again).
        const std::vector<float> tail(kPrimeFrames * kChannels, 0.0f);
        if (auto st = d.chain->push(tail.data(), kPrimeFrames); !st) return st;
        return d.chain->push(nullptr, 0);
    }
    const float* in = interleaved;
    if (d.gain != 1.0f) {
        d.scaled.resize(frames * kChannels);
        for (std::size_t i = 0; i < frames * kChannels; ++i) d.scaled[i] = interleaved[i] * d.gain;
        in = d.scaled.data();
    }
    d.pushed += std::int64_t(frames);
    if (!d.engaged) {
        float peak = 0.0f;
        for (std::size_t i = 0; i < frames * kChannels; ++i) peak = std::max(peak, std::fabs(in[i]));
        if (peak <= kEngageLevel) {
            d.passed.insert(d.passed.end(), in, in + frames * kChannels);
            d.history.insert(d.history.end(), in, in + frames * kChannels);
            if (d.history.size() > kPrimeFrames * kChannels)
                d.history.erase(d.history.begin(), d.history.end() - std::ptrdiff_t(kPrimeFrames * kChannels));
            return {};
        }
        // The resamplers' filters start from what went before, not from silence, or the switch
        // would click; what they make of the history is dropped.
        d.engaged = true;
        d.discard = std::int64_t(d.history.size() / kChannels);
        if (d.discard > 0)
            if (auto st = d.chain->push(d.history.data(), std::size_t(d.discard)); !st) return st;
        d.history.clear();
    }
    return d.chain->push(in, frames);
}

foundation::Result<std::size_t> PeakLimiter::pull(std::vector<float>& out) {
    Impl& d = *m_impl;
    const std::size_t before = out.size() / kChannels;
    if (!d.passed.empty()) {
        out.insert(out.end(), d.passed.begin(), d.passed.end());
        d.pulled += std::int64_t(d.passed.size() / kChannels);
        d.passed.clear();
    }
    if (d.engaged) {
        auto st = d.chain->drain([&](const float* data, std::int64_t n, const AudioFilterChain::Metadata&) {
            const std::int64_t skip = std::min(d.discard, n);
            d.discard -= skip;
            data += skip * kChannels;
            n -= skip;
            // Never more than went in; the limiter's own look-ahead is already taken off.
            n = std::min(n, std::max<std::int64_t>(0, d.pushed - d.pulled));
            out.insert(out.end(), data, data + n * kChannels);
            d.pulled += n;
        });
        if (!st) return st.error();
    }
    if (m_ended && d.pulled < d.pushed) {
        // At the end, pad to the input's length with silence (the resampler rounded it down).
        const std::size_t missing = std::size_t(d.pushed - d.pulled);
        out.insert(out.end(), missing * kChannels, 0.0f);
        d.pulled = d.pushed;
    }
    return out.size() / kChannels - before;
}

// ---------------------------------------------------------------------------------------------

foundation::Result<std::optional<double>> measureSegmentLoudness(const Asset& asset, int trackID,
                                                                 const ToneSegment& segment) {
    auto meter = LoudnessMeter::make();
    if (!meter) return meter.error();
    auto st = forEachChunk(asset, trackID, segment,
                           [&](const float* data, std::size_t n) { return (*meter)->add(data, n); });
    if (!st) return st.error();
    return (*meter)->finish();
}

foundation::Result<double> toneGain(const Asset& asset, int trackID, const ToneSegment& segment, const ToneLevel& level) {
    if (!level.normalize) return 0.0;
    auto meter = LoudnessMeter::make();
    if (!meter) return meter.error();
    auto st = forEachChunk(asset, trackID, segment,
                           [&](const float* data, std::size_t n) { return (*meter)->add(data, n); });
    if (!st) return st.error();
    auto measured = (*meter)->finish();
    if (!measured) return measured.error();
    if (!*measured) return 0.0;  // silence stays silence
    double gain = std::min(kLargestGain, level.targetLoudness - **measured);
    const float peak = (*meter)->samplePeak();
    if (peak <= 0.0f || 20.0 * std::log10(peak) + gain <= kToneTruePeakCeiling - kLimiterHeadroom - kInterSampleMargin)
        return gain;

    // The limiter will cut peaks: measure what it leaves and make up for the loudness it took.
    for (int round = 0; round < kGainCorrections; ++round) {
        auto limiter = PeakLimiter::make(gain);
        auto after = LoudnessMeter::make();
        if (!limiter) return limiter.error();
        if (!after) return after.error();
        std::vector<float> out;
        auto feed = [&](const float* data, std::size_t n) -> foundation::Status {
            if (auto s = (*limiter)->push(data, n); !s) return s;
            out.clear();
            auto got = (*limiter)->pull(out);
            if (!got) return got.error();
            return (*after)->add(out.data(), *got);
        };
        if (auto s = forEachChunk(asset, trackID, segment, feed); !s) return s.error();
        if (auto s = (*limiter)->push(nullptr, 0); !s) return s.error();
        out.clear();
        auto got = (*limiter)->pull(out);
        if (!got) return got.error();
        if (auto s = (*after)->add(out.data(), *got); !s) return s.error();
        auto limited = (*after)->finish();
        if (!limited) return limited.error();
        if (!*limited) break;
        const double miss = level.targetLoudness - **limited;
        if (std::fabs(miss) <= kGainTolerance) break;
        gain = std::min(kLargestGain, gain + miss);
    }
    return gain;
}

}  // namespace media
