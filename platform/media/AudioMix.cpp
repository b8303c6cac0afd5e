/*
 * Computes the gain of a track at a given time from a list of volume points and applies it to
 * interleaved samples. Setters insert points in order of start time, and volumeAt relies on that
 * order to find the one in force. Times are compared as exact fractions, so a change lands on the
 * right sample. AudioMix picks the parameters by track ID and falls back to full volume.
 */
#include "platform/media/AudioMix.h"

#include <algorithm>

namespace media {

namespace {
using i128 = __int128;

// Exact comparison of sample time index/rate against a rational time.
int compareSampleToTime(std::int64_t index, int rate, const Time& t) {
    // A segment end at positive infinity lies after any sample.
    if (t.isPositiveInfinity()) return -1;
    // Cross-multiplies instead of dividing: sample 22050 at 44100 against 1/2 compares 22050 * 2
    // with 1 * 44100, which is equal. The 128-bit products avoid overflow, and both rates must be
    // positive for the order to hold.
    i128 a = i128(index) * t.timescale();
    i128 b = i128(t.value()) * rate;
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Position of sample time index/rate within [start, start + duration), as a fraction.
double fractionOf(std::int64_t index, int rate, const Time& start, const Time& duration) {
    // (index/rate - sv/ss) / (dv/ds) = (index*ss - sv*rate) * ds / (rate * ss * dv)
    long double num = (long double)(i128(index) * start.timescale() - i128(start.value()) * rate) * duration.timescale();
    // Zero for an empty duration, so the caller must rule that out first.
    long double den = (long double)rate * start.timescale() * duration.value();
    return double(num / den);
}
}  // namespace

void AudioMixInputParameters::setVolume(float volume, Time time) {
    if (!time.isNumeric()) return;
    // A plain volume change is a ramp of zero length with equal ends.
    Point p{time, Time::zero(), volume, volume};
    // upper_bound places the point after those with the same start, so the latest call wins.
    auto it = std::upper_bound(m_points.begin(), m_points.end(), p,
                               [](const Point& a, const Point& b) { return a.start < b.start; });
    m_points.insert(it, p);
}

void AudioMixInputParameters::setVolumeRampFromStartVolume(float startVolume, float endVolume, TimeRange range) {
    if (!range.start().isNumeric() || !range.duration().isNumeric() || range.duration() < Time::zero()) return;
    Point p{range.start(), range.duration(), startVolume, endVolume};
    auto it = std::upper_bound(m_points.begin(), m_points.end(), p,
                               [](const Point& a, const Point& b) { return a.start < b.start; });
    m_points.insert(it, p);
}

// Before the first point the volume is 1. A ramp from 0 to 1 starting at 1 s and lasting 2 s gives
// 0.5 at sample 88200 of 44100 Hz, and its end volume is held from 3 s on. A later point takes
// over at its start, even in the middle of a ramp.
float AudioMixInputParameters::volumeAt(std::int64_t sampleIndex, int sampleRate) const {
    if (sampleRate <= 0) return 1.0f;
    // The latest point starting at or before the sample decides.
    const Point* current = nullptr;
    for (const Point& p : m_points) {
        // The points are sorted, so none after this one can apply.
        if (compareSampleToTime(sampleIndex, sampleRate, p.start) < 0) break;
        current = &p;
    }
    if (!current) return 1.0f;
    if (current->duration.value() == 0) return current->endVolume;
    Time end = current->start + current->duration;
    if (compareSampleToTime(sampleIndex, sampleRate, end) >= 0) return current->endVolume;
    double f = fractionOf(sampleIndex, sampleRate, current->start, current->duration);
    return float(current->startVolume + (current->endVolume - current->startVolume) * f);
}

float AudioMixInputParameters::volumeAt(Time time) const {
    if (!time.isNumeric()) return 1.0f;
    // A time is a "sample" at its own timescale.
    return volumeAt(time.value(), time.timescale());
}

void AudioMixInputParameters::apply(float* interleaved, std::size_t frames, int channels, std::int64_t firstSample,
                                    int sampleRate) const {
    if (m_points.empty()) return;
    for (std::size_t i = 0; i < frames; ++i) {
        float v = volumeAt(firstSample + std::int64_t(i), sampleRate);
        // Full volume leaves the samples untouched.
        if (v == 1.0f) continue;
        float* f = interleaved + i * std::size_t(channels);
        for (int c = 0; c < channels; ++c) f[c] *= v;
    }
}

std::shared_ptr<const AudioMixInputParameters> AudioMix::parametersForTrackID(int trackID) const {
    // Null entries are skipped, and the first match wins if an ID appears twice.
    for (const auto& p : m_inputParameters)
        if (p && p->trackID() == trackID) return p;
    return nullptr;
}

float AudioMix::volumeAt(int trackID, Time time) const {
    auto p = parametersForTrackID(trackID);
    return p ? p->volumeAt(time) : 1.0f;
}

float AudioMix::volumeAt(int trackID, std::int64_t sampleIndex, int sampleRate) const {
    auto p = parametersForTrackID(trackID);
    return p ? p->volumeAt(sampleIndex, sampleRate) : 1.0f;
}

}  // namespace media
