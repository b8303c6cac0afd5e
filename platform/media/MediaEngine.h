#pragma once
// The media module's interface (libtonesmith-media.so, entry point tonesmith_module_media): what
// the media classes need from FFmpeg, behind one abstract class, so that only the module maps
// FFmpeg's libraries.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/media/Decoder.h"
#include "platform/media/ExportOutput.h"
#include "platform/media/Time.h"

namespace media {

class Asset;

// One open decoder (see Decoder, which forwards to it).
struct Decoder::Impl {
    virtual ~Impl() = default;
    virtual foundation::Status seekToSample(std::int64_t sampleIndex) = 0;
    virtual foundation::Result<std::size_t> read(float* out, std::size_t maxFrames) = 0;
    virtual std::int64_t position() const = 0;
    virtual std::int64_t durationFrames() const = 0;
    virtual bool atEnd() const = 0;
    virtual std::int64_t decodedEndFrames() const = 0;
    virtual std::int64_t damagedSamples() const = 0;
};

// A chain of audio filters between interleaved float stereo at Decoder::kSampleRate in and the
// same format out.
class AudioFilterChain {
public:
    // A frame's metadata value for a key, if it has one.
    using Metadata = std::function<std::optional<std::string>(const char* key)>;
    using Take = std::function<void(const float* interleaved, std::int64_t frames, const Metadata& metadata)>;

    virtual ~AudioFilterChain() = default;
    // Null with 0 frames ends the input.
    virtual foundation::Status push(const float* interleaved, std::size_t frames) = 0;
    // Hands every frame ready at the output to `take`.
    virtual foundation::Status drain(const Take& take) = 0;
};

// A linear PCM file in the Core Audio format, written as the samples come.
class CafWriter {
public:
    struct Format {
        int rate = 0;
        int channels = 0;
        int bytesPerSample = 2;
        bool isFloat = false;
        bool bigEndian = false;
    };
    virtual ~CafWriter() = default;
    // Writes `frames` frames of samples already in the file's format, at frame `at` of the file.
    virtual foundation::Status write(const std::uint8_t* bytes, std::size_t frames, std::int64_t at) = 0;
    // Completes the file (the data chunk's size) and closes it; later calls do nothing.
    virtual foundation::Status close() = 0;
};

class MediaEngine {
public:
    // Reads the file's length, tracks and tags into the asset.
    virtual void loadAsset(Asset& asset) = 0;
    virtual foundation::Result<Time> measureDuration(const Asset& asset, int trackID) = 0;
    virtual foundation::Result<std::unique_ptr<Decoder::Impl>> openDecoder(const std::string& path, int trackID) = 0;
    // `description` in FFmpeg's filter-graph syntax.
    virtual foundation::Result<std::unique_ptr<AudioFilterChain>> makeFilterChain(const std::string& description) = 0;
    virtual std::unique_ptr<ExportOutput> makeExportOutput() = 0;
    virtual foundation::Result<std::unique_ptr<CafWriter>> createCafFile(const std::string& path,
                                                                         const CafWriter::Format& format) = 0;

    // The loaded module's engine, or why it cannot be loaded.
    static foundation::Result<MediaEngine*> shared();

protected:
    ~MediaEngine() = default;
};

}  // namespace media
