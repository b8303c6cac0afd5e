// The analysis module: FFTW's spectra, aubio's onset function and beat tracker behind
// AnalysisEngine. aubio links FFmpeg, so this file is only ever reached through the loadable module.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <utility>
#include <vector>

#include <fftw3.h>

// The peak picker and the beat tracker are aubio's "unstable" interface: the tempo object hides
// its onset function, and ours comes in per hop from several streams, so we drive them ourselves.
#define AUBIO_UNSTABLE 1
#include <aubio/aubio.h>

#include "platform/media/SongAnalysis.h"

namespace media {

namespace {

constexpr int kSampleRate = 44100;
// Everything is read at a quarter of the rate (11025 Hz): the onset function and the chroma need
// nothing above 5 kHz, and the transforms cost a quarter.
constexpr int kDecimation = 4;
constexpr int kRate = kSampleRate / kDecimation;
constexpr std::size_t kHopSamples = kAnalysisHopFrames / kDecimation;  // 128: one hop, 11.6 ms
// The onset function's frame: two hops, as aubio's tempo object takes 1024 samples every 512.
constexpr std::size_t kOnsetWindow = 2 * kHopSamples;
// aubio's tempo object takes its onset function from "specflux" by default (tempo.c, "default").
constexpr const char* kOnsetMethod = "specflux";
// A stream starting mid-song compares its first spectra with silence: those jumps are not onsets.
constexpr int kSpuriousOnsets = 2;

constexpr std::size_t kChromaWindow = 2048;  // 186 ms, ~5.4 Hz a bin
constexpr std::size_t kFirTaps = 32;
// The chroma is taken from the middle of the range, where the melody and the chords' upper notes
// lie: the bass line and the cymbals tell sections apart less, and the melody is what a chorus
// repeats most exactly.
constexpr double kChromaLowHz = 400;
constexpr double kChromaHighHz = 2500;
// The band whose mean pitch tells how high the upper voices (the melody, mostly) lie.
constexpr double kHeightLowHz = 180;
constexpr double kHeightHighHz = 2500;

template <class T, void (*Del)(T*)>
struct AubioDeleter {
    void operator()(T* p) const {
        if (p) Del(p);
    }
};
using FvecPtr = std::unique_ptr<fvec_t, AubioDeleter<fvec_t, del_fvec>>;
using CvecPtr = std::unique_ptr<cvec_t, AubioDeleter<cvec_t, del_cvec>>;
using SpecdescPtr = std::unique_ptr<aubio_specdesc_t, AubioDeleter<aubio_specdesc_t, del_aubio_specdesc>>;
using PeakPickerPtr = std::unique_ptr<aubio_peakpicker_t, AubioDeleter<aubio_peakpicker_t, del_aubio_peakpicker>>;
using BeatTrackerPtr = std::unique_ptr<aubio_beattracking_t, AubioDeleter<aubio_beattracking_t, del_aubio_beattracking>>;

struct FftwFree {
    void operator()(void* p) const { fftwf_free(p); }
};
template <class T>
using FftwBuffer = std::unique_ptr<T[], FftwFree>;
template <class T>
FftwBuffer<T> fftwBuffer(std::size_t n) {
    return FftwBuffer<T>(static_cast<T*>(fftwf_malloc(sizeof(T) * n)));
}

// FFTW's planner is not thread-safe, its plans are: each size is planned once, under a lock, and
// every stream runs it on its own (FFTW-allocated, so equally aligned) arrays. aubio makes no plans
// here: only its onset function, peak picker and beat tracker are used. Plans live as long as the
// process.
fftwf_plan realPlan(std::size_t n) {
    static std::mutex mutex;
    static std::vector<std::pair<std::size_t, fftwf_plan>> plans;
    std::lock_guard lock(mutex);
    for (const auto& [size, plan] : plans)
        if (size == n) return plan;
    auto in = fftwBuffer<float>(n);
    auto out = fftwBuffer<fftwf_complex>(n / 2 + 1);
    // Estimated, not measured: measuring costs about 0.18 s a process, more than the faster plan
    // saves on a song of a few minutes at these two small sizes.
    fftwf_plan plan = in && out ? fftwf_plan_dft_r2c_1d(int(n), in.get(), out.get(), FFTW_ESTIMATE) : nullptr;
    if (plan) plans.emplace_back(n, plan);
    return plan;
}

// Tables every stream reads and none writes; built once (thread-safe static initialisation).
struct Tables {
    alignas(16) std::array<float, kFirTaps> fir{};  // low-pass before decimation, cut-off ~4.8 kHz
    std::vector<float> onsetWindow;                 // Hann
    std::vector<float> chromaWindow;                // Hann, with the gain that makes a full-scale sine read ~1
    // The chroma's bins as runs of neighbours of one pitch class: [begin, end) and the class.
    struct Run {
        std::size_t begin, end;
        std::size_t pitchClass;
    };
    std::vector<Run> runs;
    // The height band's bins and the MIDI note of each.
    std::size_t heightBegin = 0;
    std::vector<float> heightNote;

    Tables() {
        const double cutoff = 4800.0 / kSampleRate;  // cycles per input sample
        double sum = 0;
        for (std::size_t i = 0; i < kFirTaps; ++i) {
            const double x = double(i) - (kFirTaps - 1) / 2.0;
            const double sinc = x == 0 ? 2 * cutoff : std::sin(2 * std::numbers::pi * cutoff * x) / (std::numbers::pi * x);
            const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (double(i) + 0.5) / kFirTaps);
            fir[i] = float(sinc * hann);
            sum += sinc * hann;
        }
        for (float& c : fir) c = float(c / sum);

        onsetWindow.resize(kOnsetWindow);
        for (std::size_t i = 0; i < kOnsetWindow; ++i)
            onsetWindow[i] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / kOnsetWindow));

        chromaWindow.resize(kChromaWindow);
        double wsum = 0;
        for (std::size_t i = 0; i < kChromaWindow; ++i) {
            chromaWindow[i] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / kChromaWindow));
            wsum += chromaWindow[i];
        }
        for (float& w : chromaWindow) w = float(w * 2.0 / wsum);

        for (std::size_t k = 1; k <= kChromaWindow / 2; ++k) {
            const double hz = double(k) * kRate / kChromaWindow;
            if (hz < kChromaLowHz || hz > kChromaHighHz) continue;
            const long midi = std::lround(69 + 12 * std::log2(hz / 440.0));
            const std::size_t pc = std::size_t(((midi % 12) + 12) % 12);
            if (!runs.empty() && runs.back().end == k && runs.back().pitchClass == pc) ++runs.back().end;
            else runs.push_back({k, k + 1, pc});
        }
        heightBegin = std::size_t(std::ceil(kHeightLowHz * kChromaWindow / kRate));
        for (std::size_t k = heightBegin; double(k) * kRate / kChromaWindow <= kHeightHighHz; ++k)
            heightNote.push_back(float(69 + 12 * std::log2(double(k) * kRate / kChromaWindow / 440.0)));
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

// The dot product of the filter with 32 consecutive samples, in vector registers: this runs for
// every output sample of the whole song.
float firAt(const float* x, const float* fir) {
    using V = float __attribute__((vector_size(16)));
    V a0{}, a1{};
    for (std::size_t t = 0; t < kFirTaps; t += 8) {
        V x0, x1, f0, f1;
        std::memcpy(&x0, x + t, sizeof x0);
        std::memcpy(&x1, x + t + 4, sizeof x1);
        std::memcpy(&f0, fir + t, sizeof f0);
        std::memcpy(&f1, fir + t + 4, sizeof f1);
        a0 += x0 * f0;
        a1 += x1 * f1;
    }
    a0 += a1;
    return a0[0] + a0[1] + a0[2] + a0[3];
}

class AubioFeatureStream final : public FeatureStream {
public:
    explicit AubioFeatureStream(std::int64_t firstHop)
        : m_tables(tables()),
          m_nextHop(firstHop),
          m_onsetPlan(realPlan(kOnsetWindow)),
          m_chromaPlan(realPlan(kChromaWindow)),
          m_onsetIn(fftwBuffer<float>(kOnsetWindow)),
          m_onsetOut(fftwBuffer<fftwf_complex>(kOnsetWindow / 2 + 1)),
          m_chromaIn(fftwBuffer<float>(kChromaWindow)),
          m_chromaOut(fftwBuffer<fftwf_complex>(kChromaWindow / 2 + 1)),
          m_grain(new_cvec(uint_t(kOnsetWindow))),
          m_onsetValue(new_fvec(1)),
          m_specdesc(new_aubio_specdesc(kOnsetMethod, uint_t(kOnsetWindow))),
          m_ring(2 * kChromaWindow, 0.0f),
          m_input(new float[kFirTaps - 1 + kAnalysisHopFrames]()) {
        m_run.firstHop = firstHop;
        m_run.firstChromaFrame = firstHop / kChromaHops;
    }

    void push(const float* stereo, std::size_t frames) override {
        if (!usable()) return;
        while (frames > 0) {
            // Hop by hop: the hop's end is where the onset and chroma frames are taken.
            const std::size_t n = std::min(frames, std::size_t(kAnalysisHopFrames) - m_hopFrames);
            addSamples(stereo, n);
            stereo += 2 * n;
            frames -= n;
            m_hopFrames += n;
            if (m_hopFrames == std::size_t(kAnalysisHopFrames)) finishHop();
        }
    }

    void prime(const float* stereo, std::size_t frames) override {
        if (!usable() || m_hopFrames != 0) return;
        frames -= frames % std::size_t(kAnalysisHopFrames);
        std::int64_t hop = m_nextHop - std::int64_t(frames / std::size_t(kAnalysisHopFrames));
        for (std::size_t at = 0; at < frames; at += std::size_t(kAnalysisHopFrames), ++hop) {
            // The hops of the chroma frame the stream starts in count towards its energy.
            if (hop % kChromaHops == 0) {
                m_energySum = 0;
                m_energyCount = 0;
                m_frameHops = 0;
            }
            addSamples(stereo + 2 * at, std::min(frames - at, std::size_t(kAnalysisHopFrames)));
            onsetValue();  // the spectral flux's previous spectrum
            ++m_frameHops;
        }
        if (frames >= 2 * std::size_t(kAnalysisHopFrames)) m_hopsRead = kSpuriousOnsets;
        if (m_nextHop % kChromaHops == 0) {
            m_energySum = 0;
            m_energyCount = 0;
            m_frameHops = 0;
        }
    }

    FeatureRun take(bool final) override {
        // Only the song's end leaves a shorter hop: a read that stops on a hop boundary mid-song
        // leaves its unfinished chroma frame to the stream that reads the frame's last hop.
        if (final && usable() && m_hopFrames > 0) {
            const std::size_t missing = std::size_t(kAnalysisHopFrames) - m_hopFrames;
            const std::vector<float> silence(2 * missing, 0.0f);
            const double energy = m_energySum;
            const std::int64_t counted = m_energyCount;
            addSamples(silence.data(), missing);
            // The padding is not part of the song's loudness.
            m_energySum = energy;
            m_energyCount = counted;
            finishHop();
            if (m_frameHops > 0) emitChroma();
        }
        FeatureRun out = std::move(m_run);
        m_run = FeatureRun{};
        m_run.firstHop = m_nextHop;
        m_run.firstChromaFrame = (m_nextHop + kChromaHops - 1) / kChromaHops;
        if (out.chroma.empty()) out.firstChromaFrame = m_run.firstChromaFrame;
        return out;
    }

    bool usable() const {
        return m_onsetPlan && m_chromaPlan && m_onsetIn && m_onsetOut && m_chromaIn && m_chromaOut && m_grain &&
               m_onsetValue && m_specdesc;
    }

private:
    // Downmixes n frames, low-passes them and keeps every fourth sample. The decimator's phase is
    // the frame's place in its hop, so a stream starting on any hop lines up with every other.
    void addSamples(const float* stereo, std::size_t n) {
        // At most the rest of a hop comes at once (see push), after the filter's history.
        float* in = m_input.get() + kFirTaps - 1;
        // Four frames at a time in vector registers: this runs for every frame of the song.
        using V = float __attribute__((vector_size(16)));
        using I = int __attribute__((vector_size(16)));
        V sum{};
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            V a, b;
            std::memcpy(&a, stereo + 2 * i, sizeof a);
            std::memcpy(&b, stereo + 2 * i + 4, sizeof b);
            const V left = __builtin_shuffle(a, b, I{0, 2, 4, 6});
            const V right = __builtin_shuffle(a, b, I{1, 3, 5, 7});
            const V mono = (left + right) * 0.5f;
            std::memcpy(in + i, &mono, sizeof mono);
            sum += mono * mono;
        }
        double energy = double(sum[0]) + sum[1] + sum[2] + sum[3];
        for (; i < n; ++i) {
            const float mono = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
            in[i] = mono;
            energy += double(mono) * mono;
        }
        m_energySum += energy;
        m_energyCount += std::int64_t(n);
        // m_input holds kFirTaps-1 samples of history, then the new ones.
        const std::size_t fresh = n;
        std::size_t next = (kDecimation - m_hopFrames % kDecimation) % kDecimation;
        for (; next < fresh; next += kDecimation) {
            const float y = firAt(m_input.get() + next, m_tables.fir.data());
            m_ring[m_ringPos] = y;
            m_ring[m_ringPos + kChromaWindow] = y;
            if (++m_ringPos == kChromaWindow) m_ringPos = 0;
        }
        std::memmove(m_input.get(), m_input.get() + fresh, sizeof(float) * (kFirTaps - 1));
    }

    // The last `n` downsampled samples, oldest first, weighted by `window`. The ring holds every
    // sample twice, so the last n are one unbroken run.
    void lastSamples(float* out, std::size_t n, const float* window) const {
        const float* x = m_ring.data() + m_ringPos + kChromaWindow - n;
        for (std::size_t i = 0; i < n; ++i) out[i] = x[i] * window[i];
    }

    void finishHop() {
        m_hopFrames = 0;
        float onset = onsetValue();
        if (m_hopsRead < kSpuriousOnsets || !std::isfinite(onset)) onset = 0;
        m_run.onset.push_back(onset);
        ++m_hopsRead;
        const std::int64_t hop = m_nextHop++;
        ++m_frameHops;
        if (hop % kChromaHops == kChromaHops - 1) emitChroma();
    }

    // aubio's spectral flux over the magnitudes of the last two hops.
    float onsetValue() {
        lastSamples(m_onsetIn.get(), kOnsetWindow, m_tables.onsetWindow.data());
        fftwf_execute_dft_r2c(m_onsetPlan, m_onsetIn.get(), m_onsetOut.get());
        for (std::size_t k = 0; k <= kOnsetWindow / 2; ++k) {
            const float re = m_onsetOut[k][0], im = m_onsetOut[k][1];
            m_grain->norm[k] = std::sqrt(re * re + im * im);
        }
        aubio_specdesc_do(m_specdesc.get(), m_grain.get(), m_onsetValue.get());
        return m_onsetValue->data[0];
    }

    // The chroma frame whose last hop was just read (or the last, partial frame of the read).
    void emitChroma() {
        lastSamples(m_chromaIn.get(), kChromaWindow, m_tables.chromaWindow.data());
        fftwf_execute_dft_r2c(m_chromaPlan, m_chromaIn.get(), m_chromaOut.get());
        // The power of each pitch class, then compressed: a logarithm per class rather than per
        // bin keeps the same balance between loud and soft notes at a twelfth of the cost.
        std::array<float, 12> power{};
        const float* bins2 = &m_chromaOut[0][0];  // re, im, re, im, …
        for (const auto& run : m_tables.runs) {
            float sum = 0;
            for (std::size_t k = 2 * run.begin; k < 2 * run.end; ++k) sum += bins2[k] * bins2[k];
            power[run.pitchClass] += sum;
        }
        float heightPower = 0, heightSum = 0;
        for (std::size_t i = 0; i < m_tables.heightNote.size(); ++i) {
            const std::size_t k = m_tables.heightBegin + i;
            const float p = bins2[2 * k] * bins2[2 * k] + bins2[2 * k + 1] * bins2[2 * k + 1];
            heightPower += p;
            heightSum += p * m_tables.heightNote[i];
        }
        std::array<double, 12> bins{};
        double ss = 0;
        for (std::size_t i = 0; i < 12; ++i) {
            bins[i] = std::log1p(100.0 * std::sqrt(double(power[i])));
            ss += bins[i] * bins[i];
        }
        Chroma chroma{};
        if (ss > 1e-12 && std::isfinite(ss)) {
            const double inv = 1.0 / std::sqrt(ss);
            for (std::size_t i = 0; i < 12; ++i) chroma[i] = float(bins[i] * inv);
        }
        if (m_run.chroma.empty()) m_run.firstChromaFrame = (m_nextHop - 1) / kChromaHops;
        m_run.chroma.push_back(chroma);
        m_run.energy.push_back(m_energyCount ? float(m_energySum / double(m_energyCount)) : 0.0f);
        m_run.height.push_back(heightPower > 1e-12f && std::isfinite(heightSum) ? heightSum / heightPower : 0.0f);
        m_energySum = 0;
        m_energyCount = 0;
        m_frameHops = 0;
    }

    const Tables& m_tables;
    std::int64_t m_nextHop;  // the hop being filled
    std::size_t m_hopFrames = 0;  // frames of it read
    std::int64_t m_hopsRead = 0;
    int m_frameHops = 0;  // hops of the current chroma frame read by this stream
    double m_energySum = 0;
    std::int64_t m_energyCount = 0;

    fftwf_plan m_onsetPlan;
    fftwf_plan m_chromaPlan;
    FftwBuffer<float> m_onsetIn;
    FftwBuffer<fftwf_complex> m_onsetOut;
    FftwBuffer<float> m_chromaIn;
    FftwBuffer<fftwf_complex> m_chromaOut;
    CvecPtr m_grain;
    FvecPtr m_onsetValue;
    SpecdescPtr m_specdesc;

    std::vector<float> m_ring;  // the last kChromaWindow downsampled samples, twice over
    std::size_t m_ringPos = 0;
    // The decimator's input: kFirTaps-1 samples of history, then up to a hop of new ones.
    std::unique_ptr<float[]> m_input;

    FeatureRun m_run;
};

class AubioAnalysisEngine final : public AnalysisEngine {
public:
    std::unique_ptr<FeatureStream> makeFeatureStream(std::int64_t firstHop) override {
        auto stream = std::make_unique<AubioFeatureStream>(std::max<std::int64_t>(0, firstHop));
        if (!stream->usable()) return nullptr;
        return stream;
    }

    // Feeds the stored onset function to aubio's beat tracker the way aubio's own tempo object
    // does (tempo.c, aubio_tempo_do): about six seconds of peak-picked onset values, the tracker
    // run every quarter window, its predicted beats read off as the hops go by.
    BeatTrack trackBeats(const std::vector<float>& onset) override {
        BeatTrack track;
        if (onset.empty()) return track;
        uint_t winlen = 1;
        while (winlen < uint_t(5.8 * kSampleRate / kAnalysisHopFrames)) winlen <<= 1;
        winlen = std::max<uint_t>(winlen, 4);
        const uint_t step = winlen / 4;

        BeatTrackerPtr tracker(new_aubio_beattracking(winlen, kAnalysisHopFrames, kSampleRate));
        PeakPickerPtr picker(new_aubio_peakpicker());
        FvecPtr dfframe(new_fvec(winlen));
        FvecPtr out(new_fvec(step));
        FvecPtr of(new_fvec(1));
        FvecPtr picked(new_fvec(1));
        if (!tracker || !picker || !dfframe || !out || !of || !picked) return track;
        aubio_peakpicker_set_threshold(picker.get(), 0.3f);

        int blockpos = 0;
        for (std::size_t hop = 0; hop < onset.size(); ++hop) {
            if (blockpos == int(step) - 1) {
                aubio_beattracking_do(tracker.get(), dfframe.get(), out.get());
                for (uint_t i = 0; i < winlen - step; ++i) dfframe->data[i] = dfframe->data[i + step];
                for (uint_t i = winlen - step; i < winlen; ++i) dfframe->data[i] = 0;
                blockpos = -1;
            }
            ++blockpos;
            of->data[0] = std::isfinite(onset[hop]) ? onset[hop] : 0.0f;
            aubio_peakpicker_do(picker.get(), of.get(), picked.get());
            dfframe->data[winlen - step + uint_t(blockpos)] = aubio_peakpicker_get_thresholded_input(picker.get())->data[0];
            for (uint_t i = 1; i < uint_t(out->data[0]) && i < step; ++i) {
                if (blockpos == int(std::floor(out->data[i]))) {
                    const double frac = out->data[i] - std::floor(out->data[i]);
                    const double seconds = (double(hop) + frac) * kAnalysisHopSeconds;
                    if (track.beats.empty() || seconds > track.beats.back()) track.beats.push_back(seconds);
                }
            }
        }
        track.bpm = aubio_beattracking_get_bpm(tracker.get());
        if (!(track.bpm > 0) && track.beats.size() >= 2) {
            std::vector<double> gaps;
            for (std::size_t i = 1; i < track.beats.size(); ++i) gaps.push_back(track.beats[i] - track.beats[i - 1]);
            std::nth_element(gaps.begin(), gaps.begin() + std::ptrdiff_t(gaps.size() / 2), gaps.end());
            const double median = gaps[gaps.size() / 2];
            if (median > 0) track.bpm = 60.0 / median;
        }
        return track;
    }
};

}  // namespace

}  // namespace media

extern "C" __attribute__((visibility("default"))) void* tonesmith_module_analysis() {
    static media::AubioAnalysisEngine engine;
    return static_cast<media::AnalysisEngine*>(&engine);
}
