/*
 * Makes a compressed picture fit to be stored inside a sound file, as JPEG or PNG, and can pack
 * the result as a FLAC picture block. prepareTonePicture runs the steps in order: limit the size,
 * recognise the format, decode, then either keep the bytes as they came or scale and encode them
 * again. Even a picture that is kept is decoded first, which catches damage and supplies its
 * width, height and depth. Each step hands back a Result, so the first error ends the work and
 * reaches the caller. No state is kept between calls, and smart pointers free the FFmpeg objects
 * on early returns.
 */
#include "platform/media/ffmpeg/FFmpegPicture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/media/ffmpeg/FFmpegSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace media::ff {

namespace {

// A cover is a few hundred kilobytes; anything far beyond is not worth decoding for a tone.
constexpr std::size_t kMaxPictureBytes = 32u << 20;
// Decoding a picture of more pixels than this would take hundreds of megabytes.
constexpr std::int64_t kMaxPicturePixels = 8192 * 8192;

struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;

// The picture format its first bytes name.
AVCodecID codecFromSignature(const std::vector<std::uint8_t>& b) {
    // The length test comes first, so input shorter than the signature fails to match instead of
    // being read past its end. The length comes from strlen, so a signature holding a zero byte
    // would be cut short there.
    auto starts = [&](const char* magic, std::size_t at = 0) {
        const std::size_t n = std::strlen(magic);
        return b.size() >= at + n && std::memcmp(b.data() + at, magic, n) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n")) return AV_CODEC_ID_PNG;
    if (starts("\xFF\xD8\xFF")) return AV_CODEC_ID_MJPEG;
    if (starts("GIF87a") || starts("GIF89a")) return AV_CODEC_ID_GIF;
    if (starts("BM")) return AV_CODEC_ID_BMP;
    // RIFF is a container shared with other kinds of file, so its name alone proves nothing. The
    // four bytes after it hold a size, which is why the second name is looked for at offset 8.
    if (starts("RIFF") && starts("WEBP", 8)) return AV_CODEC_ID_WEBP;
    return AV_CODEC_ID_NONE;
}

// Sends the whole file as one packet and takes one frame back, so an animation yields a single
// still. The caller must have limited the size already, because it is narrowed to int here.
foundation::Result<Frame> decodePicture(AVCodecID id, const std::vector<std::uint8_t>& bytes) {
    const AVCodec* codec = avcodec_find_decoder(id);
    if (!codec) return foundation::Error{std::string("no decoder for ") + avcodec_get_name(id) + " pictures"};
    CodecContext ctx(avcodec_alloc_context3(codec));
    Packet pkt(av_packet_alloc());
    Frame frame(av_frame_alloc());
    if (!ctx || !pkt || !frame) return foundation::Error{"out of memory"};
    ctx->max_pixels = kMaxPicturePixels;
    // A damaged picture is refused, not shown with grey blocks.
    ctx->err_recognition = AV_EF_EXPLODE | AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER;
    int rc = avcodec_open2(ctx.get(), codec, nullptr);
    if (rc < 0) return foundation::Error{"cannot open the picture decoder: " + errorString(rc), rc};
    // The decoders read a little past the end of their input.
    if ((rc = av_new_packet(pkt.get(), int(bytes.size()))) < 0) return foundation::Error{"out of memory", rc};
    std::memcpy(pkt->data, bytes.data(), bytes.size());
    rc = avcodec_send_packet(ctx.get(), pkt.get());
    // The null packet says no more input follows. Without it, a decoder that holds frames back
    // could ask for more data instead of giving up its only picture.
    if (rc >= 0) avcodec_send_packet(ctx.get(), nullptr);
    if (rc >= 0) rc = avcodec_receive_frame(ctx.get(), frame.get());
    if (rc < 0) return foundation::Error{"the picture is damaged: " + errorString(rc), rc};
    // A decoder can report success and still flag errors in the frame, so the return code alone is
    // not enough.
    if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT) || frame->width <= 0 || frame->height <= 0)
        return foundation::Error{"the picture is damaged"};
    return frame;
}

foundation::Result<Frame> scalePicture(const AVFrame& in, int width, int height, AVPixelFormat format) {
    Frame out(av_frame_alloc());
    if (!out) return foundation::Error{"out of memory"};
    // av_frame_get_buffer works out the planes from the format, width and height, so these must be
    // set before it.
    out->format = format;
    out->width = width;
    out->height = height;
    out->color_range = AVCOL_RANGE_JPEG;
    if (av_frame_get_buffer(out.get(), 0) < 0) return foundation::Error{"out of memory"};
    // Area averaging: the cleanest way down for large reductions.
    SwsContext* sws = sws_getContext(in.width, in.height, AVPixelFormat(in.format), width, height, format,
                                     SWS_AREA | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!sws) return foundation::Error{std::string("cannot scale a ") + av_get_pix_fmt_name(AVPixelFormat(in.format)) + " picture"};
    const int rc = sws_scale(sws, in.data, in.linesize, 0, in.height, out->data, out->linesize);
    sws_freeContext(sws);
    // The picture goes in as one slice, so a full conversion reports exactly the output height.
    if (rc != height) return foundation::Error{"cannot scale the picture"};
    return out;
}

foundation::Result<std::vector<std::uint8_t>> encodePicture(AVCodecID id, const AVFrame& frame) {
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) return foundation::Error{std::string("no encoder for ") + avcodec_get_name(id) + " pictures"};
    CodecContext ctx(avcodec_alloc_context3(codec));
    Packet pkt(av_packet_alloc());
    if (!ctx || !pkt) return foundation::Error{"out of memory"};
    ctx->width = frame.width;
    ctx->height = frame.height;
    ctx->pix_fmt = AVPixelFormat(frame.format);
    ctx->color_range = AVCOL_RANGE_JPEG;
    ctx->time_base = AVRational{1, 1};
    // Keeps libavcodec's version string out of a JPEG's comment.
    ctx->flags |= AV_CODEC_FLAG_BITEXACT;
    if (id == AV_CODEC_ID_MJPEG) {
        // A cover's usual quality (about what a camera or a shop writes).
        ctx->flags |= AV_CODEC_FLAG_QSCALE;
        // Quantizer 3 in FFmpeg's lambda units, 3 * 118 = 354; a lower number means finer quality
        // and more bytes.
        ctx->global_quality = 3 * FF_QP2LAMBDA;
    }
    int rc = avcodec_open2(ctx.get(), codec, nullptr);
    if (rc < 0) return foundation::Error{"cannot open the picture encoder: " + errorString(rc), rc};
    // The caller's frame is const, so the timestamp and quality go on a clone, which shares the
    // pixel buffers rather than copying them.
    Frame copy(av_frame_clone(&frame));
    if (!copy) return foundation::Error{"out of memory"};
    copy->pts = 0;
    copy->quality = ctx->global_quality;
    rc = avcodec_send_frame(ctx.get(), copy.get());
    if (rc >= 0) avcodec_send_frame(ctx.get(), nullptr);
    if (rc >= 0) rc = avcodec_receive_packet(ctx.get(), pkt.get());
    if (rc < 0) return foundation::Error{"cannot encode the picture: " + errorString(rc), rc};
    return std::vector<std::uint8_t>(pkt->data, pkt->data + pkt->size);
}

// Appends the highest byte first, whatever the machine's own order: 500 becomes 00 00 01 F4.
void putBE32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

}  // namespace

foundation::Result<TonePicture> prepareTonePicture(const std::vector<std::uint8_t>& encoded) {
    if (encoded.empty()) return foundation::Error{"the picture is empty"};
    if (encoded.size() > kMaxPictureBytes) return foundation::Error{"the picture is too large"};
    const AVCodecID source = codecFromSignature(encoded);
    if (source == AV_CODEC_ID_NONE) return foundation::Error{"the picture is in no format known here"};
    auto decoded = decodePicture(source, encoded);
    if (!decoded) return decoded.error();
    const AVFrame& frame = **decoded;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    if (!desc) return foundation::Error{"the picture is damaged"};
    const bool alpha = desc->flags & AV_PIX_FMT_FLAG_ALPHA;

    TonePicture picture;
    // JPEG stays JPEG; every other recognised format becomes PNG, which loses nothing and can hold
    // transparency.
    picture.codec = source == AV_CODEC_ID_MJPEG ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_PNG;
    const int longer = std::max(frame.width, frame.height);
    // The second test holds only for JPEG and PNG input. A small GIF, BMP or WebP goes on below
    // and is converted at its own size.
    if (longer <= kTonePictureSide && source == picture.codec) {
        // Small enough and in a format every reader takes: the bytes as they came.
        picture.bytes = encoded;
        picture.width = frame.width;
        picture.height = frame.height;
        const bool palette = desc->flags & AV_PIX_FMT_FLAG_PAL;
        // Bits per pixel, ignoring chroma subsampling: 8-bit RGB and 8-bit YUV 4:2:0 both give 3 *
        // 8 = 24. A palette picture counts the bits of its index instead.
        picture.depth = palette ? 8 : desc->nb_components * desc->comp[0].depth;
        return picture;
    }
    // Capped at 1, so nothing is enlarged. If the longer side is twice the limit, 3000x2000
    // becomes 1500x1000. The floor of 1 below keeps a very thin picture from rounding to zero.
    const double factor = std::min(1.0, double(kTonePictureSide) / longer);
    const int width = std::max(1, int(std::lround(frame.width * factor)));
    const int height = std::max(1, int(std::lround(frame.height * factor)));
    const AVPixelFormat target = picture.codec == AV_CODEC_ID_MJPEG ? AV_PIX_FMT_YUVJ420P
                                 : alpha                           ? AV_PIX_FMT_RGBA
                                                                   : AV_PIX_FMT_RGB24;
    auto scaled = scalePicture(frame, width, height, target);
    if (!scaled) return scaled.error();
    auto bytes = encodePicture(picture.codec, **scaled);
    if (!bytes) return bytes.error();
    picture.bytes = std::move(*bytes);
    picture.width = width;
    picture.height = height;
    picture.depth = target == AV_PIX_FMT_RGBA ? 32 : 24;
    return picture;
}

// Fields follow in the order FLAC fixes, each text or data run preceded by its length. Eight
// 32-bit numbers make 32 bytes, so a 9-character type and 1000 picture bytes give 1041.
std::vector<std::uint8_t> flacPictureBlock(const TonePicture& picture) {
    std::vector<std::uint8_t> block;
    const std::string mime = picture.mimeType();
    putBE32(block, 3);  // front cover
    putBE32(block, std::uint32_t(mime.size()));
    block.insert(block.end(), mime.begin(), mime.end());
    putBE32(block, 0);  // no description
    putBE32(block, std::uint32_t(picture.width));
    putBE32(block, std::uint32_t(picture.height));
    putBE32(block, std::uint32_t(picture.depth));
    putBE32(block, 0);  // not an indexed-colour picture
    putBE32(block, std::uint32_t(picture.bytes.size()));
    block.insert(block.end(), picture.bytes.begin(), picture.bytes.end());
    return block;
}

}  // namespace media::ff
