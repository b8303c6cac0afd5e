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
using SpecdescPtr = std::unique_ptr<aubio_specdesc_t, AubioDeleter<aubio_specdesc_t, del_aubio_specdesc>>;
using FftPtr = std::unique_ptr<aubio_fft_t, AubioDeleter<aubio_fft_t, del_aubio_fft>>;
using PeakPickerPtr = std::unique_ptr<aubio_peakpicker_t, AubioDeleter<aubio_peakpicker_t, del_aubio_peakpicker>>;
using BeatTrackerPtr = std::unique_ptr<aubio_beattracking_t, AubioDeleter<aubio_beattracking_t, del_aubio_beattracking>>;

// Tables every stream reads and none writes; built once (thread-safe static initialisation).
struct ChromaTables {
    std::array<float, kFirTaps> fir{};        // low-pass before decimation, cut-off ~4.8 kHz
    std::vector<float> window;                // Hann, with the gain that makes a full-scale sine read ~1
    std::vector<std::int8_t> pitchClass;      // per FFT bin; -1 outside the chroma's range
    std::size_t firstBin = 0, endBin = 0;     // the bins inside it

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
            if (!firstBin) firstBin = k;
            endBin = k + 1;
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
          m_onsetFrame(new_fvec(kOnsetWindow)),
          m_onsetWindow(new_aubio_window(const_cast<char_t*>("hanningz"), kOnsetWindow)),
          m_onsetSpectrum(new_fvec(kOnsetWindow)),
          m_grain(new_cvec(kOnsetWindow)),
          m_onsetValue(new_fvec(1)),
          m_onsetFft(new_aubio_fft(kOnsetWindow)),
          m_specdesc(new_aubio_specdesc(kOnsetMethod, kOnsetWindow)),
          m_chromaIn(new_fvec(kChromaWindow)),
          m_chromaSpectrum(new_fvec(kChromaWindow)),
          m_chromaNorm(new_cvec(kChromaWindow)),
          m_chromaFft(new_aubio_fft(kChromaWindow)),
          m_onsetHistory(kOnsetWindow, 0.0f),
          m_ring(kChromaWindow, 0.0f),
          m_decimIn(kFirTaps - 1, 0.0f) {
        m_hop.reserve(kAnalysisHopFrames);
        m_run.firstHop = firstHop;
        m_run.firstChromaFrame = firstHop / kChromaHops;
    }

    void push(const float* stereo, std::size_t frames) override {
        if (!usable()) return;
        while (frames > 0) {
            const std::size_t n = std::min(frames, std::size_t(kAnalysisHopFrames) - m_hop.size());
            addSamples(stereo, n);
            stereo += 2 * n;
            frames -= n;
            if (m_hop.size() == std::size_t(kAnalysisHopFrames)) finishHop();
        }
    }

    FeatureRun take(bool final) override {
        // Only the song's end leaves a shorter hop: a read that stops on a hop boundary mid-song
        // leaves its unfinished chroma frame to the stream that reads the frame's last hop.
        if (final && usable() && !m_hop.empty()) {
            const std::size_t missing = std::size_t(kAnalysisHopFrames) - m_hop.size();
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
        return m_onsetFrame && m_onsetWindow && m_onsetSpectrum && m_grain && m_onsetValue && m_onsetFft && m_specdesc &&
               m_chromaIn && m_chromaSpectrum && m_chromaNorm && m_chromaFft;
    }

private:
    // Downmixes n frames into the hop, and low-passes and keeps every fourth sample for the chroma.
    void addSamples(const float* stereo, std::size_t n) {
        const std::size_t at = m_hop.size();
        double energy = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const float mono = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
            m_hop.push_back(mono);
            energy += double(mono) * mono;
        }
        m_energySum += energy;
        m_energyCount += std::int64_t(n);

        m_decimIn.insert(m_decimIn.end(), m_hop.begin() + std::ptrdiff_t(at), m_hop.end());
        // m_decimIn holds kFirTaps-1 samples of history, then the new ones; an output falls on
        // every kDecimation-th input sample.
        std::size_t next = std::size_t(m_decimPhase);
        const std::size_t fresh = m_decimIn.size() - (kFirTaps - 1);
        for (; next < fresh; next += kDecimation) {
            const float* x = m_decimIn.data() + next;
            float acc = 0;
            for (int t = 0; t < kFirTaps; ++t) acc += m_tables.fir[std::size_t(t)] * x[t];
            m_ring[m_ringPos] = acc;
            if (++m_ringPos == kChromaWindow) m_ringPos = 0;
        }
        m_decimPhase = int(next - fresh);
        m_decimIn.erase(m_decimIn.begin(), m_decimIn.begin() + std::ptrdiff_t(fresh));
    }

    void finishHop() {
        // aubio's phase vocoder, magnitudes only: the onset function reads no phase.
        std::copy(m_onsetHistory.begin() + kAnalysisHopFrames, m_onsetHistory.end(), m_onsetHistory.begin());
        std::copy(m_hop.begin(), m_hop.end(), m_onsetHistory.end() - kAnalysisHopFrames);
        m_hop.clear();
        std::copy(m_onsetHistory.begin(), m_onsetHistory.end(), m_onsetFrame->data);
        fvec_weight(m_onsetFrame.get(), m_onsetWindow.get());
        aubio_fft_do_complex(m_onsetFft.get(), m_onsetFrame.get(), m_onsetSpectrum.get());
        aubio_fft_get_norm(m_onsetSpectrum.get(), m_grain.get());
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
        for (uint_t i = 0; i < kChromaWindow; ++i) {
            std::size_t r = m_ringPos + i;
            if (r >= kChromaWindow) r -= kChromaWindow;
            m_chromaIn->data[i] = m_ring[r] * m_tables.window[i];
        }
        aubio_fft_do_complex(m_chromaFft.get(), m_chromaIn.get(), m_chromaSpectrum.get());
        aubio_fft_get_norm(m_chromaSpectrum.get(), m_chromaNorm.get());

        std::array<double, 12> bins{};
        const smpl_t* norm = m_chromaNorm->norm;
        for (std::size_t k = m_tables.firstBin; k < m_tables.endBin; ++k)
            bins[std::size_t(m_tables.pitchClass[k])] += std::log1p(100.0f * norm[k]);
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
    std::int64_t m_nextHop;  // the hop being filled
    std::int64_t m_hopsRead = 0;
    int m_frameHops = 0;  // hops of the current chroma frame read by this stream
    double m_energySum = 0;
    std::int64_t m_energyCount = 0;

    FvecPtr m_onsetFrame;
    FvecPtr m_onsetWindow;
    FvecPtr m_onsetSpectrum;
    CvecPtr m_grain;
    FvecPtr m_onsetValue;
    FftPtr m_onsetFft;
    SpecdescPtr m_specdesc;
    FvecPtr m_chromaIn;
    FvecPtr m_chromaSpectrum;
    CvecPtr m_chromaNorm;
    FftPtr m_chromaFft;

    std::vector<float> m_hop;           // the hop being filled, mono
    std::vector<float> m_onsetHistory;  // the last kOnsetWindow mono samples
    std::vector<float> m_ring;          // the last kChromaWindow downsampled samples
    std::size_t m_ringPos = 0;
    std::vector<float> m_decimIn;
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
