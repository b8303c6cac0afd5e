#include "platform/media/ExportSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/foundation/BackgroundWork.h"
#include "platform/media/Decoder.h"
#include "platform/media/FFmpegSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace media {

namespace {

constexpr int kRate = Decoder::kSampleRate;
constexpr std::int64_t kBitRate = 256000;
// Headers that estimate a length (MP3 without a frame count, say) may overstate it by a few frames;
// a segment that loses no more than this at its end is still the segment asked for.
constexpr std::int64_t kShortfallAllowed = kRate / 20;

std::string secondsText(std::int64_t samples) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", double(samples) / kRate);
    return text;
}

// The data reaches the disk before the file is given its final name, so a crash right after
// cannot leave a complete-looking name with missing contents.
foundation::Status syncFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return foundation::Status::failure("cannot reopen " + path + " to flush it");
    const int rc = ::fsync(fd);
    ::close(fd);
    if (rc != 0) return foundation::Status::failure("cannot flush " + path + " to disk");
    return {};
}

// What the preset fixes, in one place.
struct Preset {
    const char* name;
    const char* fileType;
};
constexpr Preset kPresets[] = {{ExportPresetAppleM4A, FileTypeAppleM4A}};

const Preset* findPreset(const std::string& name) {
    for (const auto& p : kPresets)
        if (name == p.name) return &p;
    return nullptr;
}

// Owns the FFmpeg objects of one export; frees them on every path out.
struct Encoder {
    AVFormatContext* oc = nullptr;
    AVCodecContext* enc = nullptr;
    AVStream* st = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* pkt = nullptr;
    bool headerWritten = false;
    bool fileOpened = false;

    ~Encoder() {
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&enc);
        if (oc) {
            if (fileOpened) avio_closep(&oc->pb);
            avformat_free_context(oc);
        }
    }

    // Sends one frame (null to flush) and writes every packet the encoder has ready.
    foundation::Status encode(AVFrame* f) {
        int rc = avcodec_send_frame(enc, f);
        if (rc < 0) return foundation::Status::failure("encoding failed: " + ff::errorString(rc), rc);
        while (true) {
            rc = avcodec_receive_packet(enc, pkt);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
            if (rc < 0) return foundation::Status::failure("encoding failed: " + ff::errorString(rc), rc);
            av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
            pkt->stream_index = st->index;
            rc = av_write_frame(oc, pkt);
            av_packet_unref(pkt);
            if (rc < 0) return foundation::Status::failure("cannot write the file: " + ff::errorString(rc), rc);
        }
    }
};

// The muxer's names for the tags it writes as iTunes atoms.
void addMetadata(AVDictionary** dict, const std::vector<MetadataItem>& items) {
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
            // The file holds one of each; the first item given wins.
            if (!av_dict_get(*dict, name, nullptr, AV_DICT_MATCH_CASE))
                av_dict_set(dict, name, item.stringValue().c_str(), 0);
            continue;
        }
        if (item.keySpace() == MetadataKeySpaceiTunes && item.key() == MetadataiTunesMetadataKeyMediaKind &&
            item.value().isNumber()) {
            // The muxer writes "media_type" as the one-byte stik atom.
            av_dict_set_int(dict, "media_type", item.value().asInteger(), 0);
        }
    }
}

}  // namespace

ExportSession::ExportSession(std::shared_ptr<Asset> asset, std::string presetName)
    : m_asset(std::move(asset)), m_presetName(std::move(presetName)) {
    m_status = ExportSessionStatus::Waiting;
}

std::shared_ptr<ExportSession> ExportSession::exportSessionWithAsset(std::shared_ptr<Asset> asset,
                                                                     const std::string& presetName) {
    if (!asset || !findPreset(presetName)) return nullptr;
    return std::make_shared<ExportSession>(std::move(asset), presetName);
}

std::vector<std::string> ExportSession::allExportPresets() {
    std::vector<std::string> out;
    for (const auto& p : kPresets) out.push_back(p.name);
    return out;
}

ExportSession::~ExportSession() = default;

std::vector<std::string> ExportSession::supportedFileTypes() const {
    if (const Preset* p = findPreset(m_presetName)) return {p->fileType};
    return {};
}

void ExportSession::setOutputURL(foundation::URL url) {
    if (!m_started) m_outputURL = std::move(url);
}
void ExportSession::setOutputFileType(std::string type) {
    if (!m_started) m_outputFileType = std::move(type);
}
void ExportSession::setTimeRange(TimeRange range) {
    if (!m_started) m_timeRange = range;
}
void ExportSession::setAudioMix(std::shared_ptr<AudioMix> mix) {
    if (!m_started) m_audioMix = std::move(mix);
}
void ExportSession::setMetadata(std::vector<MetadataItem> items) {
    if (!m_started) m_metadata = std::move(items);
}
void ExportSession::setToneLevel(ToneLevel level) {
    if (!m_started) m_toneLevel = level;
}

std::optional<foundation::Error> ExportSession::error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

void ExportSession::cancelExport() { m_cancelRequested = true; }

bool ExportSession::cancelled() const { return m_cancelRequested || m_job.isCancelled(); }

void ExportSession::exportAsynchronouslyWithCompletionHandler(std::function<void()> handler) {
    if (m_started.exchange(true)) return;
    m_handler = std::move(handler);
    auto self = shared_from_this();
    foundation::BackgroundWork::shared().schedule([self](const foundation::CancellationToken& token) {
        self->m_job = token;
        self->run();
    });
}

ExportSessionStatus ExportSession::waitUntilFinished() {
    std::unique_lock lock(m_mutex);
    if (!m_started) return m_status.load();
    m_finished.wait(lock, [this] { return m_done; });
    return m_status.load();
}

void ExportSession::run() {
    if (cancelled()) {
        finish(ExportSessionStatus::Cancelled, std::nullopt);
        return;
    }
    m_status = ExportSessionStatus::Exporting;
    foundation::Status result = encode();
    if (cancelled())
        finish(ExportSessionStatus::Cancelled, std::nullopt);
    else if (!result)
        finish(ExportSessionStatus::Failed, result.error());
    else
        finish(ExportSessionStatus::Completed, std::nullopt);
}

void ExportSession::finish(ExportSessionStatus status, std::optional<foundation::Error> error) {
    {
        std::lock_guard lock(m_mutex);
        m_error = std::move(error);
    }
    if (status == ExportSessionStatus::Completed) m_progress = 1.0f;
    m_status = status;
    if (m_handler) m_handler();
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_finished.notify_all();
}

bool ExportSession::checkOutputConfiguration(std::string& message) const {
    const Preset* preset = findPreset(m_presetName);
    if (!preset) {
        message = "unknown export preset \"" + m_presetName + "\"";
        return false;
    }
    if (!m_outputFileType.empty() && m_outputFileType != preset->fileType) {
        message = "the preset cannot write the file type \"" + m_outputFileType + "\"";
        return false;
    }
    if (!m_outputURL.isFileURL() || m_outputURL.path().empty()) {
        message = "no output file";
        return false;
    }
    return true;
}

foundation::Status ExportSession::encode() {
    ff::initialise();
    std::string message;
    if (!checkOutputConfiguration(message)) return foundation::Status::failure(message);
    if (!m_asset) return foundation::Status::failure("no asset");
    if (m_asset->hasProtectedContent()) return foundation::Status::failure("the source is protected");
    auto tracks = m_asset->tracksWithMediaType(MediaTypeAudio);
    if (!m_asset->isPlayable() || tracks.empty()) {
        return foundation::Status::failure(m_asset->loadError() ? m_asset->loadError()->message
                                                                : "the source has no audio");
    }
    const int trackID = tracks.front()->trackID();
    // The range is checked against the track that is decoded, not the container's longest one.
    const Time trackEnd = tracks.front()->timeRange().duration();

    // The segment, in samples at the output rate.
    Time start = Time::zero();
    Time end = Time::positiveInfinity();
    if (m_timeRange.isValid()) {
        start = std::max(m_timeRange.start(), Time::zero());
        if (m_timeRange.duration().isNumeric()) end = m_timeRange.end();
    }
    const Time assetEnd = trackEnd.isNumeric() && trackEnd > Time::zero() ? trackEnd : m_asset->duration();
    if (assetEnd > Time::zero() && start >= assetEnd) {
        if (m_asset->isChained())
            return foundation::Status::failure(
                "the time range starts beyond the first of the streams chained in this Ogg file; only that part (" +
                secondsText(assetEnd.sampleIndex(kRate)) + ") can be used");
        return foundation::Status::failure("the time range starts at or beyond the end of the source");
    }
    if (end <= start) return foundation::Status::failure("the time range is empty");
    const std::int64_t startSample = start.sampleIndex(kRate);
    const std::int64_t endSample = end.isPositiveInfinity() ? INT64_MAX : end.sampleIndex(kRate);
    std::int64_t expected = endSample == INT64_MAX ? 0 : endSample - startSample;
    if (assetEnd > Time::zero()) {
        std::int64_t toAssetEnd = assetEnd.sampleIndex(kRate) - startSample;
        expected = expected == 0 ? toAssetEnd : std::min(expected, toAssetEnd);
    }

    auto decoderResult = Decoder::open(*m_asset, trackID);
    if (!decoderResult) return decoderResult.error();
    auto& decoder = *decoderResult;
    if (auto st = decoder->seekToSample(startSample); !st) return st;

    std::shared_ptr<const AudioMixInputParameters> volume;
    if (m_audioMix) volume = m_audioMix->parametersForTrackID(trackID);

    // Measured before the file is opened: a segment that cannot be read leaves nothing behind.
    auto gain = toneGain(*m_asset, trackID, ToneSegment{startSample, endSample == INT64_MAX ? -1 : endSample, volume.get()},
                         m_toneLevel);
    if (!gain) return gain.error();
    if (cancelled()) return {};
    m_appliedGain = *gain;
    auto limiter = PeakLimiter::make(*gain);
    if (!limiter) return limiter.error();

    const std::string outPath = m_outputURL.path();
    Encoder e;
    auto fail = [&](const std::string& what, int rc) {
        return foundation::Status::failure(what + ": " + ff::errorString(rc), rc);
    };

    int rc = avformat_alloc_output_context2(&e.oc, nullptr, "ipod", nullptr);
    if (rc < 0 || !e.oc) return fail("cannot make the MPEG-4 muxer", rc);
    // Only the tags asked for: no writing-library name and version.
    e.oc->flags |= AVFMT_FLAG_BITEXACT;
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec) return foundation::Status::failure("no AAC encoder");
    e.enc = avcodec_alloc_context3(codec);
    e.frame = av_frame_alloc();
    e.pkt = av_packet_alloc();
    if (!e.enc || !e.frame || !e.pkt) return foundation::Status::failure("out of memory");
    e.enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    e.enc->sample_rate = kRate;
    av_channel_layout_default(&e.enc->ch_layout, 2);
    e.enc->bit_rate = kBitRate;
    e.enc->profile = FF_PROFILE_AAC_LOW;
    e.enc->time_base = AVRational{1, kRate};
    if (e.oc->oformat->flags & AVFMT_GLOBALHEADER) e.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* encOptions = nullptr;
    av_dict_set(&encOptions, "aac_pns", "0", 0);
    // The default two-loop coder can double a loud tone's first frames (a sound that starts at full
    // level comes out at twice it), which would undo the limiter; the fast coder does not.
    av_dict_set(&encOptions, "aac_coder", "fast", 0);
    rc = avcodec_open2(e.enc, codec, &encOptions);
    av_dict_free(&encOptions);
    if (rc < 0) return fail("cannot open the AAC encoder", rc);

    e.st = avformat_new_stream(e.oc, nullptr);
    if (!e.st) return foundation::Status::failure("out of memory");
    e.st->time_base = AVRational{1, kRate};
    rc = avcodec_parameters_from_context(e.st->codecpar, e.enc);
    if (rc < 0) return fail("cannot set up the audio track", rc);
    addMetadata(&e.oc->metadata, m_metadata);

    AVDictionary* ioOptions = nullptr;
    av_dict_set(&ioOptions, "protocol_whitelist", "file", 0);
    rc = avio_open2(&e.oc->pb, ff::fileProtocolPath(outPath).c_str(), AVIO_FLAG_WRITE, nullptr, &ioOptions);
    av_dict_free(&ioOptions);
    if (rc < 0) return fail("cannot write " + outPath, rc);
    e.fileOpened = true;

    // From here on a failure must not leave a half-written file behind.
    auto removeOutput = [&] {
        if (e.fileOpened) {
            avio_closep(&e.oc->pb);
            e.fileOpened = false;
        }
        std::error_code ec;
        std::filesystem::remove(outPath, ec);
    };
    auto failAndRemove = [&](foundation::Status status) {
        removeOutput();
        return status;
    };

    rc = avformat_write_header(e.oc, nullptr);
    if (rc < 0) return failAndRemove(fail("cannot write the file header", rc));
    e.headerWritten = true;

    const int frameSize = e.enc->frame_size > 0 ? e.enc->frame_size : 1024;
    std::vector<float> interleaved(std::size_t(frameSize) * Decoder::kChannels);
    // What the limiter has handed back and the encoder has not taken yet.
    std::vector<float> limited;
    std::size_t limitedPos = 0;
    std::int64_t encoded = 0;
    e.frame->format = AV_SAMPLE_FMT_FLTP;
    e.frame->sample_rate = kRate;
    av_channel_layout_default(&e.frame->ch_layout, 2);
    // Encodes whole encoder frames from `limited`; the last, shorter one only when `final`.
    auto encodeLimited = [&](bool final) -> foundation::Status {
        while (true) {
            const std::size_t available = limited.size() / Decoder::kChannels - limitedPos;
            if (available == 0 || (available < std::size_t(frameSize) && !final)) break;
            const std::size_t n = std::min(available, std::size_t(frameSize));
            e.frame->nb_samples = int(n);
            int frc = av_frame_get_buffer(e.frame, 0);
            if (frc < 0) return fail("out of memory", frc);
            auto* left = reinterpret_cast<float*>(e.frame->data[0]);
            auto* right = reinterpret_cast<float*>(e.frame->data[1]);
            const float* src = limited.data() + limitedPos * Decoder::kChannels;
            for (std::size_t i = 0; i < n; ++i) {
                left[i] = src[2 * i];
                right[i] = src[2 * i + 1];
            }
            e.frame->pts = encoded;
            auto st = e.encode(e.frame);
            av_frame_unref(e.frame);
            e.frame->format = AV_SAMPLE_FMT_FLTP;
            e.frame->sample_rate = kRate;
            av_channel_layout_default(&e.frame->ch_layout, 2);
            if (!st) return st;
            limitedPos += n;
            encoded += std::int64_t(n);
        }
        limited.erase(limited.begin(), limited.begin() + std::ptrdiff_t(limitedPos * Decoder::kChannels));
        limitedPos = 0;
        return {};
    };
    std::int64_t produced = 0;
    while (!cancelled()) {
        std::size_t want = std::size_t(frameSize);
        if (endSample != INT64_MAX) want = std::size_t(std::min<std::int64_t>(frameSize, endSample - startSample - produced));
        if (want == 0) break;
        auto got = decoder->read(interleaved.data(), want);
        if (!got) return failAndRemove(got.error());
        const std::size_t n = *got;
        if (n == 0) break;
        if (volume) volume->apply(interleaved.data(), n, Decoder::kChannels, startSample + produced, kRate);
        if (auto st = (*limiter)->push(interleaved.data(), n); !st) return failAndRemove(st);
        if (auto pulled = (*limiter)->pull(limited); !pulled) return failAndRemove(pulled.error());
        if (auto st = encodeLimited(false); !st) return failAndRemove(st);
        produced += std::int64_t(n);
        if (expected > 0) m_progress = std::min(0.99f, float(double(produced) / double(expected)));
        if (n < want) break;  // end of the source
    }
    if (!cancelled() && produced > 0) {
        if (auto st = (*limiter)->push(nullptr, 0); !st) return failAndRemove(st);
        if (auto pulled = (*limiter)->pull(limited); !pulled) return failAndRemove(pulled.error());
        if (auto st = encodeLimited(true); !st) return failAndRemove(st);
    }
    if (cancelled()) {
        removeOutput();
        return {};
    }
    if (produced == 0) {
        const std::int64_t end = decoder->decodedEndFrames();
        if (end > 0 && end <= startSample)
            return failAndRemove(foundation::Status::failure("the audio ends at " + secondsText(end) +
                                                             ", before the time range starts (" +
                                                             secondsText(startSample) + ")"));
        return failAndRemove(foundation::Status::failure("no audio could be decoded in the time range"));
    }
    // The header may promise more than the file holds (a cut file, a wrong frame count): a tone
    // shorter than asked is a failure, not a success.
    if (endSample != INT64_MAX && endSample - startSample - produced > kShortfallAllowed) {
        return failAndRemove(foundation::Status::failure("the audio ends at " + secondsText(startSample + produced) +
                                                         ", before the end of the time range (" +
                                                         secondsText(endSample) + ")"));
    }

    if (auto st = e.encode(nullptr); !st) return failAndRemove(st);
    rc = av_write_trailer(e.oc);
    if (rc < 0) return failAndRemove(fail("cannot finish the file", rc));
    rc = avio_closep(&e.oc->pb);
    e.fileOpened = false;
    if (rc < 0) return failAndRemove(fail("cannot close the file", rc));
    if (auto st = syncFile(outPath); !st) return failAndRemove(st);
    return {};
}

}  // namespace media
