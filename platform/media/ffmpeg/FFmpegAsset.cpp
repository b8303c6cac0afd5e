// The media module's reading of a file's length, tracks and tags.
#include "platform/media/Asset.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "platform/media/ffmpeg/FFmpegSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace media {

namespace {

// The mov demuxer's name is a comma-separated list of aliases ("mov,mp4,m4a,..."), so it is
// searched for a part; the other names are compared whole. A format not listed here falls through
// to the QuickTime key space.
std::string keySpaceForFormat(const AVFormatContext* fmt) {
    std::string name = fmt->iformat ? fmt->iformat->name : "";
    if (name.find("mp4") != std::string::npos || name.find("mov") != std::string::npos) return MetadataKeySpaceiTunes;
    if (name == "mp3" || name == "aiff") return MetadataKeySpaceID3;
    if (name == "ogg" || name == "flac") return MetadataKeySpaceVorbisComment;
    if (name == "wav") return MetadataKeySpaceRIFFInfo;
    return MetadataKeySpaceQuickTimeUserData;
}

// The name the file's own key space gives its picture.
const char* pictureKeyFor(const std::string& keySpace) {
    if (keySpace == MetadataKeySpaceiTunes) return "covr";
    if (keySpace == MetadataKeySpaceID3) return "APIC";
    if (keySpace == MetadataKeySpaceVorbisComment) return "METADATA_BLOCK_PICTURE";
    return MetadataCommonKeyArtwork;
}

// The front cover where the file says which picture that is (ID3 and FLAC picture types), else
// the first picture; null when the file has none.
const AVPacket* songPicture(const AVFormatContext* fmt) {
    const AVPacket* first = nullptr;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        if (!(st->disposition & AV_DISPOSITION_ATTACHED_PIC) || st->attached_pic.size <= 0) continue;
        const AVDictionaryEntry* kind = av_dict_get(st->metadata, "comment", nullptr, 0);
        if (kind && std::strcmp(kind->value, "Cover (front)") == 0) return &st->attached_pic;
        if (!first) first = &st->attached_pic;
    }
    return first;
}

// Protection shows in either of two places: the sample entry's four-character code, kept as the
// codec tag, or encryption setup data attached to the stream.
bool isProtected(const AVStream* st) {
    const std::uint32_t tag = st->codecpar->codec_tag;
    if (tag == MKTAG('d', 'r', 'm', 's') || tag == MKTAG('d', 'r', 'm', 'i') || tag == MKTAG('e', 'n', 'c', 'a'))
        return true;
    for (int i = 0; i < st->nb_side_data; ++i)
        if (st->side_data[i].type == AV_PKT_DATA_ENCRYPTION_INIT_INFO) return true;
    return false;
}

// A time base of 1/den is kept exactly: 88200 at 1/44100 stays 88200/44100, two seconds. Any other
// base is rounded to microseconds: 30 ticks of 1001/30000 become 1001000/1000000.
Time timeFromStream(std::int64_t value, AVRational tb) {
    if (tb.num == 1 && tb.den > 0) return Time::make(value, tb.den);
    return Time::make(av_rescale_q(value, tb, AVRational{1, 1000000}), 1000000);
}

// An Ogg file is chained when a stream begins (a page with the "first page" flag) after pages of
// an earlier one. Reads page headers only, skipping the bodies.
bool isChainedOgg(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    bool pastFirstHeaders = false;
    unsigned char header[27];
    unsigned char lacing[255];
    while (f.read(reinterpret_cast<char*>(header), sizeof header)) {
        if (std::memcmp(header, "OggS", 4) != 0) return false;  // damaged: not worth guessing
        const bool beginsStream = header[5] & 0x02;
        // Several streams multiplexed together all begin before any other page, so their first
        // pages don't count as a chain; only a beginning after an ordinary page does.
        if (beginsStream && pastFirstHeaders) return true;
        if (!beginsStream) pastFirstHeaders = true;
        // Byte 26 counts the lacing values that follow, at most 255, so they fit the array. Their
        // sum is the body's length: 255, 255 and 10 mean 520 bytes to skip.
        const int segments = header[26];
        if (!f.read(reinterpret_cast<char*>(lacing), segments)) return false;
        std::streamoff body = 0;
        for (int i = 0; i < segments; ++i) body += lacing[i];
        f.seekg(body, std::ios::cur);
    }
    return false;
}

}  // namespace

void Asset::readFile() {
    AVFormatContext* fmt = nullptr;
    int rc = ff::openInput(m_path, &fmt);
    if (rc < 0) {
        m_loadError = foundation::Error{"cannot open " + m_path + ": " + ff::errorString(rc), rc};
        return;
    }

    const std::string keySpace = keySpaceForFormat(fmt);
    auto addTags = [&](const AVDictionary* dict) {
        const AVDictionaryEntry* e = nullptr;
        while ((e = av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX))) {
            std::string key = e->key;
            std::string locale;
            // MP4 tags in a language come as "title-eng".
            if (auto dash = key.rfind('-'); dash != std::string::npos && key.size() - dash == 4) {
                locale = key.substr(dash + 1);
                key.resize(dash);
            }
            MetadataItem raw(key, keySpace, foundation::Value(std::string(e->value)));
            raw.setLocale(locale);
            m_metadata.push_back(raw);
            if (const char* common = MetadataItem::commonKeyForGenericName(key)) {
                MetadataItem item(common, MetadataKeySpaceCommon, foundation::Value(std::string(e->value)));
                item.setLocale(locale);
                m_commonMetadata.push_back(std::move(item));
            }
        }
    };
    addTags(fmt->metadata);

    bool haveAudio = false;
    std::string damage;
    std::string unsupported;  // real audio this program cannot take
    bool tagsFromStream = false;
    Time longest = Time::zero();
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        AVStream* st = fmt->streams[i];
        auto track = std::make_shared<AssetTrack>();
        track->m_trackID = int(i) + 1;
        track->m_streamIndex = int(i);
        const AVCodecParameters* par = st->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            track->m_mediaType = MediaTypeAudio;
        } else if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            // Cover art is a picture stream, not a video track.
            if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
            track->m_mediaType = MediaTypeVideo;
        } else {
            continue;
        }
        track->m_sampleRate = par->sample_rate;
        track->m_channelCount = par->ch_layout.nb_channels;
        const AVCodecDescriptor* desc = avcodec_descriptor_get(par->codec_id);
        track->m_codecName = desc ? desc->name : "";

        Time start = Time::zero();
        Time duration = Time::zero();
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
            duration = timeFromStream(st->duration, st->time_base);
        } else if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0) {
            duration = Time::make(fmt->duration, AV_TIME_BASE);
        }
        track->m_timeRange = TimeRange(start, duration);
        if (duration > longest) longest = duration;

        if (track->m_mediaType == MediaTypeAudio) {
            if (isProtected(st)) m_protected = true;
            bool decodable = par->codec_id != AV_CODEC_ID_NONE && avcodec_find_decoder(par->codec_id) &&
                             par->sample_rate > 0 && par->ch_layout.nb_channels > 0;
            // A header no real audio has (a damaged file) is refused here, with the reason, rather
            // than sending the decoder after it.
            if (decodable) {
                if (auto why = ff::implausibleAudio(*par); !why.empty()) {
                    decodable = false;
                    if (damage.empty()) damage = why;
                }
            }
            // The resampler mixes down at most this many channels: said now, not when saving.
            constexpr int kMostChannels = 64;
            if (decodable && par->ch_layout.nb_channels > kMostChannels) {
                decodable = false;
                if (unsupported.empty())
                    unsupported = "its " + std::to_string(par->ch_layout.nb_channels) + " channels are more than the " +
                                  std::to_string(kMostChannels) + " that can be mixed down";
            }
            if (decodable) haveAudio = true;
            // Ogg streams carry their comments on the stream, not the container.
            if (!tagsFromStream && m_commonMetadata.empty()) {
                addTags(st->metadata);
                tagsFromStream = true;
            }
        }
        m_tracks.push_back(std::move(track));
    }
    if (const AVPacket* picture = songPicture(fmt)) {
        const foundation::Data bytes(picture->data, picture->data + picture->size);
        m_metadata.emplace_back(pictureKeyFor(keySpace), keySpace, foundation::Value(bytes));
        m_commonMetadata.emplace_back(MetadataCommonKeyArtwork, MetadataKeySpaceCommon, foundation::Value(bytes));
    }
    m_duration = longest;
    if (m_duration == Time::zero() && fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
        m_duration = Time::make(fmt->duration, AV_TIME_BASE);

    m_durationEstimated = fmt->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    m_playable = haveAudio && !m_protected;
    // A raw stream (TrueHD, MLP, SBC, aptX, RA144) states no length at all: its packets say it,
    // so it opens as the song it is rather than as an empty one.
    if (m_playable && m_duration == Time::zero()) {
        if (auto measured = measureFile(0); measured && *measured > Time::zero()) {
            m_duration = *measured;
            for (auto& track : m_tracks)
                if (track->m_mediaType == MediaTypeAudio && track->m_timeRange.duration() == Time::zero())
                    track->m_timeRange = TimeRange(Time::zero(), m_duration);
        }
    }
    if (fmt->iformat && std::strcmp(fmt->iformat->name, "ogg") == 0) m_chained = isChainedOgg(m_path);
    if (m_protected)
        m_loadError = foundation::Error{"protected content: " + m_path, 0};
    else if (!haveAudio && !damage.empty())
        m_loadError = foundation::Error{"the audio is damaged: " + damage, 0};
    else if (!haveAudio && !unsupported.empty())
        m_loadError = foundation::Error{unsupported, 0};
    else if (!haveAudio)
        m_loadError = foundation::Error{"no decodable audio track: " + m_path, 0};
    avformat_close_input(&fmt);
}

foundation::Result<Time> Asset::measureFile(int trackID) const {
    AVFormatContext* fmt = nullptr;
    int rc = ff::openInput(m_path, &fmt);
    if (rc < 0) return foundation::Error{"cannot open " + m_path + ": " + ff::errorString(rc), rc};
    int stream = -1;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const bool audio = fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
        // A trackID of zero or less picks the first audio stream; otherwise the ID must match and
        // be audio. Every stream is discarded here and the chosen one enabled again below, sparing
        // the demuxer the rest.
        if (audio && (trackID <= 0 ? stream < 0 : int(i) + 1 == trackID)) stream = int(i);
        fmt->streams[i]->discard = AVDISCARD_ALL;
    }
    if (stream < 0) {
        avformat_close_input(&fmt);
        return foundation::Error{"no audio track in " + m_path, 0};
    }
    AVStream* st = fmt->streams[stream];
    st->discard = AVDISCARD_DEFAULT;
    // Packets only, no decoding: the sum of their lengths, or the end of the last one where they
    // state no length.
    const std::int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    std::int64_t end = 0, total = 0;
    AVPacket* pkt = av_packet_alloc();
    while (pkt && (rc = av_read_frame(fmt, pkt)) >= 0) {
        if (pkt->stream_index == stream) {
            if (pkt->duration > 0) total += pkt->duration;
            // Timestamps need not rise from packet to packet, so the furthest end is kept.
            if (pkt->pts != AV_NOPTS_VALUE) end = std::max(end, pkt->pts - start + std::max<std::int64_t>(0, pkt->duration));
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    // The stream belongs to fmt, so its time base is copied before the close.
    const AVRational tb = st->time_base;
    avformat_close_input(&fmt);
    // Only a clean end of file counts, since a read error midway would pass off a partial sum as
    // the length. If no packet could be allocated, rc still holds the open's result and this fails
    // too.
    if (rc != AVERROR_EOF) return foundation::Error{"cannot read " + m_path + ": " + ff::errorString(rc), rc};
    // The sum wins once any packet states a length, so gaps aren't counted: packets of 1024 at 0
    // and 4096 give 2048, not 5120.
    return timeFromStream(total > 0 ? total : end, tb);
}

}  // namespace media
