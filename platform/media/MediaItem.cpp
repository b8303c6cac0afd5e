/*
 * Turns one audio file into the fields of a MediaItem and answers queries about them. The tags are
 * read once, when the item is made; the getters then only look at the stored fields and report an
 * empty string as no value. The lookup by property name goes through the same getters, so both
 * ways of asking agree.
 */
#include "platform/media/MusicLibrary.h"

#include "platform/media/Asset.h"
#include "platform/media/MusicLibraryInternal.h"

namespace media {

namespace fs = std::filesystem;

namespace library {

// The id depends on the bytes of the path alone: the same path gives the same id in each run, and
// a moved or renamed file gets another. A result of 0 becomes 1, so callers never see 0.
std::uint64_t persistentIDForPath(const std::string& path) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : path) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h ? h : 1;
}

// If the asset cannot be opened, the fields keep their defaults apart from path, id and title:
// "/m/Blue Sky.ogg" is then titled "Blue Sky".
MediaItem::Fields readFile(const fs::path& path) {
    MediaItem::Fields f;
    f.path = path.string();
    f.persistentID = persistentIDForPath(f.path);
    auto asset = Asset::assetWithURL(foundation::URL::fileURL(f.path));
    if (asset) {
        f.title = asset->commonString(MetadataCommonKeyTitle);
        f.artist = asset->commonString(MetadataCommonKeyArtist);
        f.albumTitle = asset->commonString(MetadataCommonKeyAlbumName);
        f.playable = asset->isPlayable() && !asset->hasProtectedContent();
        f.playbackDuration = asset->duration().isNumeric() ? asset->duration().seconds() : 0;
    }
    // An untagged file is listed under its file name, as desktop players do.
    if (f.title.empty()) f.title = path.stem().string();
    return f;
}

}  // namespace library

using library::readFile;

std::optional<std::string> MediaItem::title() const {
    if (m_fields.title.empty()) return std::nullopt;
    return m_fields.title;
}
std::optional<std::string> MediaItem::artist() const {
    if (m_fields.artist.empty()) return std::nullopt;
    return m_fields.artist;
}
std::optional<std::string> MediaItem::albumTitle() const {
    if (m_fields.albumTitle.empty()) return std::nullopt;
    return m_fields.albumTitle;
}
std::optional<foundation::URL> MediaItem::assetURL() const {
    if (!m_fields.playable || m_fields.path.empty()) return std::nullopt;
    return foundation::URL::fileURL(m_fields.path);
}

foundation::Value MediaItem::valueForProperty(const std::string& property) const {
    auto orNull = [](const std::optional<std::string>& s) { return s ? foundation::Value(*s) : foundation::Value(); };
    // Ids above the signed 64-bit maximum come out negative here; casting back to unsigned
    // restores them.
    if (property == MediaItemPropertyPersistentID) return foundation::Value((long long)m_fields.persistentID);
    if (property == MediaItemPropertyTitle) return orNull(title());
    if (property == MediaItemPropertyArtist) return orNull(artist());
    if (property == MediaItemPropertyAlbumTitle) return orNull(albumTitle());
    if (property == MediaItemPropertyAssetURL) {
        auto url = assetURL();
        return url ? foundation::Value(url->absoluteString()) : foundation::Value();
    }
    if (property == MediaItemPropertyPlaybackDuration) return foundation::Value(m_fields.playbackDuration);
    // An unknown property name gives the same null value as a missing tag.
    return {};
}

std::shared_ptr<MediaItem> MusicLibrary::itemForFile(const fs::path& path) {
    return std::make_shared<MediaItem>(readFile(path));
}

}  // namespace media
