#include "platform/media/ffmpeg/FFmpegSupport.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "platform/foundation/Files.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace media::ff {

std::string errorString(int code) {
    if (code == kNotRegularFile) return "not a regular file";
    if (code == AVERROR(EISDIR)) return "is a folder";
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

std::string fileProtocolPath(const std::string& path) { return "file:" + path; }

int openInput(const std::string& path, AVFormatContext** out) {
    initialise();
    *out = nullptr;
    if (auto regular = foundation::checkRegularFile(path); !regular)
        return regular.error().code == EISDIR ? AVERROR(EISDIR)
               : regular.error().code == EINVAL ? kNotRegularFile
                                                : AVERROR(regular.error().code);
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

std::string implausibleSampleRate(int rate) {
    if (rate >= kMinSampleRate && rate <= kMaxSampleRate) return {};
    return "its sample rate of " + std::to_string(rate) + " Hz is not that of real audio";
}

std::string implausibleAudio(const AVCodecParameters& par) {
    if (par.sample_rate > 0) {
        if (auto why = implausibleSampleRate(par.sample_rate); !why.empty()) return why;
    }
    if (par.block_align <= 0) return {};
    // No codec needs blocks of more than a megabyte; a header claiming them is damaged.
    constexpr int kMaxBlockBytes = 1 << 20;
    if (par.block_align > kMaxBlockBytes)
        return "its blocks of " + std::to_string(par.block_align) + " bytes are larger than any audio uses";
    // Plain samples come one frame (a sample of every channel) per block; a few frames at most
    // where a writer rounded. Far larger blocks mean the header does not describe the data.
    const int bits = av_get_exact_bits_per_sample(par.codec_id);
    const int channels = par.ch_layout.nb_channels;
    const bool pcm = par.codec_id >= AV_CODEC_ID_FIRST_AUDIO && par.codec_id < AV_CODEC_ID_ADPCM_IMA_QT;
    if (pcm && bits >= 8 && bits % 8 == 0 && channels > 0) {
        const std::int64_t frameBytes = std::int64_t(bits / 8) * channels;
        if (par.block_align > 16 * frameBytes)
            return "its blocks of " + std::to_string(par.block_align) + " bytes do not fit " +
                   std::to_string(channels) + (channels == 1 ? " channel" : " channels") + " of " +
                   std::to_string(bits) + "-bit samples";
    }
    return {};
}

}  // namespace media::ff
