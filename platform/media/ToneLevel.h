#pragma once
// The level stage between decoding and encoding a tone: an EBU R128 meter, a gain that brings a
// segment to a target loudness, and a true-peak limiter that keeps every tone under its ceiling.
// Both the meter and the limiter are FFmpeg's filters (ebur128, alimiter); this file only feeds
// them. Works on interleaved float stereo at the decoder's rate. Not thread-safe: one owner thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/Result.h"

namespace media {

class Asset;
class AudioMixInputParameters;

// Lossy files are decoded with a little overshoot over what was encoded, so tones stay this far
// below full scale, measured as true peak.
inline constexpr double kToneTruePeakCeiling = -1.0;  // dBTP
inline constexpr double kDefaultLoudnessTarget = -14.0;  // LUFS
inline constexpr double kLowestLoudnessTarget = -30.0;
inline constexpr double kHighestLoudnessTarget = -5.0;

// What the level stage does to one tone. The limiter always runs; the gain only when normalising.
struct ToneLevel {
    bool normalize = false;
    double targetLoudness = kDefaultLoudnessTarget;  // LUFS

    bool operator==(const ToneLevel&) const = default;
};

// Integrated loudness (EBU R128, gated) of the audio added so far.
class LoudnessMeter {
public:
    static foundation::Result<std::unique_ptr<LoudnessMeter>> make();
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    foundation::Status add(const float* interleaved, std::size_t frames);
    // Ends the measurement. Nothing empty: silence, or audio shorter than one 400 ms block.
    foundation::Result<std::optional<double>> finish();
    // Largest absolute sample value added (a cheap hint whether the limiter will have work).
    float samplePeak() const { return m_peak; }

private:
    struct Impl;
    explicit LoudnessMeter(std::unique_ptr<Impl> impl);
    foundation::Status drain();
    std::unique_ptr<Impl> m_impl;
    float m_peak = 0.0f;
};

// Applies a gain, then limits the true peak: the signal is limited at four times its rate so that
// peaks between samples are caught as well, then brought back. The output is as long as the input
// and aligned with it (the limiter's look-ahead is compensated).
class PeakLimiter {
public:
    static foundation::Result<std::unique_ptr<PeakLimiter>> make(double gainDB);
    ~PeakLimiter();
    PeakLimiter(const PeakLimiter&) = delete;
    PeakLimiter& operator=(const PeakLimiter&) = delete;

    // Queues input; null with 0 frames ends it (what the look-ahead holds comes out then).
    foundation::Status push(const float* interleaved, std::size_t frames);
    // Moves every frame ready so far to the end of `out`; returns how many frames that was.
    foundation::Result<std::size_t> pull(std::vector<float>& out);
    double gainDB() const { return m_gainDB; }

private:
    struct Impl;
    PeakLimiter(std::unique_ptr<Impl> impl, double gainDB);
    std::unique_ptr<Impl> m_impl;
    double m_gainDB;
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

// The gain in dB that brings the segment to the target once limited: the limiter takes some
// loudness from a peaky song, so where it will act, its result is measured and the gain corrected.
// 0 for silence or when not normalising.
foundation::Result<double> toneGain(const Asset& asset, int trackID, const ToneSegment& segment, const ToneLevel& level);

}  // namespace media
