/*
 * Opens local media files through FFmpeg's demuxers, setting the process-wide log level on the
 * first open, and turns FFmpeg's error codes into text.
 */
#include "platform/media/FFmpegSupport.h"

#include <cstdlib>
#include <mutex>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace media::ff {

std::string errorString(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

void initialise() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* env = std::getenv("TONESMITH_FFMPEG_LOG");
        if (!env || std::string(env) != "1") av_log_set_level(AV_LOG_QUIET);
    });
}

// Without the prefix FFmpeg would take a name such as "a:b.mp3" for protocol "a".
std::string fileProtocolPath(const std::string& path) { return "file:" + path; }

// On success the caller owns *out and must release it with avformat_close_input; on failure it
// stays null and the result is a negative code for errorString.
int openInput(const std::string& path, AVFormatContext** out) {
    initialise();
    *out = nullptr;
    AVFormatContext* fmt = nullptr;
    AVDictionary* options = nullptr;
    // Local files only: no other protocol may be reached through a nested reference.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    int rc = avformat_open_input(&fmt, fileProtocolPath(path).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) return rc;
    rc = avformat_find_stream_info(fmt, nullptr);
    if (rc < 0) {
        avformat_close_input(&fmt);
        return rc;
    }
    *out = fmt;
    return 0;
}

}  // namespace media::ff
