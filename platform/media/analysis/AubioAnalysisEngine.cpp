// The analysis module: aubio's onset function, spectra and beat tracker behind AnalysisEngine.
// aubio links FFmpeg, so this file is only ever reached through the loadable module.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

// The peak picker and the beat tracker are aubio's "unstable" interface: the tempo object hides
// its onset function, and ours comes in per hop from several streams, so we drive them ourselves.
#define AUBIO_UNSTABLE 1
#include <aubio/aubio.h>

#include "platform/media/SongAnalysis.h"

namespace media {

namespace {

constexpr int kSampleRate = 44100;
constexpr uint_t kOnsetWindow = 1024;
// aubio's tempo object takes its onset function from "specflux" by default (tempo.c, "default").
constexpr const char* kOnsetMethod = "specflux";
// A stream starting mid-song compares its first spectra with silence: those jumps are not onsets.
constexpr int kSpuriousOnsets = 2;

constexpr int kDecimation = 4;  // chroma at 11025 Hz
constexpr double kChromaRate = double(kSampleRate) / kDecimation;
constexpr uint_t kChromaWindow = 2048;  // downsampled samples: 186 ms, ~5.4 Hz a bin
constexpr int kFirTaps = 32;
constexpr double kChromaLowHz = 100;
constexpr double kChromaHighHz = 5000;

template <class T, void (*Del)(T*)>
struct AubioDeleter {
    void operator()(T* p) const {
        if (p) Del(p);
    }
};
using FvecPtr = std::unique_ptr<fvec_t, AubioDeleter<fvec_t, del_fvec>>;
using CvecPtr = std::unique_ptr<cvec_t, AubioDeleter<cvec_t, del_cvec>>;
using PvocPtr = std::unique_ptr<aubio_pvoc_t, AubioDeleter<aubio_pvoc_t, del_aubio_pvoc>>;
using SpecdescPtr = std::unique_ptr<aubio_specdesc_t, AubioDeleter<aubio_specdesc_t, del_aubio_specdesc>>;
using FftPtr = std::unique_ptr<aubio_fft_t, AubioDeleter<aubio_fft_t, del_aubio_fft>>;
using PeakPickerPtr = std::unique_ptr<aubio_peakpicker_t, AubioDeleter<aubio_peakpicker_t, del_aubio_peakpicker>>;
using BeatTrackerPtr = std::unique_ptr<aubio_beattracking_t, AubioDeleter<aubio_beattracking_t, del_aubio_beattracking>>;

// Tables every stream reads and none writes; built once (thread-safe static initialisation).
struct ChromaTables {
    std::array<float, kFirTaps> fir{};        // low-pass before decimation, cut-off ~4.8 kHz
    std::vector<float> window;                // Hann, with the gain that makes a full-scale sine read ~1
    std::vector<std::int8_t> pitchClass;      // per FFT bin; -1 outside the chroma's range

    ChromaTables() {
        const double cutoff = 4800.0 / kSampleRate;  // cycles per input sample
        double sum = 0;
        for (int i = 0; i < kFirTaps; ++i) {
            const double x = i - (kFirTaps - 1) / 2.0;
            const double sinc = x == 0 ? 2 * cutoff : std::sin(2 * std::numbers::pi * cutoff * x) / (std::numbers::pi * x);
            const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (i + 0.5) / kFirTaps);
            fir[std::size_t(i)] = float(sinc * hann);
            sum += sinc * hann;
        }
        for (float& c : fir) c = float(c / sum);

        window.resize(kChromaWindow);
        double wsum = 0;
        for (uint_t i = 0; i < kChromaWindow; ++i) {
            window[i] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kChromaWindow));
            wsum += window[i];
        }
        for (float& w : window) w = float(w * 2.0 / wsum);

        pitchClass.assign(kChromaWindow / 2 + 1, -1);
        for (uint_t k = 1; k < pitchClass.size(); ++k) {
            const double hz = k * kChromaRate / kChromaWindow;
            if (hz < kChromaLowHz || hz > kChromaHighHz) continue;
            const long midi = std::lround(69 + 12 * std::log2(hz / 440.0));
            pitchClass[k] = std::int8_t(((midi % 12) + 12) % 12);
        }
    }
};

const ChromaTables& chromaTables() {
    static const ChromaTables tables;
    return tables;
}

class AubioFeatureStream final : public FeatureStream {
public:
    explicit AubioFeatureStream(std::int64_t firstHop)
        : m_tables(chromaTables()),
          m_nextHop(firstHop),
          m_hopIn(new_fvec(kAnalysisHopFrames)),
          m_grain(new_cvec(kOnsetWindow)),
          m_onsetValue(new_fvec(1)),
          m_pvoc(new_aubio_pvoc(kOnsetWindow, kAnalysisHopFrames)),
          m_specdesc(new_aubio_specdesc(kOnsetMethod, kOnsetWindow)),
          m_chromaIn(new_fvec(kChromaWindow)),
          m_spectrum(new_cvec(kChromaWindow)),
          m_fft(new_aubio_fft(kChromaWindow)),
          m_ring(kChromaWindow, 0.0f),
          m_firHistory(kFirTaps, 0.0f) {
        m_run.firstHop = firstHop;
        m_run.firstChromaFrame = firstHop / kChromaHops;
    }

    void push(const float* stereo, std::size_t frames) override {
        if (!usable()) return;
        for (std::size_t i = 0; i < frames; ++i) {
            const float mono = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
            addSample(mono);
        }
    }

    FeatureRun take(bool final) override {
        // Only the song's end leaves a shorter hop: a read that stops on a hop boundary mid-song
        // leaves its unfinished chroma frame to the stream that reads the frame's last hop.
        if (final && usable() && m_hopFill > 0) {
            while (m_hopFill > 0) addSample(0.0f);  // the rest of the hop reads as silence
            if (m_frameHops > 0) emitChroma();
        }
        FeatureRun out = std::move(m_run);
        m_run = FeatureRun{};
        m_run.firstHop = m_nextHop;
        m_run.firstChromaFrame = (m_nextHop + kChromaHops - 1) / kChromaHops;
        if (out.chroma.empty()) out.firstChromaFrame = m_run.firstChromaFrame;
        return out;
    }

    bool usable() const { return m_pvoc && m_specdesc && m_fft && m_hopIn && m_grain && m_chromaIn && m_spectrum; }

private:
    void addSample(float mono) {
        m_hopIn->data[m_hopFill++] = mono;
        m_energySum += double(mono) * mono;
        ++m_energyCount;

        // Low-pass and keep every fourth sample: 11025 Hz for the chroma.
        m_firHistory[m_firPos] = mono;
        m_firPos = (m_firPos + 1) % kFirTaps;
        if (++m_decimPhase == kDecimation) {
            m_decimPhase = 0;
            float acc = 0;
            for (int t = 0; t < kFirTaps; ++t) acc += m_tables.fir[std::size_t(t)] * m_firHistory[(m_firPos + std::size_t(t)) % kFirTaps];
            m_ring[m_ringPos] = acc;
            m_ringPos = (m_ringPos + 1) % kChromaWindow;
        }

        if (m_hopFill == std::size_t(kAnalysisHopFrames)) finishHop();
    }

    void finishHop() {
        m_hopFill = 0;
        aubio_pvoc_do(m_pvoc.get(), m_hopIn.get(), m_grain.get());
        aubio_specdesc_do(m_specdesc.get(), m_grain.get(), m_onsetValue.get());
        float onset = m_onsetValue->data[0];
        if (m_hopsRead < kSpuriousOnsets || !std::isfinite(onset)) onset = 0;
        m_run.onset.push_back(onset);
        ++m_hopsRead;
        const std::int64_t hop = m_nextHop++;
        ++m_frameHops;
        if (hop % kChromaHops == kChromaHops - 1) emitChroma();
    }

    // The chroma frame whose last hop was just read (or the last, partial frame of the read).
    void emitChroma() {
        for (uint_t i = 0; i < kChromaWindow; ++i)
            m_chromaIn->data[i] = m_ring[(m_ringPos + i) % kChromaWindow] * m_tables.window[i];
        aubio_fft_do(m_fft.get(), m_chromaIn.get(), m_spectrum.get());

        std::array<double, 12> bins{};
        const smpl_t* norm = m_spectrum->norm;
        for (std::size_t k = 0; k < m_tables.pitchClass.size(); ++k) {
            const int pc = m_tables.pitchClass[k];
            if (pc >= 0) bins[std::size_t(pc)] += std::log1p(100.0 * norm[k]);
        }
        double ss = 0;
        for (double b : bins) ss += b * b;
        Chroma chroma{};
        if (ss > 1e-12 && std::isfinite(ss)) {
            const double inv = 1.0 / std::sqrt(ss);
            for (std::size_t i = 0; i < 12; ++i) chroma[i] = float(bins[i] * inv);
        }
        if (m_run.chroma.empty()) m_run.firstChromaFrame = (m_nextHop - 1) / kChromaHops;
        m_run.chroma.push_back(chroma);
        m_run.energy.push_back(m_energyCount ? float(m_energySum / double(m_energyCount)) : 0.0f);
        m_energySum = 0;
        m_energyCount = 0;
        m_frameHops = 0;
    }

    const ChromaTables& m_tables;
    std::int64_t m_nextHop;   // the hop being filled
    std::int64_t m_hopsRead = 0;
    std::size_t m_hopFill = 0;
    int m_frameHops = 0;  // hops of the current chroma frame read by this stream
    double m_energySum = 0;
    std::int64_t m_energyCount = 0;

    FvecPtr m_hopIn;
    CvecPtr m_grain;
    FvecPtr m_onsetValue;
    PvocPtr m_pvoc;
    SpecdescPtr m_specdesc;
    FvecPtr m_chromaIn;
    CvecPtr m_spectrum;
    FftPtr m_fft;

    std::vector<float> m_ring;  // the last kChromaWindow downsampled samples
    std::size_t m_ringPos = 0;
    std::vector<float> m_firHistory;
    std::size_t m_firPos = 0;
    int m_decimPhase = 0;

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
