#pragma once
// Small helpers shared by the media classes that talk to FFmpeg.
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace media::ff {

// FFmpeg's message for an error code.
std::string errorString(int code);
// Quietens FFmpeg's own logging (TONESMITH_FFMPEG_LOG=1 keeps it); call before any FFmpeg use.
void initialise();
// Local paths always go through the file protocol, so a name such as "concat:a|b" or
// "http:x" in the music folder is never taken for another protocol.
std::string fileProtocolPath(const std::string& path);
// Opens a local file for demuxing with stream info read. Caller closes with avformat_close_input.
// Only a regular file is opened: a FIFO or a device would block or never end (kNotRegularFile,
// AVERROR(EISDIR) for a folder).
inline constexpr int kNotRegularFile = FFERRTAG('N', 'R', 'E', 'G');
int openInput(const std::string& path, AVFormatContext** out);

// Sample rates a song can really have; a damaged header outside them would make resampling to
// 44.1 kHz expand every input sample into unbounded amounts of output.
inline constexpr int kMinSampleRate = 1000;
inline constexpr int kMaxSampleRate = 768000;
// Why the audio stream's header cannot describe real audio (an impossible sample rate, blocks
// that do not fit the samples they hold), or empty when it can.
std::string implausibleAudio(const AVCodecParameters& par);
// The same check for a sample rate met while decoding.
std::string implausibleSampleRate(int rate);

}  // namespace media::ff
