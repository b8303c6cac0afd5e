#include "platform/media/ToneLevel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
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
// Look-ahead and recovery of the limiter: short enough not to be heard as pumping on a ringtone,
// long enough not to distort low notes.
constexpr double kAttackMs = 5.0;
constexpr double kReleaseMs = 50.0;
// The meter's absolute gate: what measures this low holds no audio to bring up.
constexpr double kSilenceLUFS = -69.9;
// Beyond this much gain a segment is mostly noise; it is brought up no further.
constexpr double kLargestGain = 40.0;  // dB
// How close to the target the corrected gain must land, and how often it is corrected.
constexpr double kGainTolerance = 0.3;  // LU
constexpr int kGainCorrections = 2;
// A segment up to this long is kept decoded while its level is planned, so that the limiter's
// trial runs do not decode it again (40 s of tone is 14 MB).
constexpr std::size_t kCachedFrames = std::size_t(kRate) * 45;

// The 4x interpolator: a windowed sinc of 16 taps for each of the three points between two
// samples (the samples themselves are the fourth).
constexpr int kTaps = 16;
constexpr int kTapsBefore = 7;  // taps at or before the sample, less one
constexpr int kTapsAfter = kTaps - kTapsBefore - 1;

struct Interpolator {
    float h[3][kTaps];
    Interpolator() {
        auto bessel0 = [](double x) {
            double sum = 1, term = 1;
            for (int k = 1; k < 30; ++k) {
                term *= (x / (2 * k)) * (x / (2 * k));
                sum += term;
            }
            return sum;
        };
        const double beta = 7.0, half = kTaps / 2.0;
        for (int p = 1; p <= 3; ++p) {
            double sum = 0;
            double taps[kTaps];
            for (int j = 0; j < kTaps; ++j) {
                const double t = double(j - kTapsBefore) - p / 4.0;
                const double sinc = t == 0 ? 1.0 : std::sin(M_PI * t) / (M_PI * t);
                const double r = t / half;
                const double window = std::fabs(r) >= 1 ? 0.0 : bessel0(beta * std::sqrt(1 - r * r)) / bessel0(beta);
                taps[j] = sinc * window;
                sum += taps[j];
            }
            for (int j = 0; j < kTaps; ++j) h[p - 1][j] = float(taps[j] / sum);
        }
    }
};
const Interpolator& interpolator() {
    static const Interpolator table;
    return table;
}

}  // namespace

// Finds, for each frame, the largest magnitude of either channel from that sample to the next, at
// four times the rate. Frames go in interleaved; the peak of a frame is known once kTapsAfter
// frames after it have come.
class IntervalPeaks {
public:
    // Peaks under `floor` need only be known to be under it (a cheaper bound stands for them).
    explicit IntervalPeaks(float floor = 0.0f) : m_floor(floor) {
        for (auto& c : m_planar) c.assign(kTapsBefore, 0.0f);
    }
    void setFloor(float floor) { m_floor = floor; }
    // Appends the peaks that became known to `out`.
    void push(const float* interleaved, std::size_t frames, std::vector<float>& out) {
        for (int c = 0; c < kChannels; ++c) {
            auto& plane = m_planar[c];
            const std::size_t at = plane.size();
            plane.resize(at + frames);
            for (std::size_t i = 0; i < frames; ++i) plane[at + i] = interleaved[i * kChannels + std::size_t(c)];
        }
        process(out);
    }
    // Ends the input: silence after it.
    void finish(std::vector<float>& out) {
        const std::vector<float> silence(std::size_t(kTapsAfter) * kChannels, 0.0f);
        push(silence.data(), kTapsAfter, out);
    }

private:
    // The filter loops are the side chain's whole cost: worth the vectoriser's full effort.
    __attribute__((optimize("vect-cost-model=dynamic"))) void process(std::vector<float>& out) {
        const std::size_t size = m_planar[0].size();
        if (size < std::size_t(kTaps)) return;
        const std::size_t count = size - kTapsBefore - kTapsAfter;
        const std::size_t first = out.size();
        out.resize(first + count, 0.0f);
        float* peaks = out.data() + first;
        // No point between samples can exceed the largest sample by more than the sum of the
        // filter's magnitudes: where that bound stays under `floor`, it stands for the peaks.
        float largest = 0.0f;
        for (const auto& plane : m_planar)
            for (float v : plane) largest = std::max(largest, std::fabs(v));
        if (largest * bound() <= m_floor) {
            std::fill(peaks, peaks + count, largest * bound());
        } else {
            m_acc.resize(count);
            const Interpolator& ip = interpolator();
            for (int c = 0; c < kChannels; ++c) {
                const float* x = m_planar[c].data() + kTapsBefore;  // x[n] is the frame the peak is for
                for (std::size_t n = 0; n < count; ++n) peaks[n] = std::max(peaks[n], std::fabs(x[n]));
                for (int p = 0; p < 3; ++p) {
                    float* __restrict acc = m_acc.data();
                    std::fill(acc, acc + count, 0.0f);
                    for (int j = 0; j < kTaps; ++j) {
                        const float h = ip.h[p][j];
                        const float* __restrict xs = x + (j - kTapsBefore);
                        for (std::size_t n = 0; n < count; ++n) acc[n] += h * xs[n];
                    }
                    for (std::size_t n = 0; n < count; ++n) peaks[n] = std::max(peaks[n], std::fabs(acc[n]));
                }
            }
        }
        // Keep what the next frames' interpolation reaches back to.
        for (auto& plane : m_planar) plane.erase(plane.begin(), plane.end() - (kTapsBefore + kTapsAfter));
    }
    static float bound() {
        static const float sum = [] {
            float most = 1.0f;
            for (const auto& phase : interpolator().h) {
                float total = 0.0f;
                for (float h : phase) total += std::fabs(h);
                most = std::max(most, total);
            }
            return most * 1.0001f;
        }();
        return sum;
    }

    std::vector<float> m_planar[kChannels];
    std::vector<float> m_acc;
    float m_floor = 0.0f;
};

namespace {

double dbToLinear(double db) { return std::pow(10.0, db / 20.0); }

foundation::Result<std::unique_ptr<AudioFilterChain>> makeChain(const std::string& description) {
    auto engine = MediaEngine::shared();
    if (!engine) return engine.error();
    return (*engine)->makeFilterChain(description);
}

// Decodes the segment in chunks with its volume applied.
foundation::Status forEachChunk(const Asset& asset, int trackID, const ToneSegment& segment,
                                const std::function<foundation::Status(const float*, std::size_t)>& take,
                                std::int64_t* damagedSamples = nullptr) {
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
    if (damagedSamples) *damagedSamples = decoder->damagedSamples();
    return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------------

struct LoudnessMeter::Impl {
    std::unique_ptr<AudioFilterChain> chain;
    std::optional<double> integrated;
    bool truePeak = false;
    double peak = 0.0;  // linear
};

LoudnessMeter::LoudnessMeter(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
LoudnessMeter::~LoudnessMeter() = default;

foundation::Result<std::unique_ptr<LoudnessMeter>> LoudnessMeter::make(bool truePeak) {
    // The meter reports its running figures on every frame it passes on.
    auto chain = makeChain(truePeak ? "ebur128=metadata=1:peak=true" : "ebur128=metadata=1");
    if (!chain) return chain.error();
    auto impl = std::make_unique<Impl>();
    impl->chain = std::move(*chain);
    impl->truePeak = truePeak;
    return std::unique_ptr<LoudnessMeter>(new LoudnessMeter(std::move(impl)));
}

foundation::Status LoudnessMeter::drain() {
    return m_impl->chain->drain([this](const float*, std::int64_t, const AudioFilterChain::Metadata& metadata) {
        if (auto integrated = metadata("lavfi.r128.I")) m_impl->integrated = std::strtod(integrated->c_str(), nullptr);
        if (!m_impl->truePeak) return;
        for (const char* key : {"lavfi.r128.true_peaks_ch0", "lavfi.r128.true_peaks_ch1"})
            if (auto peak = metadata(key)) m_impl->peak = std::max(m_impl->peak, std::strtod(peak->c_str(), nullptr));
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

double LoudnessMeter::truePeakDB() const { return m_impl->peak > 0 ? 20.0 * std::log10(m_impl->peak) : -INFINITY; }

// ---------------------------------------------------------------------------------------------

TruePeakDetector::TruePeakDetector() : m_peaks(std::make_unique<IntervalPeaks>()) {}
TruePeakDetector::~TruePeakDetector() = default;

void TruePeakDetector::add(const float* interleaved, std::size_t frames) {
    m_peaks->push(interleaved, frames, m_out);
    for (float v : m_out) m_peak = std::max(m_peak, double(v));
    m_out.clear();
}

void TruePeakDetector::finish() {
    m_peaks->finish(m_out);
    for (float v : m_out) m_peak = std::max(m_peak, double(v));
    m_out.clear();
}

double TruePeakDetector::peakDB() const { return m_peak > 0 ? 20.0 * std::log10(m_peak) : -INFINITY; }

// ---------------------------------------------------------------------------------------------

struct PeakLimiter::Impl {
    float gain = 1.0f;     // the level stage's gain, applied first
    float ceiling = 1.0f;  // linear
    int window = 1;        // look-ahead = attack, in frames
    double release = 0.0;  // share of the way back to the wanted gain per frame
    IntervalPeaks side;
    std::vector<float> peaks;  // interval peaks the side chain handed over, not used yet
    float lastPeak = 0.0f;     // the interval before the first one in `peaks`
    // The gained input, waiting for its gain: frames [delayedFirst, delayedFirst + size/2).
    std::vector<float> delayed;
    std::size_t delayedRead = 0;  // floats of `delayed` already given out
    // The smallest wanted gain over the look-ahead: (frame, gain) pairs, gains rising.
    std::deque<std::pair<std::int64_t, float>> minima;
    std::int64_t wanted = 0;  // frames whose wanted gain is known
    std::int64_t done = 0;    // frames given their gain
    double held = 1.0;        // the released gain of the frame before `done`
    // The last `window` released gains, averaged into the applied gain (a ramp as long as the
    // look-ahead, so each peak is met exactly at its frame).
    std::vector<float> ring;
    std::size_t ringAt = 0;
    double ringSum = 0.0;
    std::int64_t ringBelowOne = 0;
    float smallest = 1.0f;
    float largest = 0.0f;  // of the input's interval peaks
    // Silent frames before the first, so that a peak right at the start is met by a ramp that
    // begins before it; they are not given out.
    std::int64_t lead = 0;
    std::int64_t edge = 0, total = 0;
    float startCeiling = 1e9f, endCeiling = 1e9f;  // none until set
    std::int64_t pushed = 0;
    std::vector<float> ready;

    void addWanted(float g) {
        while (!minima.empty() && minima.back().second >= g) minima.pop_back();
        minima.emplace_back(wanted, g);
        ++wanted;
    }
    // Gives frame `done` its gain, once the look-ahead past it is known.
    void applyNext() {
        while (minima.front().first < done) minima.pop_front();
        const double m = minima.front().second;
        held = m <= held ? m : held + (m - held) * release;
        if (m - held < 1e-7) held = m;
        const float e = float(held);
        const float old = ring[ringAt];
        ringSum += double(e) - double(old);
        ringBelowOne += (e < 1.0f) - (old < 1.0f);
        ring[ringAt] = e;
        ringAt = (ringAt + 1) % ring.size();
        const float g = ringBelowOne == 0 ? 1.0f : std::min(1.0f, float(ringSum / double(ring.size())));
        const float* x = delayed.data() + delayedRead;
        if (done >= lead) {
            smallest = std::min(smallest, g);
            ready.push_back(x[0] * g);
            ready.push_back(x[1] * g);
        }
        delayedRead += kChannels;
        ++done;
    }
    void takePeaks(std::int64_t limit) {
        for (float p : peaks) {
            const float around = std::max(p, lastPeak);
            lastPeak = p;
            if (wanted >= lead) largest = std::max(largest, p);
            float c = ceiling;
            const std::int64_t frame = wanted - lead;
            if (frame < edge)
                c = startCeiling;
            else if (edge > 0 && frame >= total - edge)
                c = endCeiling;
            addWanted(around > c ? c / around : 1.0f);
            while (wanted - done >= window && done < limit) applyNext();
        }
        peaks.clear();
        if (delayedRead > (1u << 16)) {
            delayed.erase(delayed.begin(), delayed.begin() + std::ptrdiff_t(delayedRead));
            delayedRead = 0;
        }
    }
};

PeakLimiter::PeakLimiter(std::unique_ptr<Impl> impl, double gainDB, double ceilingDB)
    : m_impl(std::move(impl)), m_gainDB(gainDB), m_ceilingDB(ceilingDB) {}
PeakLimiter::~PeakLimiter() = default;

foundation::Result<std::unique_ptr<PeakLimiter>> PeakLimiter::make(double gainDB, double ceilingDB) {
    if (!std::isfinite(gainDB) || !std::isfinite(ceilingDB)) return foundation::Error{"the level is not a number", 0};
    auto impl = std::make_unique<Impl>();
    impl->gain = float(dbToLinear(gainDB));
    impl->ceiling = float(dbToLinear(ceilingDB));
    impl->window = std::max(1, int(std::lround(kAttackMs * kRate / 1000.0)));
    impl->release = 1.0 - std::exp(-1000.0 / (kReleaseMs * kRate));
    impl->ring.assign(std::size_t(impl->window), 1.0f);
    impl->ringSum = double(impl->window);
    impl->lead = impl->window - 1;
    impl->delayed.assign(std::size_t(impl->lead) * kChannels, 0.0f);
    impl->side.push(impl->delayed.data(), std::size_t(impl->lead), impl->peaks);
    impl->takePeaks(impl->lead);
    return std::unique_ptr<PeakLimiter>(new PeakLimiter(std::move(impl), gainDB, ceilingDB));
}

double PeakLimiter::largestReductionDB() const {
    return m_impl->smallest < 1.0f ? -20.0 * std::log10(double(m_impl->smallest)) : 0.0;
}

double PeakLimiter::largestPeakDB() const {
    return m_impl->largest > 0.0f ? 20.0 * std::log10(double(m_impl->largest)) : -INFINITY;
}

void PeakLimiter::setEdgeCeilings(std::int64_t edgeFrames, std::int64_t totalFrames, double startDB, double endDB) {
    Impl& d = *m_impl;
    d.edge = std::max<std::int64_t>(0, edgeFrames);
    d.total = totalFrames;
    d.startCeiling = float(dbToLinear(startDB));
    d.endCeiling = float(dbToLinear(endDB));
}

foundation::Status PeakLimiter::push(const float* interleaved, std::size_t frames) {
    Impl& d = *m_impl;
    if (m_ended) return {};
    if (!interleaved) {
        m_ended = true;
        d.side.finish(d.peaks);
        d.takePeaks(d.lead + d.pushed);
        // Past the end nothing needs limiting: the look-ahead drains.
        while (d.done < d.lead + d.pushed) {
            d.addWanted(1.0f);
            d.applyNext();
        }
        return {};
    }
    if (d.pushed == 0) {
        // Under the lowest ceiling, and low enough that the export can tell a tone far from it.
        const float lowest = std::min({d.ceiling, d.startCeiling, d.endCeiling});
        d.side.setFloor(std::min(lowest, float(dbToLinear(kToneTruePeakCeiling - kFarUnderCeiling))));
    }
    const std::size_t at = d.delayed.size();
    d.delayed.resize(at + frames * kChannels);
    float* in = d.delayed.data() + at;
    for (std::size_t i = 0; i < frames * kChannels; ++i) in[i] = interleaved[i] * d.gain;
    d.pushed += std::int64_t(frames);
    d.side.push(in, frames, d.peaks);
    d.takePeaks(d.lead + d.pushed);
    return {};
}

foundation::Result<std::size_t> PeakLimiter::pull(std::vector<float>& out) {
    Impl& d = *m_impl;
    const std::size_t n = d.ready.size() / kChannels;
    out.insert(out.end(), d.ready.begin(), d.ready.end());
    d.ready.clear();
    return n;
}

// ---------------------------------------------------------------------------------------------

namespace {

// The segment's frames as the tone holds them before levelling, decoded once: kept in memory when
// the segment is short enough, decoded again for each run otherwise.
class SegmentSource {
public:
    SegmentSource(const Asset& asset, int trackID, const ToneSegment& segment)
        : m_asset(asset), m_trackID(trackID), m_segment(segment) {}
    foundation::Status forEach(const std::function<foundation::Status(const float*, std::size_t)>& take) {
        if (m_complete) {
            for (std::size_t at = 0; at < m_cache.size(); at += kChunkFrames * kChannels) {
                const std::size_t n = std::min(kChunkFrames * kChannels, m_cache.size() - at);
                if (auto st = take(m_cache.data() + at, n / kChannels); !st) return st;
            }
            return {};
        }
        const bool caching = m_cache.empty() && !m_tooLong;
        std::int64_t damaged = 0;
        auto st = forEachChunk(
            m_asset, m_trackID, m_segment,
            [&](const float* data, std::size_t n) {
                if (caching && !m_tooLong) {
                    if (m_cache.size() / kChannels + n > kCachedFrames) {
                        m_tooLong = true;
                        m_cache.clear();
                        m_cache.shrink_to_fit();
                    } else {
                        m_cache.insert(m_cache.end(), data, data + n * kChannels);
                    }
                }
                return take(data, n);
            },
            &damaged);
        if (st && caching && !m_tooLong) {
            m_complete = true;
            m_damaged = damaged;
        }
        return st;
    }
    // Hands over the whole segment, once it has been read and was short enough to keep; null
    // otherwise.
    std::shared_ptr<const HeldSegment> takeHeld() {
        if (!m_complete || m_cache.empty()) return nullptr;
        m_complete = false;
        auto held = std::make_shared<HeldSegment>();
        held->samples = std::move(m_cache);
        held->damagedSamples = m_damaged;
        return held;
    }

private:
    const Asset& m_asset;
    int m_trackID;
    ToneSegment m_segment;
    std::vector<float> m_cache;
    bool m_complete = false;
    bool m_tooLong = false;
    std::int64_t m_damaged = 0;
};

// Loudness of the segment with `gain` applied and limited at `ceilingDB`.
foundation::Result<std::optional<double>> limitedLoudness(SegmentSource& source, double gain, double ceilingDB) {
    auto limiter = PeakLimiter::make(gain, ceilingDB);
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
    if (auto s = source.forEach(feed); !s) return s.error();
    if (auto s = (*limiter)->push(nullptr, 0); !s) return s.error();
    out.clear();
    auto got = (*limiter)->pull(out);
    if (!got) return got.error();
    if (auto s = (*after)->add(out.data(), *got); !s) return s.error();
    return (*after)->finish();
}

}  // namespace

foundation::Result<std::optional<double>> measureSegmentLoudness(const Asset& asset, int trackID,
                                                                 const ToneSegment& segment) {
    auto meter = LoudnessMeter::make();
    if (!meter) return meter.error();
    auto st = forEachChunk(asset, trackID, segment,
                           [&](const float* data, std::size_t n) { return (*meter)->add(data, n); });
    if (!st) return st.error();
    return (*meter)->finish();
}

namespace {

foundation::Result<TonePlan> planLevel(SegmentSource& source, const ToneLevel& level, double ceilingDB) {
    TonePlan plan;
    plan.ceilingDB = ceilingDB;
    auto meter = LoudnessMeter::make();
    if (!meter) return meter.error();
    TruePeakDetector peaks;
    auto st = source.forEach([&](const float* data, std::size_t n) {
        peaks.add(data, n);
        return (*meter)->add(data, n);
    });
    if (!st) return st.error();
    peaks.finish();
    auto measured = (*meter)->finish();
    if (!measured) return measured.error();
    plan.sourceLoudness = *measured;
    plan.sourceTruePeak = peaks.peakDB();
    if (!*measured) return plan;  // silence stays silence
    if (!level.normalize) {
        // Peaks over the ceiling are limited even without normalising, which takes loudness away.
        if (plan.sourceTruePeak <= ceilingDB) {
            plan.expectedLoudness = *measured;
        } else {
            auto limited = limitedLoudness(source, 0.0, ceilingDB);
            if (!limited) return limited.error();
            plan.expectedLoudness = *limited;
        }
        return plan;
    }

    // The gain that would make the limiter take kLargestNormalisingReduction off the loudest peak;
    // a gain that brings the segment down is never held back.
    const double bound = std::max(0.0, ceilingDB + kLargestNormalisingReduction - plan.sourceTruePeak);
    auto bounded = [&](double wanted) {
        double gain = wanted;
        if (gain > kLargestGain) gain = kLargestGain;
        if (gain > bound) gain = bound;
        plan.targetOutOfReach = gain < wanted - 1e-9;
        return gain;
    };
    double gain = bounded(level.targetLoudness - **measured);
    if (plan.sourceTruePeak + gain <= ceilingDB) {
        // The limiter will not act: the gain lands where it is aimed.
        plan.gainDB = gain;
        plan.expectedLoudness = **measured + gain;
        return plan;
    }
    // The limiter will cut peaks: measure what it leaves and make up for the loudness it took.
    for (int round = 0;; ++round) {
        auto limited = limitedLoudness(source, gain, ceilingDB);
        if (!limited) return limited.error();
        plan.gainDB = gain;
        plan.expectedLoudness = *limited;
        if (!*limited || round == kGainCorrections) break;
        const double miss = level.targetLoudness - **limited;
        if (std::fabs(miss) <= kGainTolerance) break;
        const double next = bounded(gain + miss);
        if (std::fabs(next - gain) < 0.01) break;
        gain = next;
    }
    return plan;
}

}  // namespace

foundation::Result<TonePlan> planToneLevel(const Asset& asset, int trackID, const ToneSegment& segment,
                                          const ToneLevel& level, double ceilingDB) {
    SegmentSource source(asset, trackID, segment);
    auto plan = planLevel(source, level, ceilingDB);
    if (plan) plan->segment = source.takeHeld();
    return plan;
}

struct FileLevelMeter::Impl {
    std::unique_ptr<LoudnessMeter> meter;
    // Where the blocks lie far under the ceiling, a bound on their peaks is all the export needs.
    IntervalPeaks detector{float(dbToLinear(kToneTruePeakCeiling - kFarUnderCeiling))};
    bool blocks = true;  // whether the blocks' peaks are wanted
    std::vector<float> peaks;
    std::size_t counted = 0;  // frames folded into blocks
    FileLevel level;

    void fold() {
        for (float peak : peaks) {
            const std::size_t block = counted++ / FileLevel::kBlockFrames;
            if (block >= level.blockPeaks.size()) level.blockPeaks.push_back(0.0f);
            level.blockPeaks[block] = std::max(level.blockPeaks[block], peak);
        }
        peaks.clear();
    }
};

FileLevelMeter::FileLevelMeter(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
FileLevelMeter::~FileLevelMeter() = default;

foundation::Result<std::unique_ptr<FileLevelMeter>> FileLevelMeter::make(bool blockPeaks) {
    auto meter = LoudnessMeter::make(true);
    if (!meter) return meter.error();
    auto impl = std::make_unique<Impl>();
    impl->blocks = blockPeaks;
    impl->meter = std::move(*meter);
    return std::unique_ptr<FileLevelMeter>(new FileLevelMeter(std::move(impl)));
}

foundation::Status FileLevelMeter::add(const float* interleaved, std::size_t frames) {
    if (frames == 0) return {};
    if (auto st = m_impl->meter->add(interleaved, frames); !st) return st;
    if (!m_impl->blocks) return {};
    m_impl->detector.push(interleaved, frames, m_impl->peaks);
    m_impl->fold();
    return {};
}

foundation::Result<FileLevel> FileLevelMeter::finish() {
    if (m_impl->blocks) {
        m_impl->detector.finish(m_impl->peaks);
        m_impl->fold();
    }
    auto loudness = m_impl->meter->finish();
    if (!loudness) return loudness.error();
    m_impl->level.loudness = *loudness;
    m_impl->level.truePeak = m_impl->meter->truePeakDB();
    return std::move(m_impl->level);
}

foundation::Result<FileLevel> measureFileLevel(const std::string& path) {
    auto opened = Decoder::open(path);
    if (!opened) return opened.error();
    auto meter = FileLevelMeter::make();
    if (!meter) return meter.error();
    std::vector<float> chunk(kChunkFrames * kChannels);
    while (true) {
        auto got = (*opened)->read(chunk.data(), kChunkFrames);
        if (!got) return got.error();
        if (*got == 0) break;
        if (auto st = (*meter)->add(chunk.data(), *got); !st) return st.error();
    }
    return (*meter)->finish();
}

}  // namespace media
