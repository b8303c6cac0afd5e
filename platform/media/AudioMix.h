#pragma once
// Audio mix: per-track volume settings and linear volume ramps. volumeAt() is the one evaluation
// that preview and export share, so what the user hears is what is saved.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/Time.h"

namespace media {

class AudioMixInputParameters {
public:
    AudioMixInputParameters() = default;
    explicit AudioMixInputParameters(int trackID) : m_trackID(trackID) {}
    static std::shared_ptr<AudioMixInputParameters> audioMixInputParameters() {
        return std::make_shared<AudioMixInputParameters>();
    }

    int trackID() const { return m_trackID; }
    void setTrackID(int trackID) { m_trackID = trackID; }

    // From `time` on the volume is `volume` (until the next setting or ramp).
    void setVolume(float volume, Time time);
    // Linear ramp over [start, start + duration); the end volume holds after the ramp.
    void setVolumeRampFromStartVolume(float startVolume, float endVolume, TimeRange timeRange);

    // Volume at a time: 1.0 before the first setting; inside a ramp linear in time; otherwise the
    // value of the latest setting or ramp end at or before the time. Of settings starting at the
    // same time the one added last wins.
    float volumeAt(Time time) const;
    // Volume of sample `sampleIndex` at `sampleRate` (the sample at time index / rate).
    float volumeAt(std::int64_t sampleIndex, int sampleRate) const;
    // Multiplies `frames` interleaved frames, the first being sample `firstSample`, by their volume.
    void apply(float* interleaved, std::size_t frames, int channels, std::int64_t firstSample, int sampleRate) const;
    bool isEmpty() const { return m_points.empty(); }

    struct Point {
        Time start;
        Time duration;  // zero for a plain setting
        float startVolume;
        float endVolume;
    };
    const std::vector<Point>& points() const { return m_points; }

private:
    int m_trackID = 0;
    std::vector<Point> m_points;  // kept sorted by start, stable for equal starts
};
using MutableAudioMixInputParameters = AudioMixInputParameters;

class AudioMix {
public:
    static std::shared_ptr<AudioMix> audioMix() { return std::make_shared<AudioMix>(); }

    const std::vector<std::shared_ptr<AudioMixInputParameters>>& inputParameters() const { return m_inputParameters; }
    void setInputParameters(std::vector<std::shared_ptr<AudioMixInputParameters>> parameters) {
        m_inputParameters = std::move(parameters);
    }
    // The parameters for a track, or null (full volume).
    std::shared_ptr<const AudioMixInputParameters> parametersForTrackID(int trackID) const;
    float volumeAt(int trackID, Time time) const;
    float volumeAt(int trackID, std::int64_t sampleIndex, int sampleRate) const;

private:
    std::vector<std::shared_ptr<AudioMixInputParameters>> m_inputParameters;
};
using MutableAudioMix = AudioMix;

}  // namespace media
