#pragma once
// Streaming decoder: any audio file the asset can open, converted to interleaved float stereo at
// 44.1 kHz. Memory stays bounded whatever the file's length. Not thread-safe: one owner thread at a
// time (the export worker, or the player's feeder).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Result.h"
#include "platform/media/Time.h"

namespace media {

class Asset;

class Decoder {
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 2;

    // Opens the audio track with `trackID` (as AssetTrack::trackID; 0 = the first audio track).
    static foundation::Result<std::unique_ptr<Decoder>> open(const std::string& path, int trackID = 0);
    static foundation::Result<std::unique_ptr<Decoder>> open(const Asset& asset, int trackID = 0);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Positions the decoder so that the next read starts exactly at output sample
    // time.sampleIndex(44100): seeks to the nearest earlier keyframe, then decodes and discards up
    // to that sample. A time at or past the end leaves the decoder at its end (reads return 0).
    foundation::Status seek(Time time);
    foundation::Status seekToSample(std::int64_t sampleIndex);

    // Reads up to `maxFrames` stereo frames (2 floats each) into `out`. Returns the frames written;
    // 0 only at the end of the stream. A read error or a decoding error that stops the stream is an
    // error; damaged packets in the middle are skipped, as players do. Samples that are not numbers
    // read as 0, and samples far beyond full scale (more than 4, 12 dB over) as ±4.
    foundation::Result<std::size_t> read(float* out, std::size_t maxFrames);

    // Index (at 44.1 kHz) of the next frame read() will return.
    std::int64_t position() const;
    // Length of the track as the container states it (may be an estimate for some MP3s).
    Time duration() const;
    std::int64_t durationFrames() const;
    bool atEnd() const;
    // One past the last sample decoded so far (at 44.1 kHz): at the end of the stream, where the
    // audio really ends, whatever the header claimed.
    std::int64_t decodedEndFrames() const;
    // How many decoded samples (of the source, each channel counted) were replaced because they
    // were not numbers or far beyond full scale: a damaged song.
    std::int64_t damagedSamples() const;

    // The media engine's side of one open decoder.
    struct Impl;

private:
    explicit Decoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace media
