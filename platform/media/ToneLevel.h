#pragma once
// The level stage between decoding and encoding a tone: an EBU R128 meter (FFmpeg's ebur128
// filter), a gain that brings a segment to a target loudness, and a true-peak limiter that keeps
// every tone under its ceiling. Works on interleaved float stereo at the decoder's rate. Not thread-safe: one owner thread.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"

namespace media {

class Asset;
class AudioMixInputParameters;

// Every tone ends at or below this true peak, measured on the encoded file; a tone that had to be
// limited ends no more than kLimitedToneWindow below it.
inline constexpr double kToneTruePeakCeiling = -1.0;  // dBTP
inline constexpr double kLimitedToneWindow = 0.5;     // dB
// A tone whose peaks stay this far under the ceiling before encoding cannot reach it once encoded
// (the most any of the encoders adds is about 2 dB, on full-scale noise).
inline constexpr double kFarUnderCeiling = 4.0;  // dB
// Where a limited tone's true peak is aimed: the middle of that window, for encoders that add a
// little (or take a little) either way.
inline constexpr double kToneTruePeakAim = kToneTruePeakCeiling - kLimitedToneWindow / 2;
inline constexpr double kDefaultLoudnessTarget = -14.0;  // LUFS
inline constexpr double kLowestLoudnessTarget = -30.0;
inline constexpr double kHighestLoudnessTarget = -5.0;
// Normalising never makes the limiter take more than this off the loudest peak: a quiet, peaky
// song is brought up less, and lands quieter than the target, rather than being squashed.
inline constexpr double kLargestNormalisingReduction = 6.0;  // dB

// What the level stage does to one tone. The limiter always runs; the gain only when normalising.
struct ToneLevel {
    bool normalize = false;
    double targetLoudness = kDefaultLoudnessTarget;  // LUFS

    bool operator==(const ToneLevel&) const = default;
};

// Integrated loudness (EBU R128, gated) of the audio added so far, and on request its true peak
// (both as the ebur128 filter reads them, which is how a tone is checked once encoded).
class LoudnessMeter {
public:
    static foundation::Result<std::unique_ptr<LoudnessMeter>> make(bool truePeak = false);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    foundation::Status add(const float* interleaved, std::size_t frames);
    // Ends the measurement. Nothing empty: silence, or audio shorter than one 400 ms block.
    foundation::Result<std::optional<double>> finish();
    // Largest absolute sample value added (a cheap hint whether the limiter will have work).
    float samplePeak() const { return m_peak; }
    // With truePeak: the true peak in dBTP (-inf for silence); complete after finish().
    double truePeakDB() const;

private:
    struct Impl;
    explicit LoudnessMeter(std::unique_ptr<Impl> impl);
    foundation::Status drain();
    std::unique_ptr<Impl> m_impl;
    float m_peak = 0.0f;
};

// The largest value of the signal between its samples too: each stereo frame is interpolated at
// four times the rate (a windowed-sinc filter), as true-peak meters do.
class IntervalPeaks;
class TruePeakDetector {
public:
    TruePeakDetector();
    ~TruePeakDetector();
    TruePeakDetector(const TruePeakDetector&) = delete;
    TruePeakDetector& operator=(const TruePeakDetector&) = delete;
    void add(const float* interleaved, std::size_t frames);
    // Ends the input (the last frames' interpolation needs what follows: silence).
    void finish();
    double peak() const { return m_peak; }  // linear
    double peakDB() const;

private:
    std::unique_ptr<IntervalPeaks> m_peaks;
    std::vector<float> m_out;
    double m_peak = 0.0;
};

// Applies a gain, then keeps the true peak at or below `ceilingDB`: a side chain finds the peaks
// at four times the rate (between the samples too), and a smooth gain, computed ahead of the audio
// (look-ahead) and applied at the song's own rate, brings each one down exactly to the ceiling.
// The output is as long as the input and aligned with it. Audio that never reaches the ceiling
// passes bit for bit.
class PeakLimiter {
public:
    static foundation::Result<std::unique_ptr<PeakLimiter>> make(double gainDB, double ceilingDB = kToneTruePeakCeiling);
    ~PeakLimiter();
    PeakLimiter(const PeakLimiter&) = delete;
    PeakLimiter& operator=(const PeakLimiter&) = delete;

    // Queues input; null with 0 frames ends it (what the look-ahead holds comes out then).
    foundation::Status push(const float* interleaved, std::size_t frames);
    // Moves every frame ready so far to the end of `out`; returns how many frames that was.
    foundation::Result<std::size_t> pull(std::vector<float>& out);
    double gainDB() const { return m_gainDB; }
    double ceilingDB() const { return m_ceilingDB; }
    // The most the limiter has taken off so far, in dB (0: it has not acted).
    double largestReductionDB() const;
    // The largest true peak of its input so far (after the gain), in dBTP.
    double largestPeakDB() const;
    // Other ceilings for the first and the last `edgeFrames` of `totalFrames`, where encoders
    // overshoot most (a sound that starts or stops abruptly). Before the first push.
    void setEdgeCeilings(std::int64_t edgeFrames, std::int64_t totalFrames, double startDB, double endDB);

private:
    struct Impl;
    PeakLimiter(std::unique_ptr<Impl> impl, double gainDB, double ceilingDB);
    std::unique_ptr<Impl> m_impl;
    double m_gainDB;
    double m_ceilingDB;
    bool m_ended = false;
};

// One segment of a track as the tone will hold it: [startSample, endSample) at the decoder's rate,
// with `volume` (the fades) applied; null volume = full volume. endSample < 0 = to the end.
struct ToneSegment {
    std::int64_t startSample = 0;
    std::int64_t endSample = -1;
    const AudioMixInputParameters* volume = nullptr;
};

// Integrated loudness of the segment in LUFS; nothing for silence.
foundation::Result<std::optional<double>> measureSegmentLoudness(const Asset& asset, int trackID,
                                                                 const ToneSegment& segment);

// A segment decoded with its volume applied, kept so that the export need not decode it again.
struct HeldSegment {
    std::vector<float> samples;  // interleaved, Decoder::kChannels a frame
    std::int64_t damagedSamples = 0;
};

// How the level stage treats one segment: the gain, the limiter's ceiling before encoding, and
// what the tone should measure once limited.
struct TonePlan {
    double gainDB = 0.0;
    double ceilingDB = kToneTruePeakCeiling;
    std::optional<double> sourceLoudness;    // the segment before levelling; nothing for silence
    std::optional<double> expectedLoudness;  // after gain and limiter
    double sourceTruePeak = -INFINITY;       // dBTP, before the gain
    // Normalising stopped short of the target: more gain would have taken the limiter past
    // kLargestNormalisingReduction (or the segment is mostly noise).
    bool targetOutOfReach = false;
    // The segment as measured, when it was short enough to keep (null otherwise).
    std::shared_ptr<const HeldSegment> segment;
};

// Plans the segment's level for a limiter at `ceilingDB`. Normalising, the gain brings it to the
// target once limited: the limiter takes some loudness from a peaky song, so where it will act,
// its result is measured and the gain corrected, within the bound on limiting.
foundation::Result<TonePlan> planToneLevel(const Asset& asset, int trackID, const ToneSegment& segment,
                                          const ToneLevel& level, double ceilingDB = kToneTruePeakCeiling);

// A written file as an independent reader hears it: integrated loudness and true peak; and where
// the peaks lie, as the largest true peak of each block of kBlockFrames frames (linear, from the
// limiter's own detector; for a block far under the ceiling, only a bound on it).
struct FileLevel {
    static constexpr std::size_t kBlockFrames = 1024;
    std::optional<double> loudness;  // LUFS; nothing for silence
    double truePeak = -INFINITY;     // dBTP
    std::vector<float> blockPeaks;
};
foundation::Result<FileLevel> measureFileLevel(const std::string& path);

// The same measurement of a tone's samples as they come (from the encoder's own packets, say).
class FileLevelMeter {
public:
    // Without `blockPeaks`, the level's blockPeaks stay empty (they cost a 4x peak detector).
    static foundation::Result<std::unique_ptr<FileLevelMeter>> make(bool blockPeaks = true);
    ~FileLevelMeter();
    FileLevelMeter(const FileLevelMeter&) = delete;
    FileLevelMeter& operator=(const FileLevelMeter&) = delete;
    foundation::Status add(const float* interleaved, std::size_t frames);
    foundation::Result<FileLevel> finish();

private:
    struct Impl;
    explicit FileLevelMeter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace media
