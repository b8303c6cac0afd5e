// The media module: FFmpeg behind MediaEngine. Built as libtonesmith-media.so and loaded on first
// use, so that only processes that read or write audio map FFmpeg's libraries.
#include "platform/media/MediaEngine.h"

#include <cstring>

#include "platform/media/Asset.h"
#include "platform/media/ffmpeg/FFmpegSupport.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

namespace media {

// The engine below reaches decoding and export through these two functions; the filter chain and
// the CAF writer are classes of this namespace.
foundation::Result<std::unique_ptr<Decoder::Impl>> openFFmpegDecoder(const std::string& path, int trackID);
std::unique_ptr<ExportOutput> makeFFmpegExportOutput();

namespace {

// The chain's input description, the frames it is fed and its closing aformat all use this rate,
// so a pushed frame always matches what the source was told to expect.
constexpr int kRate = Decoder::kSampleRate;
constexpr int kChannels = Decoder::kChannels;

// One chain of FFmpeg's filters between a buffer source fed with interleaved float stereo at the
// tone's rate and a sink that hands back the same format.
class FFmpegFilterChain final : public AudioFilterChain {
public:
    // The graph owns source and sink, which are plain pointers into it and must not be freed on
    // their own. The frame belongs to this object and is reused for each frame drained.
    AVFilterGraph* graph = nullptr;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    AVFrame* frame = nullptr;
    // Timestamp of the next pushed frame, counted in sample frames because the source's time base
    // is 1/kRate. Two pushes of 1024 are stamped 0 and 1024.
    std::int64_t pts = 0;

    // Also runs on a half-built chain when make() returns early; both calls accept a pointer to
    // null.
    ~FFmpegFilterChain() override {
        av_frame_free(&frame);
        avfilter_graph_free(&graph);
    }

    static foundation::Result<std::unique_ptr<AudioFilterChain>> make(const std::string& chain) {
        ff::initialise();
        auto c = std::make_unique<FFmpegFilterChain>();
        auto fail = [](const std::string& what, int rc) {
            return foundation::Error{what + ": " + ff::errorString(rc), rc};
        };
        c->graph = avfilter_graph_alloc();
        c->frame = av_frame_alloc();
        if (!c->graph || !c->frame) return foundation::Error{"out of memory", 0};
        // The filters run on the caller's thread: exports and previews already have their own.
        c->graph->nb_threads = 1;
        // The source has to be told its format up front, since the filters negotiate theirs from
        // it. This must agree with the fields push() sets on each frame.
        const std::string args = "time_base=1/" + std::to_string(kRate) + ":sample_rate=" + std::to_string(kRate) +
                                 ":sample_fmt=flt:channel_layout=stereo";
        int rc = avfilter_graph_create_filter(&c->source, avfilter_get_by_name("abuffer"), "in", args.c_str(), nullptr,
                                              c->graph);
        if (rc < 0) return fail("cannot make the audio filter input", rc);
        rc = avfilter_graph_create_filter(&c->sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                          c->graph);
        if (rc < 0) return fail("cannot make the audio filter output", rc);

        // The names are seen from the chain's side: "outputs" is the source's open output, which
        // feeds the chain's first input, and "inputs" is the sink's open input, which takes the
        // chain's last output. FFmpeg gives unlabelled ends of a description the labels "in" and
        // "out", so a plain chain connects by itself.
        AVFilterInOut* outputs = avfilter_inout_alloc();
        AVFilterInOut* inputs = avfilter_inout_alloc();
        if (!outputs || !inputs) {
            avfilter_inout_free(&outputs);
            avfilter_inout_free(&inputs);
            return foundation::Error{"out of memory", 0};
        }
        outputs->name = av_strdup("in");
        outputs->filter_ctx = c->source;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = c->sink;
        // A filter may change the sample format, rate or layout, so a last aformat converts back
        // to interleaved float stereo. A chain of "volume=0.5" becomes
        // "volume=0.5,aformat=sample_fmts=flt:...", and drain() can then read data[0] as floats.
        const std::string full = chain + ",aformat=sample_fmts=flt:sample_rates=" + std::to_string(kRate) +
                                 ":channel_layouts=stereo";
        // Parsing updates both lists to hold whatever stayed unconnected, so they are freed after
        // it whether it succeeded or not.
        rc = avfilter_graph_parse_ptr(c->graph, full.c_str(), &inputs, &outputs, nullptr);
        avfilter_inout_free(&outputs);
        avfilter_inout_free(&inputs);
        if (rc < 0) return fail("cannot set up the audio filters \"" + chain + "\"", rc);
        // Checks the links and settles the formats between filters; no frame can go through the
        // graph before this succeeds.
        rc = avfilter_graph_config(c->graph, nullptr);
        if (rc < 0) return fail("cannot set up the audio filters \"" + chain + "\"", rc);
        return std::unique_ptr<AudioFilterChain>(std::move(c));
    }

    // Copies the samples in, so the caller's buffer is free again on return. A null pointer marks
    // the end of the input and lets filters release what they hold back; drain() should follow to
    // collect it. An empty block with a non-null pointer does nothing and does not end the stream.
    foundation::Status push(const float* interleaved, std::size_t frames) override {
        if (!interleaved) {
            const int rc = av_buffersrc_add_frame_flags(source, nullptr, 0);
            if (rc < 0) return foundation::Status::failure("audio filters: " + ff::errorString(rc), rc);
            return {};
        }
        if (frames == 0) return {};
        AVFrame* f = av_frame_alloc();
        if (!f) return foundation::Status::failure("out of memory");
        f->format = AV_SAMPLE_FMT_FLT;
        f->sample_rate = kRate;
        av_channel_layout_default(&f->ch_layout, kChannels);
        f->nb_samples = int(frames);
        f->pts = pts;
        // The buffer's size is worked out from the format, layout and sample count, so those are
        // set first. Interleaved samples share one plane: 480 stereo frames copy 480 * 2 * 4 =
        // 3840 bytes into data[0].
        int rc = av_frame_get_buffer(f, 0);
        if (rc >= 0) {
            std::memcpy(f->data[0], interleaved, frames * kChannels * sizeof(float));
            // Without the keep-reference flag the source takes over the frame's buffer on success,
            // leaving an empty shell for av_frame_free; on failure the same call frees the samples
            // too.
            rc = av_buffersrc_add_frame_flags(source, f, 0);
        }
        av_frame_free(&f);
        if (rc < 0) return foundation::Status::failure("audio filters: " + ff::errorString(rc), rc);
        // Advances only after the source accepted the frame, so a failed push leaves no gap in the
        // timestamps.
        pts += std::int64_t(frames);
        return {};
    }

    // Hands every frame the sink has ready to `take`; the frame is released afterwards.
    foundation::Status drain(const Take& take) override {
        while (true) {
            const int rc = av_buffersink_get_frame(sink, frame);
            // EAGAIN means the filters need more input and EOF that the flushed stream is used up.
            // Both are a normal end here, so the status does not tell them apart.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
            if (rc < 0) return foundation::Status::failure("audio filters: " + ff::errorString(rc), rc);
            const AVFrame* f = frame;
            // The sample pointer and the metadata lookup both refer to the reused frame, so `take`
            // must copy what it wants to keep and must not store the lookup. Filters that measure
            // rather than change the sound report through this metadata.
            take(reinterpret_cast<const float*>(f->data[0]), f->nb_samples,
                 [f](const char* key) -> std::optional<std::string> {
                     if (const AVDictionaryEntry* e = av_dict_get(f->metadata, key, nullptr, 0)) return std::string(e->value);
                     return std::nullopt;
                 });
            av_frame_unref(frame);
        }
    }
};

// Writes PCM into a CAF file in the order open, any number of writes, close. The file handle and
// the muxer context last from open to close.
class FFmpegCafWriter final : public CafWriter {
public:
    // Its owner closes it and hears the error; this only closes a writer given up on.
    ~FFmpegCafWriter() override { (void)close(); }

    // A failure returns at once and leaves what was already made in the members, for close() to
    // release.
    foundation::Status open(const std::string& path, const Format& format) {
        m_path = path;
        AVCodecID codec;
        const bool big = format.bigEndian;
        // Float is decided before the width, so it is always 32-bit and bytesPerSample has to be 4
        // with it. Integers of 2 or 3 bytes get their own codec and any other width is taken as
        // 32-bit; big-endian with 3 bytes gives S24BE.
        if (format.isFloat) codec = big ? AV_CODEC_ID_PCM_F32BE : AV_CODEC_ID_PCM_F32LE;
        else if (format.bytesPerSample == 2) codec = big ? AV_CODEC_ID_PCM_S16BE : AV_CODEC_ID_PCM_S16LE;
        else if (format.bytesPerSample == 3) codec = big ? AV_CODEC_ID_PCM_S24BE : AV_CODEC_ID_PCM_S24LE;
        else codec = big ? AV_CODEC_ID_PCM_S32BE : AV_CODEC_ID_PCM_S32LE;
        m_rate = format.rate;
        // Bytes of one sample across all channels: 24-bit stereo is 3 * 2 = 6, which at 44100 Hz
        // makes a bit rate of 44100 * 6 * 8 = 2116800.
        m_frameBytes = format.bytesPerSample * format.channels;

        int rc = avformat_alloc_output_context2(&m_format, nullptr, "caf", path.c_str());
        if (rc < 0 || !m_format) return foundation::Status::failure("Cannot make a CAF writer: " + ff::errorString(rc));
        // As for exported tones: no writing-library name and version in the file.
        m_format->flags |= AVFMT_FLAG_BITEXACT;
        m_stream = avformat_new_stream(m_format, nullptr);
        if (!m_stream) return foundation::Status::failure("Cannot add the audio stream");
        AVCodecParameters* par = m_stream->codecpar;
        par->codec_type = AVMEDIA_TYPE_AUDIO;
        par->codec_id = codec;
        par->sample_rate = format.rate;
        av_channel_layout_default(&par->ch_layout, format.channels);
        par->bits_per_coded_sample = format.bytesPerSample * 8;
        par->block_align = m_frameBytes;
        par->bit_rate = std::int64_t(format.rate) * m_frameBytes * 8;
        m_stream->time_base = AVRational{1, format.rate};
        rc = avio_open(&m_format->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) return foundation::Status::failure("Cannot create " + path + ": " + ff::errorString(rc), rc);
        rc = avformat_write_header(m_format, nullptr);
        if (rc < 0) return foundation::Status::failure("Cannot write the header of " + path + ": " + ff::errorString(rc), rc);
        // Set only once the header is written, because close() may write a trailer only to a file
        // that has one.
        m_headerWritten = true;
        m_packet = av_packet_alloc();
        if (!m_packet) return foundation::Status::failure("out of memory");
        return {};
    }

    // `at` is the block's position in sample frames from the start, and `bytes` must hold `frames`
    // whole frames in the format given to open().
    foundation::Status write(const std::uint8_t* bytes, std::size_t frames, std::int64_t at) override {
        if (!m_format || !m_packet) return foundation::Status::failure("The recording file is closed");
        av_packet_unref(m_packet);
        // The packet only borrows the samples: av_write_frame does not keep them.
        m_packet->data = const_cast<std::uint8_t*>(bytes);
        m_packet->size = int(frames * std::size_t(m_frameBytes));
        // The muxer may replace the time base asked for in open() when it writes the header, so
        // times are converted to the stream's actual one.
        m_packet->pts = m_packet->dts = av_rescale_q(at, AVRational{1, m_rate}, m_stream->time_base);
        m_packet->duration = av_rescale_q(std::int64_t(frames), AVRational{1, m_rate}, m_stream->time_base);
        m_packet->stream_index = m_stream->index;
        int rc = av_write_frame(m_format, m_packet);
        // The packet outlives this call but the caller's samples may not, so the borrowed pointer
        // is dropped.
        m_packet->data = nullptr;
        m_packet->size = 0;
        // Output is buffered, so a failed disk write can show up only as an error stored on the
        // output context, possibly from an earlier block.
        if (rc >= 0 && m_format->pb->error < 0) rc = m_format->pb->error;
        if (rc < 0)
            return foundation::Status::failure("Cannot write the recording to " + m_path + ": " + ff::errorString(rc), rc);
        return {};
    }

    // Finishes the file and reports the first error met, while still releasing everything. A
    // second call finds the pointers null and succeeds without doing anything, which lets the
    // destructor call it after the owner has.
    foundation::Status close() override {
        foundation::Status result;
        av_packet_free(&m_packet);
        if (m_format) {
            if (m_headerWritten && !m_trailerWritten) {
                // Marked before the attempt, so the trailer is tried once even if it fails.
                m_trailerWritten = true;
                int rc = av_write_trailer(m_format);
                if (rc < 0) result = foundation::Status::failure("Cannot complete " + m_path + ": " + ff::errorString(rc), rc);
            }
            if (m_format->pb) {
                avio_flush(m_format->pb);
                // `result` is true while nothing has failed, so a trailer error is not
                // overwritten. The stored error has to be read before avio_closep frees the output
                // context.
                if (m_format->pb->error < 0 && result)
                    result = foundation::Status::failure("Cannot write " + m_path + ": " + ff::errorString(m_format->pb->error),
                                                         m_format->pb->error);
                avio_closep(&m_format->pb);
            }
            // Frees the stream along with the context; write() tests m_format before it uses
            // m_stream.
            avformat_free_context(m_format);
            m_format = nullptr;
        }
        return result;
    }

private:
    std::string m_path;
    int m_rate = 0;
    int m_frameBytes = 0;
    AVFormatContext* m_format = nullptr;
    AVStream* m_stream = nullptr;
    AVPacket* m_packet = nullptr;
    bool m_headerWritten = false;
    bool m_trailerWritten = false;
};

}  // namespace

// Holds no state of its own: each call is passed on to the asset, the decoder, the export output
// or one of the classes above.
class FFmpegEngine final : public MediaEngine {
public:
    FFmpegEngine() { ff::initialise(); }

    void loadAsset(Asset& asset) override { asset.readFile(); }

    foundation::Result<Time> measureDuration(const Asset& asset, int trackID) override {
        return asset.measureFile(trackID);
    }

    foundation::Result<std::unique_ptr<Decoder::Impl>> openDecoder(const std::string& path, int trackID) override {
        return openFFmpegDecoder(path, trackID);
    }

    foundation::Result<std::unique_ptr<AudioFilterChain>> makeFilterChain(const std::string& description) override {
        return FFmpegFilterChain::make(description);
    }

    std::unique_ptr<ExportOutput> makeExportOutput() override { return makeFFmpegExportOutput(); }

    foundation::Result<std::unique_ptr<CafWriter>> createCafFile(const std::string& path,
                                                                 const CafWriter::Format& format) override {
        auto writer = std::make_unique<FFmpegCafWriter>();
        // The writer is handed out only when the header is on its way to the file, so a caller
        // never receives one that cannot be written to.
        if (auto st = writer->open(path, format); !st) {
            (void)writer->close();  // the open's error is the one reported
            return st.error();
        }
        return std::unique_ptr<CafWriter>(std::move(writer));
    }
};

}  // namespace media

// C linkage and default visibility keep this name findable when the library is loaded at run time.
// The engine is built on the first call, in a thread-safe way, and stays owned by the library, so
// callers must not delete it.
extern "C" __attribute__((visibility("default"))) void* tonesmith_module_media() {
    static media::FFmpegEngine engine;
    // A void pointer loses its type, so the conversion to the base comes first: the receiver must
    // cast back to exactly MediaEngine*.
    return static_cast<media::MediaEngine*>(&engine);
}
