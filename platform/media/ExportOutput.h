#pragma once
// The output stage of an export: one encoder and one muxer for the chosen file type, the tags in
// that file type's own form, and the last touches once the file is complete. The samples reach it
// interleaved, stereo float at Decoder::kSampleRate, in pieces of any length; it cuts them into the
// encoder's frames (Vorbis takes 64 samples at a time, LAME 1152, AAC 1024).
#include <string>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/media/Asset.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
}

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

// Owns the FFmpeg objects of one export's output; frees them on every path out.
class ExportOutput {
public:
    ExportOutput() = default;
    ExportOutput(const ExportOutput&) = delete;
    ExportOutput& operator=(const ExportOutput&) = delete;
    ~ExportOutput();

    // Sets up the encoder and muxer, opens `path` and writes the header with `metadata`'s title,
    // artist, album and (MPEG-4 only) media kind.
    foundation::Status open(const ExportFormat& format, const std::string& path, const std::vector<MetadataItem>& metadata);
    // Encodes `frames` interleaved stereo samples (kept until a whole encoder frame is there).
    foundation::Status write(const float* interleaved, std::size_t frames);
    // Encodes what is left, flushes the encoder, writes the trailer and closes the file.
    foundation::Status finish();
    // Closes the file, if open, and removes it.
    void removeFile();

private:
    const ExportFormat* m_format = nullptr;
    std::string m_path;
    AVFormatContext* m_oc = nullptr;
    AVCodecContext* m_enc = nullptr;
    AVStream* m_st = nullptr;
    AVPacket* m_pkt = nullptr;
    AVFrame* m_frame = nullptr;
    AVAudioFifo* m_fifo = nullptr;
    std::vector<float> m_planar[2];
    std::int64_t m_pts = 0;
    bool m_fileOpened = false;

    int frameSize() const;
    // Sends `count` samples from the queue as one frame.
    foundation::Status encodeQueued(int count);
    // Sends one frame (null to flush) and writes every packet the encoder has ready.
    foundation::Status encode(AVFrame* frame);
};

// In an MPEG-4 file whose tracks start with an edit list (the encoder's priming cut off), makes
// each track's media duration the edited length, so readers that take the length from the media
// header (not the edit list) show it to the sample as well. Nothing else in the file changes.
foundation::Status matchMediaDurationsToEditLists(const std::string& path);

}  // namespace media
