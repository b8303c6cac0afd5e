#include "platform/media/ExportOutput.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/media/Decoder.h"
#include "platform/media/ExportSession.h"
#include "platform/media/ffmpeg/FFmpegPicture.h"
#include "platform/media/ffmpeg/FFmpegSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/base64.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
}

namespace media {

namespace {

constexpr int kRate = Decoder::kSampleRate;

foundation::Status failure(const std::string& what, int rc) {
    return foundation::Status::failure(what + ": " + ff::errorString(rc), rc);
}

bool isMPEG4(const ExportFormat& f) { return std::strcmp(f.muxer, "ipod") == 0; }
bool isOgg(const ExportFormat& f) { return std::strcmp(f.muxer, "ogg") == 0; }
bool isMP3(const ExportFormat& f) { return std::strcmp(f.muxer, "mp3") == 0; }

// The LAME library FFmpeg encodes with, as its info tag names it ("LAME3.100"): readers take the
// tag's encoder delay and padding (the exact length) only from a tag that names LAME.
std::string lameVersionTag() {
    using Version = const char* (*)();
    auto version = reinterpret_cast<Version>(::dlsym(RTLD_DEFAULT, "get_lame_short_version"));
    const char* v = version ? version() : nullptr;
    return std::string("LAME") + (v && *v ? v : "3.100");
}

// Title, artist and album under the names each muxer turns into its own tags (iTunes atoms,
// Vorbis comments, ID3v2 frames); the first item of a kind wins.
void addTags(AVDictionary** dict, const std::vector<MetadataItem>& items, bool withMediaKind) {
    for (const auto& item : items) {
        const std::string common = item.commonKey();
        const char* name = nullptr;
        if (common == MetadataCommonKeyTitle)
            name = "title";
        else if (common == MetadataCommonKeyArtist)
            name = "artist";
        else if (common == MetadataCommonKeyAlbumName)
            name = "album";
        if (name) {
            if (!av_dict_get(*dict, name, nullptr, AV_DICT_MATCH_CASE))
                av_dict_set(dict, name, item.stringValue().c_str(), 0);
            continue;
        }
        if (withMediaKind && item.keySpace() == MetadataKeySpaceiTunes &&
            item.key() == MetadataiTunesMetadataKeyMediaKind && item.value().isNumber()) {
            // The MPEG-4 muxer writes "media_type" as the one-byte stik atom.
            av_dict_set_int(dict, "media_type", item.value().asInteger(), 0);
        }
    }
}

// The first picture among the items, if any.
const foundation::Data* pictureIn(const std::vector<MetadataItem>& items) {
    for (const auto& item : items)
        if (item.commonKey() == MetadataCommonKeyArtwork && item.value().isData()) return &item.value().asData();
    return nullptr;
}

}  // namespace

// Owns the FFmpeg objects of one export's output; frees them on every path out.
class FFmpegExportOutput final : public ExportOutput {
public:
    FFmpegExportOutput() = default;
    ~FFmpegExportOutput() override;

    foundation::Status open(const ExportFormat& format, const std::string& path,
                            const std::vector<MetadataItem>& metadata) override;
    bool listen(std::function<foundation::Status(const float*, std::size_t)> take) override;
    foundation::Status write(const float* interleaved, std::size_t frames) override;
    foundation::Status finish() override;
    void removeFile() override;
    const std::vector<std::string>& notes() const override { return m_notes; }
    GaplessInfo gaplessInfo() const override;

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
    std::int64_t m_packets = 0;  // the encoder's packets written
    bool m_fileOpened = false;
    std::vector<std::string> m_notes;
    // The picture's stream (MPEG-4 and MP3 take it as an attached picture) and its bytes.
    AVStream* m_pictureStream = nullptr;
    std::vector<std::uint8_t> m_pictureBytes;

    // The listener's decoder, and where on the tone's clock the samples it gave end.
    std::function<foundation::Status(const float*, std::size_t)> m_listener;
    AVCodecContext* m_dec = nullptr;
    AVFrame* m_decoded = nullptr;
    std::int64_t m_heard = 0;
    std::vector<float> m_heardInterleaved;

    // Adds the song's picture the way the format carries it, or notes why it is left out.
    foundation::Status addPicture(const foundation::Data& encoded);

    int frameSize() const;
    // Sends `count` samples from the queue as one frame.
    foundation::Status encodeQueued(int count);
    // Sends one frame (null to flush) and writes every packet the encoder has ready.
    foundation::Status encode(AVFrame* frame);
    foundation::Status openListener();
    // Decodes one packet (null to flush) for the listener.
    foundation::Status hear(const AVPacket* packet);
};

FFmpegExportOutput::~FFmpegExportOutput() {
    avcodec_free_context(&m_dec);
    av_frame_free(&m_decoded);
    if (m_fifo) av_audio_fifo_free(m_fifo);
    av_frame_free(&m_frame);
    av_packet_free(&m_pkt);
    avcodec_free_context(&m_enc);
    if (m_oc) {
        if (m_fileOpened) avio_closep(&m_oc->pb);
        avformat_free_context(m_oc);
    }
}

foundation::Status FFmpegExportOutput::open(const ExportFormat& format, const std::string& path,
                                      const std::vector<MetadataItem>& metadata) {
    m_format = &format;
    m_path = path;
    int rc = avformat_alloc_output_context2(&m_oc, nullptr, format.muxer, nullptr);
    if (rc < 0 || !m_oc) return failure(std::string("cannot make the ") + format.muxer + " muxer", rc);
    // Only the tags asked for: no writing-library name and version.
    m_oc->flags |= AVFMT_FLAG_BITEXACT;
    const AVCodec* codec = avcodec_find_encoder_by_name(format.encoder);
    if (!codec) return foundation::Status::failure(std::string("no ") + format.encoder + " encoder in this FFmpeg");
    m_enc = avcodec_alloc_context3(codec);
    m_pkt = av_packet_alloc();
    m_frame = av_frame_alloc();
    if (!m_enc || !m_pkt || !m_frame) return foundation::Status::failure("out of memory");
    m_enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m_enc->sample_rate = kRate;
    av_channel_layout_default(&m_enc->ch_layout, Decoder::kChannels);
    m_enc->time_base = AVRational{1, kRate};
    if (format.bitRate > 0) {
        m_enc->bit_rate = format.bitRate;
    } else {
        // Variable bit rate at the format's quality.
        m_enc->flags |= AV_CODEC_FLAG_QSCALE;
        m_enc->global_quality = format.quality * FF_QP2LAMBDA;
    }
    if (isMPEG4(format)) m_enc->profile = FF_PROFILE_AAC_LOW;
    if (m_oc->oformat->flags & AVFMT_GLOBALHEADER) m_enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* encOptions = nullptr;
    if (isMPEG4(format)) {
        av_dict_set(&encOptions, "aac_pns", "0", 0);
        // The default two-loop coder can double a loud tone's first frames (a sound that starts at
        // full level comes out at twice it), which would undo the limiter; the fast coder does not.
        av_dict_set(&encOptions, "aac_coder", "fast", 0);
    }
    rc = avcodec_open2(m_enc, codec, &encOptions);
    av_dict_free(&encOptions);
    if (rc < 0) return failure(std::string("cannot open the ") + format.encoder + " encoder", rc);
    if (m_listener)
        if (auto st = openListener(); !st) return st;
    m_fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, Decoder::kChannels, frameSize());
    m_frame->format = AV_SAMPLE_FMT_FLTP;
    m_frame->sample_rate = kRate;
    m_frame->nb_samples = frameSize();
    av_channel_layout_default(&m_frame->ch_layout, Decoder::kChannels);
    if (!m_fifo || av_frame_get_buffer(m_frame, 0) < 0) return foundation::Status::failure("out of memory");

    m_st = avformat_new_stream(m_oc, nullptr);
    if (!m_st) return foundation::Status::failure("out of memory");
    m_st->time_base = AVRational{1, kRate};
    rc = avcodec_parameters_from_context(m_st->codecpar, m_enc);
    if (rc < 0) return failure("cannot set up the audio track", rc);

    AVDictionary* muxOptions = nullptr;
    if (isOgg(format)) {
        // Vorbis comments live in the stream's header packet.
        addTags(&m_st->metadata, metadata, false);
    } else {
        addTags(&m_oc->metadata, metadata, isMPEG4(format));
    }
    if (isMPEG4(format)) {
        // Edit lists in the sample rate: in milliseconds the tone's length would be rounded.
        av_dict_set_int(&muxOptions, "movie_timescale", kRate, 0);
    }
    if (const foundation::Data* picture = pictureIn(metadata))
        if (auto st = addPicture(*picture); !st) return st;
    if (isMP3(format)) {
        // ID3v2.4 with UTF-8 text: every current reader shows any character right, where v2.3
        // allows only UCS-2 and an emoji comes out as "??".
        av_dict_set_int(&muxOptions, "id3v2_version", 4, 0);
        av_dict_set(&m_st->metadata, "encoder", lameVersionTag().c_str(), 0);
    }

    AVDictionary* ioOptions = nullptr;
    av_dict_set(&ioOptions, "protocol_whitelist", "file", 0);
    rc = avio_open2(&m_oc->pb, ff::fileProtocolPath(path).c_str(), AVIO_FLAG_WRITE, nullptr, &ioOptions);
    av_dict_free(&ioOptions);
    if (rc < 0) {
        av_dict_free(&muxOptions);
        return failure("cannot write " + path, rc);
    }
    m_fileOpened = true;
    rc = avformat_write_header(m_oc, &muxOptions);
    av_dict_free(&muxOptions);
    if (rc < 0) return failure("cannot write the file header", rc);
    if (m_pictureStream) {
        // An attached picture is one packet, written before any sound.
        AVPacket* pic = av_packet_alloc();
        if (!pic || av_new_packet(pic, int(m_pictureBytes.size())) < 0) {
            av_packet_free(&pic);
            return foundation::Status::failure("out of memory");
        }
        std::memcpy(pic->data, m_pictureBytes.data(), m_pictureBytes.size());
        pic->stream_index = m_pictureStream->index;
        pic->flags |= AV_PKT_FLAG_KEY;
        pic->pts = pic->dts = 0;
        rc = av_write_frame(m_oc, pic);
        av_packet_free(&pic);
        if (rc < 0) return failure("cannot write the picture", rc);
    }
    return {};
}

foundation::Status FFmpegExportOutput::addPicture(const foundation::Data& encoded) {
    auto picture = ff::prepareTonePicture(encoded);
    if (!picture) {
        m_notes.push_back("the song's picture is left out: " + picture.message());
        return {};
    }
    if (isOgg(*m_format)) {
        // Vorbis comments carry a picture as a base64-coded FLAC picture block.
        const auto block = ff::flacPictureBlock(*picture);
        std::string text(AV_BASE64_SIZE(block.size()), '\0');
        if (!av_base64_encode(text.data(), int(text.size()), block.data(), int(block.size())))
            return foundation::Status::failure("out of memory");
        text.resize(std::strlen(text.c_str()));
        av_dict_set(&m_st->metadata, "METADATA_BLOCK_PICTURE", text.c_str(), 0);
        return {};
    }
    m_pictureStream = avformat_new_stream(m_oc, nullptr);
    if (!m_pictureStream) return foundation::Status::failure("out of memory");
    m_pictureStream->disposition = AV_DISPOSITION_ATTACHED_PIC;
    m_pictureStream->time_base = AVRational{1, kRate};
    AVCodecParameters* par = m_pictureStream->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = picture->codec;
    par->width = picture->width;
    par->height = picture->height;
    // The ID3 picture type.
    av_dict_set(&m_pictureStream->metadata, "comment", "Cover (front)", 0);
    m_pictureBytes = std::move(picture->bytes);
    return {};
}

bool FFmpegExportOutput::listen(std::function<foundation::Status(const float*, std::size_t)> take) {
    if (m_enc) return false;  // too late: the encoder is open
    m_listener = std::move(take);
    return true;
}

foundation::Status FFmpegExportOutput::openListener() {
    const AVCodec* codec = avcodec_find_decoder(m_enc->codec_id);
    if (!codec) return foundation::Status::failure("no decoder for the encoder's output in this FFmpeg");
    m_dec = avcodec_alloc_context3(codec);
    m_decoded = av_frame_alloc();
    if (!m_dec || !m_decoded) return foundation::Status::failure("out of memory");
    AVCodecParameters* params = avcodec_parameters_alloc();
    if (!params) return foundation::Status::failure("out of memory");
    int rc = avcodec_parameters_from_context(params, m_enc);
    if (rc >= 0) rc = avcodec_parameters_to_context(m_dec, params);
    avcodec_parameters_free(&params);
    if (rc < 0) return failure("cannot set up the decoder of the encoder's output", rc);
    m_dec->pkt_timebase = m_enc->time_base;
    rc = avcodec_open2(m_dec, codec, nullptr);
    if (rc < 0) return failure("cannot open the decoder of the encoder's output", rc);
    return {};
}

foundation::Status FFmpegExportOutput::hear(const AVPacket* packet) {
    int rc = avcodec_send_packet(m_dec, packet);
    if (rc < 0 && rc != AVERROR_EOF) return failure("cannot decode the encoder's output", rc);
    while (true) {
        rc = avcodec_receive_frame(m_dec, m_decoded);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
        if (rc < 0) return failure("cannot decode the encoder's output", rc);
        const int n = m_decoded->nb_samples;
        const int channels = m_decoded->ch_layout.nb_channels;
        const auto format = AVSampleFormat(m_decoded->format);
        if (channels != Decoder::kChannels || (format != AV_SAMPLE_FMT_FLTP && format != AV_SAMPLE_FMT_FLT)) {
            av_frame_unref(m_decoded);
            return foundation::Status::failure("the encoder's output decodes to an unexpected sample layout");
        }
        // The frames of this piece that lie within the tone. The encoder stamps its packets on the
        // tone's own clock, its delay before zero (as the file's reader trims it), and a decoder
        // that skips that delay itself moves the stamp on.
        const std::int64_t at = m_decoded->pts != AV_NOPTS_VALUE ? m_decoded->pts : m_heard;
        const std::int64_t from = std::clamp<std::int64_t>(-at, 0, n);
        const std::int64_t to = std::clamp<std::int64_t>(m_pts - at, 0, n);
        m_heard = at + n;
        if (to > from) {
            m_heardInterleaved.resize(std::size_t(to - from) * 2);
            for (std::int64_t i = from; i < to; ++i)
                for (int c = 0; c < 2; ++c)
                    m_heardInterleaved[std::size_t(i - from) * 2 + std::size_t(c)] =
                        format == AV_SAMPLE_FMT_FLTP ? reinterpret_cast<const float*>(m_decoded->extended_data[c])[i]
                                                     : reinterpret_cast<const float*>(m_decoded->extended_data[0])[2 * i + c];
            av_frame_unref(m_decoded);
            if (auto st = m_listener(m_heardInterleaved.data(), std::size_t(to - from)); !st) return st;
        } else {
            av_frame_unref(m_decoded);
        }
    }
}

int FFmpegExportOutput::frameSize() const { return m_enc && m_enc->frame_size > 0 ? m_enc->frame_size : 1024; }

foundation::Status FFmpegExportOutput::write(const float* interleaved, std::size_t frames) {
    for (auto& plane : m_planar) plane.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        m_planar[0][i] = interleaved[2 * i];
        m_planar[1][i] = interleaved[2 * i + 1];
    }
    void* planes[2] = {m_planar[0].data(), m_planar[1].data()};
    const int rc = av_audio_fifo_write(m_fifo, planes, int(frames));
    if (rc < 0) return failure("out of memory", rc);
    while (av_audio_fifo_size(m_fifo) >= frameSize())
        if (auto st = encodeQueued(frameSize()); !st) return st;
    return {};
}

foundation::Status FFmpegExportOutput::encodeQueued(int count) {
    // The encoder may still hold the last frame's buffer.
    int rc = av_frame_make_writable(m_frame);
    if (rc < 0) return failure("out of memory", rc);
    m_frame->nb_samples = count;
    if (av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(m_frame->data), count) != count)
        return foundation::Status::failure("the sample queue ran dry");
    m_frame->pts = m_pts;
    m_pts += count;
    return encode(m_frame);
}

foundation::Status FFmpegExportOutput::encode(AVFrame* frame) {
    int rc = avcodec_send_frame(m_enc, frame);
    if (rc < 0) return failure("encoding failed", rc);
    while (true) {
        rc = avcodec_receive_packet(m_enc, m_pkt);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
        if (rc < 0) return failure("encoding failed", rc);
        if (m_dec)
            if (auto st = hear(m_pkt); !st) {
                av_packet_unref(m_pkt);
                return st;
            }
        av_packet_rescale_ts(m_pkt, m_enc->time_base, m_st->time_base);
        m_pkt->stream_index = m_st->index;
        ++m_packets;
        rc = av_write_frame(m_oc, m_pkt);
        av_packet_unref(m_pkt);
        if (rc < 0) return failure("cannot write the file", rc);
    }
}

foundation::Status FFmpegExportOutput::finish() {
    // The last frame may be shorter than the others.
    if (const int left = av_audio_fifo_size(m_fifo); left > 0)
        if (auto st = encodeQueued(left); !st) return st;
    if (auto st = encode(nullptr); !st) return st;
    if (m_dec)
        if (auto st = hear(nullptr); !st) return st;
    int rc = av_write_trailer(m_oc);
    if (rc < 0) return failure("cannot finish the file", rc);
    rc = avio_closep(&m_oc->pb);
    m_fileOpened = false;
    if (rc < 0) return failure("cannot close the file", rc);
    return {};
}

GaplessInfo FFmpegExportOutput::gaplessInfo() const {
    GaplessInfo info;
    info.delay = m_enc ? m_enc->initial_padding : 0;
    info.length = m_pts;
    info.padding = std::max<std::int64_t>(0, m_packets * frameSize() - info.delay - info.length);
    return info;
}

void FFmpegExportOutput::removeFile() {
    if (m_fileOpened) {
        avio_closep(&m_oc->pb);
        m_fileOpened = false;
    }
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove(m_path, ec);
}

std::unique_ptr<ExportOutput> makeFFmpegExportOutput() { return std::make_unique<FFmpegExportOutput>(); }

}  // namespace media
