#pragma once
// The output stage of an export: one encoder and one muxer for the chosen file type, the tags in
// that file type's own form, and the last touches once the file is complete. The samples reach it
// interleaved, stereo float at Decoder::kSampleRate, in pieces of any length; it cuts them into the
// encoder's frames (Vorbis takes 64 samples at a time, LAME 1152, AAC 1024).
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/media/Asset.h"

namespace media {

// What an export preset writes.
struct ExportFormat {
    const char* preset;
    const char* fileType;
    const char* muxer;        // FFmpeg's muxer name
    const char* encoder;      // FFmpeg's encoder name
    std::int64_t bitRate;     // constant bit rate; 0 when `quality` is used
    int quality;              // the encoder's VBR quality scale (Vorbis 0..10, LAME 0..9)
};

// The formats, presets first to last; null for an unknown preset.
const std::vector<ExportFormat>& exportFormats();
const ExportFormat* findExportFormat(const std::string& preset);

// One export's encoder and muxer (made by the media engine); frees what it holds on every path out.
class ExportOutput {
public:
    // An error when the media engine cannot be loaded.
    static foundation::Result<std::unique_ptr<ExportOutput>> make();
    virtual ~ExportOutput() = default;

    // Sets up the encoder and muxer, opens `path` and writes the header with `metadata`'s title,
    // artist, album and (MPEG-4 only) media kind.
    virtual foundation::Status open(const ExportFormat& format, const std::string& path,
                                    const std::vector<MetadataItem>& metadata) = 0;
    // Encodes `frames` interleaved stereo samples (kept until a whole encoder frame is there).
    virtual foundation::Status write(const float* interleaved, std::size_t frames) = 0;
    // Encodes what is left, flushes the encoder, writes the trailer and closes the file (an MPEG-4
    // file still wants matchMediaDurationsToEditLists then).
    virtual foundation::Status finish() = 0;
    // Closes the file, if open, and removes it.
    virtual void removeFile() = 0;
};

// In an MPEG-4 file whose tracks start with an edit list (the encoder's priming cut off), makes
// each track's media duration the edited length, so readers that take the length from the media
// header (not the edit list) show it to the sample as well. Nothing else in the file changes.
foundation::Status matchMediaDurationsToEditLists(const std::string& path);

}  // namespace media
