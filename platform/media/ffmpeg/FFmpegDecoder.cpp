// The media module's decoder: FFmpeg demuxing and decoding, resampled to float stereo.
#include "platform/media/Decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/media/Asset.h"
#include "platform/media/MediaEngine.h"
#include "platform/media/ffmpeg/FFmpegSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/vorbis_parser.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace media {

namespace {
constexpr int kSampleRate = Decoder::kSampleRate;
constexpr int kChannels = Decoder::kChannels;
// Decoders such as AAC and Opus need some audio before a point to reproduce it exactly; seek this
// much earlier and discard.
constexpr std::int64_t kPreroll = Decoder::kSampleRate / 2;
// Packets in a row that fail to decode before the stream is declared undecodable.
constexpr int kMaxConsecutiveErrors = 64;
// Output frames converted at a time: a decoded frame is resampled in slices, so a packet holding
// minutes of audio at a low rate never needs more than this much memory at once.
constexpr int kMaxConvertFrames = 1 << 15;
// Beyond this nothing is music: only damage (a bit flip in a float, a broken decoder state) makes
// such samples, and they would stop an encoder or blast the listener. Legitimate overs of a few
// dB stay as they are.
constexpr float kMaxSampleMagnitude = 4.0f;

bool isFloatFormat(int format) {
    switch (format) {
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP:
        case AV_SAMPLE_FMT_DBL:
        case AV_SAMPLE_FMT_DBLP:
            return true;
        default:
            return false;
    }
}

// Replaces what no real audio holds with silence (not a number) or the bound (far beyond full
// scale); returns how many samples were replaced.
template <class T>
std::int64_t sanitize(T* p, std::size_t count) {
    std::int64_t damaged = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const T v = p[i];
        if (!std::isfinite(v)) {
            p[i] = 0;
            ++damaged;
        } else if (v > T(kMaxSampleMagnitude) || v < -T(kMaxSampleMagnitude)) {
            p[i] = v > 0 ? T(kMaxSampleMagnitude) : -T(kMaxSampleMagnitude);
            ++damaged;
        }
    }
    return damaged;
}

// Samples an Opus packet holds, from its table-of-contents byte; 0 when it is not a valid packet.
std::int64_t opusPacketSamples(const std::uint8_t* data, int size) {
    if (size < 1) return 0;
    const int config = data[0] >> 3;
    static constexpr int kSilk[4] = {480, 960, 1920, 2880}, kHybrid[2] = {480, 960}, kCelt[4] = {120, 240, 480, 960};
    const int perFrame = config < 12 ? kSilk[config % 4] : config < 16 ? kHybrid[config % 2] : kCelt[config % 4];
    int frames = 1;
    switch (data[0] & 3) {
        case 0: frames = 1; break;
        case 1:
        case 2: frames = 2; break;
        default:
            if (size < 2) return 0;
            frames = data[1] & 0x3f;
    }
    return std::int64_t(frames) * perFrame;
}

// Codecs whose every packet holds the same number of samples, the one the stream states.
bool fixedFrameCodec(AVCodecID codec) {
    switch (codec) {
        case AV_CODEC_ID_AC3:
        case AV_CODEC_ID_EAC3:
        case AV_CODEC_ID_DTS:
        case AV_CODEC_ID_AAC:
        case AV_CODEC_ID_MP2:
        case AV_CODEC_ID_MP3: return true;
        default: return false;
    }
}

// Samples that a codec puts before the song and no container of these files signals: the encoder's
// priming and the decoder's delay, at the codec's rate. Containers that know them (an MP4 edit list,
// a LAME header, Ogg Opus's pre-skip) mark the first packet instead, and then this is not used.
std::int64_t unsignalledDelay(AVCodecID codec) {
    switch (codec) {
        case AV_CODEC_ID_MP3: return 576 + 529;  // LAME's priming and the decoder's delay
        case AV_CODEC_ID_MP2: return 481;        // the synthesis filter's delay
        case AV_CODEC_ID_AAC: return 1024;       // the one frame of priming every encoder writes
        case AV_CODEC_ID_AC3:
        case AV_CODEC_ID_EAC3: return 256;       // one block of overlap
        case AV_CODEC_ID_DTS: return 512;
        default: return 0;
    }
}

// Where the song starts in what the decoder gives from the stream's first packet, at the codec's
// rate, when the first packet carries no skip: the codec's delay above, or what the codec's own
// header says (Opus's pre-skip); negative where the decoder cannot give the song's first samples
// (a WMA decoder drops the first frame, which needs one before it).
std::int64_t songStart(const AVCodecParameters& par) {
    switch (par.codec_id) {
        case AV_CODEC_ID_OPUS:
            return par.extradata_size >= 12 && std::memcmp(par.extradata, "OpusHead", 8) == 0 ? AV_RL16(par.extradata + 10)
                                                                                               : 0;
        case AV_CODEC_ID_WMAV1:
        case AV_CODEC_ID_WMAV2: {
            const int rate = par.sample_rate;
            const bool v1 = par.codec_id == AV_CODEC_ID_WMAV1;
            return -(rate <= 16000 ? 512 : rate <= 22050 || (v1 && rate <= 32000) ? 1024 : rate <= 48000 ? 2048 : 4096);
        }
        default: return unsignalledDelay(par.codec_id);
    }
}
}  // namespace

struct DecoderState {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* dec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* pkt = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    AVRational tb{1, 1};
    std::int64_t startPts = 0;  // the stream's first timestamp (position 0)
    std::int64_t firstPts = 0;  // where the stream's first packet lies, for going back to it
    std::int64_t durationFrames = 0;

    std::vector<float> buf;  // converted frames not yet returned
    std::size_t bufPos = 0;  // in frames
    // The decoded frame being converted, slice by slice, and how many of its samples are done.
    AVFrame* pending = nullptr;
    int pendingDone = 0;
    std::vector<const std::uint8_t*> slicePlanes;
    // Samples that were not numbers or far beyond full scale, replaced as they were decoded.
    std::int64_t damagedSamples = 0;
    std::int64_t position = 0;
    // After a seek: the exact sample wanted, until the first decoded frame tells where we are.
    std::int64_t target = -1;
    std::int64_t discard = 0;
    std::int64_t silence = 0;
    bool demuxEnd = false;
    bool decoderDrained = false;
    bool swrDrained = false;
    // What the resampler was built for; a frame that differs (a file whose format changes
    // mid-stream) gets a resampler of its own.
    AVChannelLayout swrLayout{};
    int swrFormat = -1;
    int swrRate = 0;
    // One past the last sample decoded so far, on the output timeline (where the audio really ends
    // once the stream is drained).
    std::int64_t decodedEnd = 0;
    // Streams of fixed-size blocks whose demuxer places a seek only roughly (its timestamps come
    // from a byte rate the header may state wrongly): they seek to a block boundary themselves and
    // count samples from there instead of trusting timestamps.
    bool counted = false;
    std::int64_t dataStart = -1;   // byte offset of the first block
    int blockBytes = 0;
    std::int64_t blockSamples = 0;  // per block, at the stream's rate
    int nativeRate = 0;
    std::int64_t nextNative = 0;    // the next decoded frame's first sample, at the stream's rate
    // Streams whose timestamps after a seek are only approximate (Ogg Vorbis and FLAC, Matroska,
    // raw AC3 and DTS, ASF) are read from the file's start, the one place known exactly, and their
    // samples counted from there: by the packets' own lengths where the codec states them (packets
    // before the stretch wanted are then not even decoded), else by decoding everything.
    enum class FromStart { No, Packets, Output };
    FromStart fromStart = FromStart::No;
    AVVorbisParseContext* vorbisParser = nullptr;
    std::int64_t packetClock = 0;   // the next packet's first sample, at the stream's rate, from the start
    bool firstPacket = true;
    std::int64_t decodeFrom = 0;    // packets ending before this (at the stream's rate) are not decoded
    // Where the song starts on the counted timeline (at the stream's rate): the first packet's
    // signalled skip or the codec's delay.
    std::int64_t origin = 0;

    ~DecoderState() {
        av_vorbis_parse_free(&vorbisParser);
        av_channel_layout_uninit(&swrLayout);
        av_frame_free(&pending);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        swr_free(&swr);
        avcodec_free_context(&dec);
        avformat_close_input(&fmt);
    }

    foundation::Status setupResampler() {
        return setupResampler(dec->ch_layout, dec->sample_fmt, dec->sample_rate);
    }

    foundation::Status setupResampler(const AVChannelLayout& layout, int format, int rate) {
        swr_free(&swr);
        av_channel_layout_uninit(&swrLayout);
        if (av_channel_layout_copy(&swrLayout, &layout) < 0) av_channel_layout_default(&swrLayout, 2);
        swrFormat = format;
        swrRate = rate;
        if (rate <= 0 || format < 0) return foundation::Status::failure("the audio has no sample rate or format");
        if (auto why = ff::implausibleSampleRate(rate); !why.empty())
            return foundation::Status::failure("the audio is damaged: " + why);
        AVChannelLayout in{};
        if (layout.order == AV_CHANNEL_ORDER_UNSPEC || layout.nb_channels <= 0)
            av_channel_layout_default(&in, std::max(1, layout.nb_channels));
        else
            av_channel_layout_copy(&in, &layout);
        const int channels = in.nb_channels;
        // The resampler's own downmix (the standard coefficients: centre and surrounds at -3 dB,
        // not scaled down as a whole; the level stage limits what passes full scale) needs named
        // channel positions. Files without them get a matrix of ours.
        if (channels > 2 && in.order == AV_CHANNEL_ORDER_NATIVE) {
            auto st = makeResampler(in, format, rate, false);
            if (st) {
                av_channel_layout_uninit(&in);
                return st;
            }
        }
        auto st = makeResampler(in, format, rate, channels > 2);
        av_channel_layout_uninit(&in);
        return st;
    }

    foundation::Status makeResampler(const AVChannelLayout& in, int format, int rate, bool ownDownmix) {
        swr_free(&swr);
        const int channels = in.nb_channels;
        AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
        AVChannelLayout source{};
        if (ownDownmix) {
            source.order = AV_CHANNEL_ORDER_UNSPEC;
            source.nb_channels = channels;
        } else if (av_channel_layout_copy(&source, &in) < 0) {
            return foundation::Status::failure("out of memory");
        }
        int rc = swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_FLT, kSampleRate, &source, AVSampleFormat(format), rate, 0,
                                     nullptr);
        av_channel_layout_uninit(&source);
        if (rc < 0) return foundation::Status::failure("resampler: " + ff::errorString(rc), rc);
        if (channels == 1) {
            // A mono song plays at full level on both sides, not 3 dB down.
            const double matrix[2] = {1.0, 1.0};
            swr_set_matrix(swr, matrix, 1);
        } else if (ownDownmix) {
            // Channels without positions alternate between the sides (multitrack files pair them
            // that way), each side keeping the power of what it sums; an odd last one feeds both.
            std::vector<double> matrix(std::size_t(2 * channels), 0.0);
            const int pairs = channels / 2;
            const bool odd = channels % 2 != 0;
            const double perSide = double(pairs) + (odd ? 0.5 : 0.0);
            const double g = 1.0 / std::sqrt(perSide);
            for (int c = 0; c < 2 * pairs; ++c) matrix[std::size_t((c % 2) * channels + c)] = g;
            if (odd) {
                matrix[std::size_t(channels - 1)] = g * M_SQRT1_2;
                matrix[std::size_t(channels + channels - 1)] = g * M_SQRT1_2;
            }
            rc = swr_set_matrix(swr, matrix.data(), channels);
            if (rc < 0) return foundation::Status::failure("resampler: " + ff::errorString(rc), rc);
        }
        rc = swr_init(swr);
        if (rc < 0) {
            swr_free(&swr);
            return foundation::Status::failure("resampler: " + ff::errorString(rc), rc);
        }
        return {};
    }

    bool resamplerMatches(const AVFrame* f) const {
        if (f->format != swrFormat || f->sample_rate != swrRate) return false;
        if (f->ch_layout.nb_channels <= 0) return true;  // no layout of its own: the stream's
        return av_channel_layout_compare(&f->ch_layout, &swrLayout) == 0;
    }

    // The format changed: drain what the old resampler holds, then build one for the new format.
    foundation::Status rebuildResampler(const AVFrame* f) {
        if (auto st = flushResampler(); !st) return st;
        return setupResampler(f->ch_layout, f->format, f->sample_rate);
    }

    // Where a decoded frame's first sample lies on the output timeline (negative before the song's
    // start); nothing when the frame carries no timestamp.
    std::optional<std::int64_t> framePosition(const AVFrame* f) const {
        if (counted) return av_rescale(nextNative, kSampleRate, nativeRate);
        if (fromStart == FromStart::Output) return av_rescale(nextNative - origin, kSampleRate, nativeRate);
        std::int64_t pts = f->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) pts = f->pts;
        if (pts == AV_NOPTS_VALUE) return std::nullopt;
        if (fromStart == FromStart::Packets) return av_rescale(pts - origin, kSampleRate, nativeRate);
        return av_rescale_q(pts - startPts, tb, AVRational{1, kSampleRate});
    }

    // The samples a packet holds, at the stream's rate, where the codec tells without decoding; 0
    // when it does not.
    std::int64_t packetSamples(AVPacket* p) {
        const AVCodecParameters* par = fmt->streams[stream]->codecpar;
        switch (par->codec_id) {
            case AV_CODEC_ID_VORBIS: {
                const int n = vorbisParser ? av_vorbis_parse_frame(vorbisParser, p->data, p->size) : 0;
                return std::max(0, n);
            }
            case AV_CODEC_ID_OPUS: return opusPacketSamples(p->data, p->size);
            default:
                if (fixedFrameCodec(par->codec_id)) return std::max(0, par->frame_size);
        }
        // Timestamps in samples (Ogg's granule positions) are exact.
        if (tb.num == 1 && tb.den == nativeRate && p->duration > 0) return p->duration;
        return 0;
    }

    // Counts a packet read from the start; false when it lies wholly before the stretch wanted and
    // need not be decoded. Its timestamp becomes its place on the count.
    bool countPacket(AVPacket* p) {
        std::int64_t samples = packetSamples(p);
        // A Vorbis stream's first packet only primes the decoder's overlap: it gives no samples.
        if (firstPacket && fmt->streams[stream]->codecpar->codec_id == AV_CODEC_ID_VORBIS) samples = 0;
        firstPacket = false;
        const std::int64_t at = packetClock;
        packetClock += samples;
        if (at + samples < decodeFrom) return false;
        p->pts = p->dts = at;
        p->duration = samples;
        return true;
    }

    // Converts `count` samples of `planes` (or flushes the resampler when null) and appends them
    // to buf. Callers keep `count` small enough that the output stays within kMaxConvertFrames.
    foundation::Status convert(const std::uint8_t* const* planes, int count) {
        if (!swr) return foundation::Status::failure("the audio cannot be converted");
        const int outMax = std::min(swr_get_out_samples(swr, planes ? count : 0), kMaxConvertFrames);
        if (outMax <= 0) return {};
        std::size_t pendingFrames = buf.size() / kChannels - bufPos;
        // Keep the buffer small: drop what has been returned before appending.
        if (bufPos > 0) {
            std::memmove(buf.data(), buf.data() + bufPos * kChannels, pendingFrames * kChannels * sizeof(float));
            buf.resize(pendingFrames * kChannels);
            bufPos = 0;
        }
        buf.resize((pendingFrames + std::size_t(outMax)) * kChannels);
        std::uint8_t* outPtr = reinterpret_cast<std::uint8_t*>(buf.data() + pendingFrames * kChannels);
        int got = swr_convert(swr, &outPtr, outMax, planes ? const_cast<const std::uint8_t**>(planes) : nullptr,
                              planes ? count : 0);
        if (got < 0) {
            buf.resize(pendingFrames * kChannels);
            return foundation::Status::failure("resampling failed: " + ff::errorString(got), got);
        }
        buf.resize((pendingFrames + std::size_t(got)) * kChannels);
        // The input was cleaned already; the resampler's ringing next to a sample at the bound
        // may still overshoot it a little.
        for (std::size_t i = pendingFrames * kChannels; i < buf.size(); ++i) {
            if (!std::isfinite(buf[i])) buf[i] = 0.0f;
            buf[i] = std::clamp(buf[i], -kMaxSampleMagnitude, kMaxSampleMagnitude);
        }
        return {};
    }

    foundation::Status flushResampler() { return convert(nullptr, 0); }

    // Takes a decoded frame for conversion. Float samples that are not numbers or far beyond full
    // scale (damaged files hold them) are replaced first, so that the resampler never spreads them.
    foundation::Status takeFrame(AVFrame* f) {
        av_frame_unref(pending);
        av_frame_move_ref(pending, f);
        pendingDone = 0;
        if (!isFloatFormat(pending->format)) return {};
        if (av_frame_make_writable(pending) < 0) return foundation::Status::failure("out of memory");
        const int channels = std::max(1, pending->ch_layout.nb_channels > 0 ? pending->ch_layout.nb_channels
                                                                            : swrLayout.nb_channels);
        const bool planar = av_sample_fmt_is_planar(AVSampleFormat(pending->format));
        const int planes = planar ? channels : 1;
        const std::size_t perPlane = std::size_t(pending->nb_samples) * std::size_t(planar ? 1 : channels);
        const bool isDouble = pending->format == AV_SAMPLE_FMT_DBL || pending->format == AV_SAMPLE_FMT_DBLP;
        for (int c = 0; c < planes; ++c) {
            if (isDouble)
                damagedSamples += sanitize(reinterpret_cast<double*>(pending->extended_data[c]), perPlane);
            else
                damagedSamples += sanitize(reinterpret_cast<float*>(pending->extended_data[c]), perPlane);
        }
        return {};
    }

    bool hasPending() const { return pending && pendingDone < pending->nb_samples; }

    // Converts the next slice of the pending frame: as many input samples as give at most
    // kMaxConvertFrames of output at this rate.
    foundation::Status convertPendingSlice() {
        if (!swr) return foundation::Status::failure("the audio cannot be converted");
        const int left = pending->nb_samples - pendingDone;
        int count = std::max(1, int(std::int64_t(kMaxConvertFrames / 2) * std::max(1, swrRate) / kSampleRate));
        count = std::min(count, left);
        while (count > 1 && swr_get_out_samples(swr, count) > kMaxConvertFrames) count /= 2;
        const int channels = std::max(1, pending->ch_layout.nb_channels > 0 ? pending->ch_layout.nb_channels
                                                                            : swrLayout.nb_channels);
        const AVSampleFormat format = AVSampleFormat(pending->format);
        const bool planar = av_sample_fmt_is_planar(format);
        const int bytes = av_get_bytes_per_sample(format);
        const int planes = planar ? channels : 1;
        const std::size_t offset = std::size_t(pendingDone) * std::size_t(bytes) * std::size_t(planar ? 1 : channels);
        slicePlanes.resize(std::size_t(planes));
        for (int c = 0; c < planes; ++c) slicePlanes[std::size_t(c)] = pending->extended_data[c] + offset;
        pendingDone += count;
        auto st = convert(slicePlanes.data(), count);
        if (!hasPending()) av_frame_unref(pending);
        return st;
    }

    // Places the first decoded frame after a seek: how much to discard or pad to land on target.
    void placeAfterSeek(const AVFrame* f) {
        if (target < 0) return;
        const std::int64_t at = framePosition(f).value_or(target);  // no timestamp: trust the seek
        if (at <= target) {
            discard = target - at;
            silence = 0;
        } else {
            // The stream starts later than asked (a gap at the start): keep the timeline.
            discard = 0;
            silence = at - target;
        }
        position = target;
        target = -1;
    }

    // Decodes more audio into buf. False at the end of the stream.
    foundation::Result<bool> fill() {
        int errors = 0;
        while (true) {
            if (hasPending()) {
                if (auto st = convertPendingSlice(); !st) return st.error();
                if (buf.size() / kChannels > bufPos) return true;
                continue;
            }
            int rc = avcodec_receive_frame(dec, frame);
            if (rc == 0) {
                placeAfterSeek(frame);
                if (auto at = framePosition(frame))
                    decodedEnd = std::max(decodedEnd, *at + av_rescale(frame->nb_samples, kSampleRate,
                                                                       std::max(1, frame->sample_rate)));
                nextNative += frame->nb_samples;
                if (!resamplerMatches(frame)) {
                    if (auto st = rebuildResampler(frame); !st) {
                        av_frame_unref(frame);
                        return st.error();
                    }
                }
                if (auto st = takeFrame(frame); !st) return st.error();
                continue;
            }
            if (rc == AVERROR_EOF) {
                decoderDrained = true;
                if (!swrDrained) {
                    swrDrained = true;
                    if (target >= 0) return false;  // never reached the target
                    auto st = flushResampler();
                    if (!st) return st.error();
                    if (buf.size() / kChannels > bufPos) return true;
                }
                return false;
            }
            if (rc != AVERROR(EAGAIN)) {
                if (++errors > kMaxConsecutiveErrors) return foundation::Error{"cannot decode: " + ff::errorString(rc), rc};
                continue;
            }
            // The decoder wants input.
            if (demuxEnd) {
                avcodec_send_packet(dec, nullptr);
                continue;
            }
            rc = av_read_frame(fmt, pkt);
            if (rc == AVERROR_EOF) {
                demuxEnd = true;
                avcodec_send_packet(dec, nullptr);
                continue;
            }
            if (rc == AVERROR(EAGAIN)) continue;
            if (rc < 0) {
                // A read error (or a file cut short inside a packet) is not the end of the song:
                // what follows would silently be missing.
                return foundation::Error{"cannot read the audio: " + ff::errorString(rc), rc};
            }
            if (pkt->stream_index != stream || (fromStart == FromStart::Packets && !countPacket(pkt))) {
                av_packet_unref(pkt);
                continue;
            }
            // Counting the decoder's output, the song's start is the origin already: a skip the
            // demuxer marks (again, or not, after going back to the start) must not move it.
            if (fromStart == FromStart::Output) av_packet_shrink_side_data(pkt, AV_PKT_DATA_SKIP_SAMPLES, 0);
            rc = avcodec_send_packet(dec, pkt);
            av_packet_unref(pkt);
            if (rc < 0 && rc != AVERROR(EAGAIN)) {
                if (++errors > kMaxConsecutiveErrors) return foundation::Error{"cannot decode: " + ff::errorString(rc), rc};
            } else {
                errors = 0;
            }
        }
    }

    // ADPCM in WAV: blocks of a fixed size and sample count from the first block on, so a
    // block's first sample is known from its offset alone.
    void setUpCounting() {
        const AVCodecParameters* par = fmt->streams[stream]->codecpar;
        const std::string format = fmt->iformat ? fmt->iformat->name : "";
        const bool adpcm = par->codec_id >= AV_CODEC_ID_ADPCM_IMA_QT && par->codec_id < AV_CODEC_ID_AMR_NB;
        if (!adpcm || (format != "wav" && format != "w64") || par->block_align <= 1) return;
        const int perBlock = av_get_audio_frame_duration2(fmt->streams[stream]->codecpar, par->block_align);
        if (perBlock <= 0 || dec->sample_rate <= 0) return;
        // The first block's offset: where the first packet of the stream was read from.
        std::int64_t first = -1;
        while (av_read_frame(fmt, pkt) >= 0) {
            const bool ours = pkt->stream_index == stream;
            if (ours) first = pkt->pos;
            av_packet_unref(pkt);
            if (ours) break;
        }
        if (first < 0 || av_seek_frame(fmt, stream, first, AVSEEK_FLAG_BYTE) < 0) {
            // Back to the start the ordinary way; timestamps it is.
            avformat_seek_file(fmt, stream, INT64_MIN, startPts, startPts, 0);
            return;
        }
        counted = true;
        dataStart = first;
        blockBytes = par->block_align;
        blockSamples = perBlock;
        nativeRate = dec->sample_rate;
        nextNative = 0;
    }

    // Back to the file's start, the stream's first packet next.
    // Back to the stream's first packet. Aimed a second before the first timestamp: an MP4's first
    // packet is the encoder's priming, timed before zero, and the song's first frame cannot be
    // decoded without it.
    foundation::Status seekToFirstPacket() {
        const std::int64_t before = firstPts - av_rescale_q(1, AVRational{1, 1}, tb);
        int rc = avformat_seek_file(fmt, stream, INT64_MIN, before, firstPts, 0);
        if (rc < 0) rc = av_seek_frame(fmt, stream, 0, AVSEEK_FLAG_BYTE);
        if (rc < 0) return foundation::Status::failure("cannot seek: " + ff::errorString(rc), rc);
        return {};
    }

    foundation::Status rewind() {
        if (auto st = seekToFirstPacket(); !st) return st;
        packetClock = 0;
        nextNative = 0;
        firstPacket = true;
        return {};
    }

    // Whether the demuxer's timestamps after a seek can be trusted to the sample.
    bool seekIsExact() const {
        const AVCodecParameters* par = fmt->streams[stream]->codecpar;
        const std::string format = fmt->iformat ? fmt->iformat->name : "";
        if (format == "ogg") return par->codec_id != AV_CODEC_ID_VORBIS && par->codec_id != AV_CODEC_ID_FLAC;
        // Matroska and ASF count time in milliseconds; raw AC3 and DTS guess it from the byte rate.
        return format.rfind("matroska", 0) != 0 && format != "asf" && format != "ac3" && format != "eac3" &&
               format != "dts";
    }

    // Chooses how positions are known (see fromStart) and where the song starts: reads the first
    // packet for the skip its container signals, else takes the codec's own delay.
    foundation::Status setUpPlacement() {
        AVStream* st = fmt->streams[stream];
        const AVCodecParameters* par = st->codecpar;
        const std::int64_t delay = songStart(*par);
        const bool exact = counted || seekIsExact();
        if (exact && delay == 0) return {};
        std::optional<std::int64_t> skip;
        while (av_read_frame(fmt, pkt) >= 0) {
            const bool ours = pkt->stream_index == stream;
            if (ours) {
                std::size_t size = 0;
                const std::uint8_t* data = av_packet_get_side_data(pkt, AV_PKT_DATA_SKIP_SAMPLES, &size);
                skip = data && size >= 4 ? std::int64_t(AV_RL32(data)) : 0;
            }
            av_packet_unref(pkt);
            if (ours) break;
        }
        const std::int64_t start = skip.value_or(0) > 0 ? *skip : delay;
        if (!exact) {
            nativeRate = dec->sample_rate;
            if (par->codec_id == AV_CODEC_ID_VORBIS)
                vorbisParser = av_vorbis_parse_init(par->extradata, par->extradata_size);
            const bool sized = (par->codec_id == AV_CODEC_ID_VORBIS && vorbisParser) || par->codec_id == AV_CODEC_ID_OPUS ||
                               (par->frame_size > 0 && fixedFrameCodec(par->codec_id)) ||
                               (tb.num == 1 && tb.den == nativeRate);
            fromStart = sized ? FromStart::Packets : FromStart::Output;
            origin = start;
            // Counted packets carry timestamps in samples.
            if (fromStart == FromStart::Packets) dec->pkt_timebase = AVRational{1, nativeRate};
        } else if (skip.value_or(0) == 0) {
            startPts += av_rescale_q(delay, AVRational{1, dec->sample_rate}, tb);
        }
        if (skip.value_or(0) == 0)
            durationFrames = std::max<std::int64_t>(0, durationFrames - av_rescale(delay, kSampleRate, dec->sample_rate));
        // A stream that cannot go back to its first packet cannot be read from its start.
        return rewind();
    }

    // Positions a counted stream at the block holding output frame `from`.
    foundation::Status seekCounted(std::int64_t from) {
        const std::int64_t block = av_rescale(from, nativeRate, kSampleRate) / blockSamples;
        int rc = av_seek_frame(fmt, stream, dataStart + block * blockBytes, AVSEEK_FLAG_BYTE);
        if (rc < 0) return foundation::Status::failure("cannot seek: " + ff::errorString(rc), rc);
        nextNative = block * blockSamples;
        return {};
    }

    void resetState() {
        avcodec_flush_buffers(dec);
        av_frame_unref(pending);
        pendingDone = 0;
        buf.clear();
        bufPos = 0;
        discard = 0;
        silence = 0;
        demuxEnd = false;
        decoderDrained = false;
        swrDrained = false;
    }
};

namespace {

// One open decoder: the state above behind the engine's decoder interface.
struct FFmpegDecoder final : Decoder::Impl {
    DecoderState d;

    foundation::Status seekToSample(std::int64_t sampleIndex) override {
        sampleIndex = std::max<std::int64_t>(0, sampleIndex);
        std::int64_t from = std::max<std::int64_t>(0, sampleIndex - kPreroll);
        if (d.fromStart != DecoderState::FromStart::No) {
            // Forward within what has not been read yet needs no rewinding.
            const std::int64_t native = av_rescale(from, d.nativeRate, kSampleRate) + d.origin;
            if (d.fromStart == DecoderState::FromStart::Output || d.packetClock > native || d.demuxEnd)
                if (auto st = d.rewind(); !st) return st;
            d.decodeFrom = native;
            d.resetState();
            if (auto st = d.setupResampler(); !st) return st;
            d.target = sampleIndex;
            d.position = sampleIndex;
            return {};
        }
        if (d.counted) {
            if (auto st = d.seekCounted(from); !st) return st;
            d.resetState();
            if (auto st = d.setupResampler(); !st) return st;
            d.target = sampleIndex;
            d.position = sampleIndex;
            return {};
        }
        std::int64_t ts = d.startPts + av_rescale_q(from, AVRational{1, kSampleRate}, d.tb);
        int rc = from == 0 ? -1 : av_seek_frame(d.fmt, d.stream, ts, AVSEEK_FLAG_BACKWARD);
        if (rc < 0) {
            // Unseekable by timestamp (or the very start): go back to the beginning and decode forward.
            if (auto st = d.seekToFirstPacket(); !st) return st;
        }
        d.resetState();
        if (auto st = d.setupResampler(); !st) return st;
        d.target = sampleIndex;
        d.position = sampleIndex;
        return {};
    }

    foundation::Result<std::size_t> read(float* out, std::size_t maxFrames) override {
        std::size_t written = 0;
        while (written < maxFrames) {
            if (d.silence > 0) {
                std::size_t n = std::min<std::size_t>(maxFrames - written, std::size_t(d.silence));
                std::memset(out + written * kChannels, 0, n * kChannels * sizeof(float));
                written += n;
                d.silence -= std::int64_t(n);
                d.position += std::int64_t(n);
                continue;
            }
            std::size_t available = d.buf.size() / kChannels - d.bufPos;
            if (available > 0 && d.discard > 0) {
                std::size_t n = std::min<std::size_t>(available, std::size_t(d.discard));
                d.bufPos += n;
                d.discard -= std::int64_t(n);
                continue;
            }
            if (available > 0) {
                std::size_t n = std::min(available, maxFrames - written);
                std::memcpy(out + written * kChannels, d.buf.data() + d.bufPos * kChannels, n * kChannels * sizeof(float));
                d.bufPos += n;
                written += n;
                d.position += std::int64_t(n);
                continue;
            }
            auto more = d.fill();
            if (!more) return more.error();
            if (!*more) break;
        }
        return written;
    }

    std::int64_t position() const override { return d.position; }
    std::int64_t durationFrames() const override { return d.durationFrames; }
    std::int64_t decodedEndFrames() const override { return d.decodedEnd; }
    std::int64_t damagedSamples() const override { return d.damagedSamples; }
    bool atEnd() const override {
        return d.decoderDrained && d.swrDrained && !d.hasPending() && d.silence == 0 &&
               d.buf.size() / kChannels == d.bufPos;
    }
};

}  // namespace

foundation::Result<std::unique_ptr<Decoder::Impl>> openFFmpegDecoder(const std::string& path, int trackID) {
    auto decoder = std::make_unique<FFmpegDecoder>();
    DecoderState* impl = &decoder->d;
    int rc = ff::openInput(path, &impl->fmt);
    if (rc < 0) return foundation::Error{"cannot open " + path + ": " + ff::errorString(rc), rc};
    AVFormatContext* fmt = impl->fmt;

    int stream = -1;
    if (trackID > 0) {
        int index = trackID - 1;
        if (index < int(fmt->nb_streams) && fmt->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            stream = index;
    } else {
        for (unsigned i = 0; i < fmt->nb_streams; ++i)
            if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
                stream = int(i);
                break;
            }
    }
    if (stream < 0) return foundation::Error{"no audio track to decode in " + path, 0};
    impl->stream = stream;
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        fmt->streams[i]->discard = int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    AVStream* st = fmt->streams[stream];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) return foundation::Error{"no decoder for the audio in " + path, 0};
    impl->dec = avcodec_alloc_context3(codec);
    if (!impl->dec) return foundation::Error{"out of memory", 0};
    rc = avcodec_parameters_to_context(impl->dec, st->codecpar);
    if (rc >= 0) {
        impl->dec->pkt_timebase = st->time_base;
        impl->dec->thread_count = 1;
        rc = avcodec_open2(impl->dec, codec, nullptr);
    }
    if (rc < 0) return foundation::Error{"cannot open the decoder: " + ff::errorString(rc), rc};
    if (impl->dec->sample_rate <= 0) return foundation::Error{"the audio has no sample rate", 0};
    if (auto why = ff::implausibleAudio(*st->codecpar); !why.empty())
        return foundation::Error{"cannot use " + path + ": the audio is damaged: " + why, 0};
    if (auto why = ff::implausibleSampleRate(impl->dec->sample_rate); !why.empty())
        return foundation::Error{"cannot use " + path + ": the audio is damaged: " + why, 0};

    impl->tb = st->time_base;
    impl->startPts = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    impl->firstPts = impl->startPts;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        impl->durationFrames = av_rescale_q(st->duration, st->time_base, AVRational{1, kSampleRate});
    else if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
        impl->durationFrames = av_rescale_q(fmt->duration, AV_TIME_BASE_Q, AVRational{1, kSampleRate});

    impl->pkt = av_packet_alloc();
    impl->frame = av_frame_alloc();
    impl->pending = av_frame_alloc();
    if (!impl->pkt || !impl->frame || !impl->pending) return foundation::Error{"out of memory", 0};
    impl->setUpCounting();
    if (auto placed = impl->setUpPlacement(); !placed) return placed.error();
    if (auto st2 = impl->setupResampler(); !st2) return st2.error();
    return std::unique_ptr<Decoder::Impl>(std::move(decoder));
}

}  // namespace media
