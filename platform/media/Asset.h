#pragma once
// A media file opened for reading: its duration, audio tracks and tag metadata. Loading happens
// once, when the asset is made; afterwards the asset is immutable and safe to share between the
// main thread and export workers.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/media/Time.h"

namespace media {

inline constexpr const char* MediaTypeAudio = "audio";
inline constexpr const char* MediaTypeVideo = "video";

// Key spaces.
inline constexpr const char* MetadataKeySpaceCommon = "comn";
inline constexpr const char* MetadataKeySpaceiTunes = "itsk";
inline constexpr const char* MetadataKeySpaceID3 = "org.id3";
inline constexpr const char* MetadataKeySpaceVorbisComment = "org.xiph.vorbis-comment";
inline constexpr const char* MetadataKeySpaceRIFFInfo = "riff.info";
inline constexpr const char* MetadataKeySpaceQuickTimeUserData = "udta";

// Common keys.
inline constexpr const char* MetadataCommonKeyTitle = "title";
inline constexpr const char* MetadataCommonKeyArtist = "artist";
inline constexpr const char* MetadataCommonKeyAlbumName = "albumName";
// The song's picture (its front cover where it has several): the encoded image's bytes, JPEG or
// PNG as the file holds it.
inline constexpr const char* MetadataCommonKeyArtwork = "artwork";

// iTunes keys the exporter writes as atoms.
inline constexpr const char* MetadataiTunesMetadataKeySongName = "\xC2\xA9nam";   // ©nam
inline constexpr const char* MetadataiTunesMetadataKeyArtist = "\xC2\xA9" "ART";  // ©ART
inline constexpr const char* MetadataiTunesMetadataKeyAlbum = "\xC2\xA9" "alb";   // ©alb
inline constexpr const char* MetadataiTunesMetadataKeyMediaKind = "stik";

// One tag. Items in an asset's commonMetadata() have key == commonKey() in the common key space;
// a mutable copy takes key, key space, locale, value, time and duration, and its common key
// follows from key and key space.
class MetadataItem {
public:
    MetadataItem() = default;
    MetadataItem(std::string key, std::string keySpace, foundation::Value value)
        : m_key(std::move(key)), m_keySpace(std::move(keySpace)), m_value(std::move(value)) {}

    const std::string& key() const { return m_key; }
    void setKey(std::string key) { m_key = std::move(key); }
    const std::string& keySpace() const { return m_keySpace; }
    void setKeySpace(std::string keySpace) { m_keySpace = std::move(keySpace); }
    // "title", "artist", "albumName", "artwork" when key/key space name one of those; empty otherwise.
    std::string commonKey() const;
    // The common key a demuxer's generic tag name stands for ("title", "Artist"), else null.
    static const char* commonKeyForGenericName(const std::string& name);
    // Locale identifier ("en_US"); empty when the tag has none.
    const std::string& locale() const { return m_locale; }
    void setLocale(std::string locale) { m_locale = std::move(locale); }
    const foundation::Value& value() const { return m_value; }
    void setValue(foundation::Value value) { m_value = std::move(value); }
    std::string stringValue() const { return m_value.asString(); }
    // Both invalid for tags of the whole file.
    Time time() const { return m_time; }
    void setTime(Time t) { m_time = t; }
    Time duration() const { return m_duration; }
    void setDuration(Time d) { m_duration = d; }

    bool operator==(const MetadataItem& other) const {
        return m_key == other.m_key && m_keySpace == other.m_keySpace && m_locale == other.m_locale &&
               m_value == other.m_value && m_time == other.m_time && m_duration == other.m_duration;
    }

private:
    std::string m_key;
    std::string m_keySpace;
    std::string m_locale;
    foundation::Value m_value;
    Time m_time;
    Time m_duration;
};
using MutableMetadataItem = MetadataItem;

class AssetTrack {
public:
    int trackID() const { return m_trackID; }               // 1-based, in file order
    const std::string& mediaType() const { return m_mediaType; }
    TimeRange timeRange() const { return m_timeRange; }
    int sampleRate() const { return m_sampleRate; }          // native, before resampling
    int channelCount() const { return m_channelCount; }
    const std::string& codecName() const { return m_codecName; }
    // Index of the stream inside the container (for the decoder).
    int streamIndex() const { return m_streamIndex; }

private:
    friend class Asset;
    int m_trackID = 0;
    std::string m_mediaType;
    TimeRange m_timeRange;
    int m_sampleRate = 0;
    int m_channelCount = 0;
    std::string m_codecName;
    int m_streamIndex = -1;
};

class Asset {
public:
    // AVURLAsset URLAssetWithURL:options:. Always returns an asset for a file URL; a file that
    // cannot be opened gives an asset that is not playable, has no tracks, a zero duration and a
    // loadError(). Null only for a URL that is not a file URL.
    static std::shared_ptr<Asset> assetWithURL(const foundation::URL& url);

    const foundation::URL& URL() const { return m_url; }
    const std::string& path() const { return m_path; }
    Time duration() const { return m_duration; }
    const std::vector<std::shared_ptr<AssetTrack>>& tracks() const { return m_tracks; }
    std::vector<std::shared_ptr<AssetTrack>> tracksWithMediaType(const std::string& mediaType) const;
    std::shared_ptr<AssetTrack> trackWithTrackID(int trackID) const;
    // Tags under the common keys (title, artist, albumName, then artwork), in the file's order.
    const std::vector<MetadataItem>& commonMetadata() const { return m_commonMetadata; }
    // Every tag in its own key space (ID3 frame names, iTunes atoms, Vorbis comment names...).
    const std::vector<MetadataItem>& metadata() const { return m_metadata; }
    // Opened and has at least one decodable audio track.
    bool isPlayable() const { return m_playable; }
    bool isReadable() const { return m_playable; }
    // Encrypted (store-protected) audio: never playable.
    bool hasProtectedContent() const { return m_protected; }
    // Several Ogg streams end to end (a "chained" file): only the first part's length is known
    // (and used); audio past it cannot be chosen.
    bool isChained() const { return m_chained; }
    // The length was estimated from the header's bit rate (an MP3 without a frame count): the
    // audio may well run shorter or longer than duration() says.
    bool isDurationEstimated() const { return m_durationEstimated; }
    // The length of the audio track (0 = the first) found by reading every packet of the file:
    // exact where the header only estimates it. Reads the whole file; call only when needed.
    foundation::Result<Time> measureDuration(int trackID = 0) const;
    // Why the file could not be opened or has nothing to play.
    const std::optional<foundation::Error>& loadError() const { return m_loadError; }

    // Convenience: the first common item for the key, as a string (empty when absent).
    std::string commonString(const std::string& commonKey) const;

private:
    friend class FFmpegEngine;
    Asset() = default;
    void load();
    // The media module's reading of the file, behind load() and measureDuration().
    void readFile();
    foundation::Result<Time> measureFile(int trackID) const;
    foundation::URL m_url;
    std::string m_path;
    Time m_duration = Time::zero();
    std::vector<std::shared_ptr<AssetTrack>> m_tracks;
    std::vector<MetadataItem> m_commonMetadata;
    std::vector<MetadataItem> m_metadata;
    bool m_playable = false;
    bool m_protected = false;
    bool m_chained = false;
    bool m_durationEstimated = false;
    std::optional<foundation::Error> m_loadError;
};

using URLAsset = Asset;

}  // namespace media
