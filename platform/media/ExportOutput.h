#pragma once
// The output stage of an export: one encoder and one muxer for the chosen file type, the tags in
// that file type's own form, and the last touches once the file is complete. The samples reach it
// interleaved, stereo float at Decoder::kSampleRate, in pieces of any length; it cuts them into the
// encoder's frames (Vorbis takes 64 samples at a time, LAME 1152, AAC 1024).
#include <functional>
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

// The samples an encoder adds before the audio (its delay) and after it (padding to a whole frame).
struct GaplessInfo {
    std::int64_t delay = 0;
    std::int64_t padding = 0;
    std::int64_t length = 0;  // the audio's own samples
};

// One export's encoder and muxer (made by the media engine); frees what it holds on every path out.
class ExportOutput {
public:
    // An error when the media engine cannot be loaded.
    static foundation::Result<std::unique_ptr<ExportOutput>> make();
    virtual ~ExportOutput() = default;

    // Sets up the encoder and muxer, opens `path` and writes the header with `metadata`'s title,
    // artist, album, picture (at most 600 px on its longer side) and (MPEG-4 only) media kind. A
    // picture that cannot be used is left out, and notes() says why.
    virtual foundation::Status open(const ExportFormat& format, const std::string& path,
                                    const std::vector<MetadataItem>& metadata) = 0;
    // Hands `take` the tone as a reader will hear it, while it is written: each packet the encoder
    // makes is decoded at once, the encoder's delay cut off, and nothing past the samples written
    // (interleaved stereo, on the thread that writes). Set before open(). False when the encoder's
    // output cannot be decoded here; then the file must be read back to know how it sounds.
    virtual bool listen(std::function<foundation::Status(const float*, std::size_t)> take) = 0;
    // Encodes `frames` interleaved stereo samples (kept until a whole encoder frame is there).
    virtual foundation::Status write(const float* interleaved, std::size_t frames) = 0;
    // Encodes what is left, flushes the encoder, writes the trailer and closes the file (an MPEG-4
    // file still wants matchMediaDurationsToEditLists then).
    virtual foundation::Status finish() = 0;
    // Closes the file, if open, and removes it.
    virtual void removeFile() = 0;
    // The encoder's delay and padding around the samples written (known once finished).
    virtual GaplessInfo gaplessInfo() const = 0;
    // What the output left out on the way (a damaged picture), one line each, for the log.
    virtual const std::vector<std::string>& notes() const = 0;
};

// In an MPEG-4 file whose tracks start with an edit list (the encoder's priming cut off), makes
// each track's media duration the edited length, so readers that take the length from the media
// header (not the edit list) show it to the sample as well. Nothing else in the file changes.
foundation::Status matchMediaDurationsToEditLists(const std::string& path);

// The gapless line Apple's encoder writes (" 00000000 DELAY PADDING LENGTH" and eight zero words,
// in hexadecimal).
std::string gaplessInfoText(const GaplessInfo& info);
// Adds that line to an MPEG-4 file's tags as the "iTunSMPB" free-form atom, for the readers that
// take a tone's length from it rather than from the edit list. The movie atom must end the file.
foundation::Status addGaplessInfo(const std::string& path, const GaplessInfo& info);

}  // namespace media
