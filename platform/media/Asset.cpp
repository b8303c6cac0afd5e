/*
 * Translates tag keys into the common ones, finds tracks and tags in an asset, and leaves reading
 * the file to the shared MediaEngine. assetWithURL sets the URL and path before load(), since the
 * engine is handed only the asset itself. The lookups then scan what the asset holds, and
 * commonString relies on MetadataItem::commonKey to match.
 */
#include "platform/media/Asset.h"

#include <algorithm>

#include "platform/foundation/Text.h"
#include "platform/media/MediaEngine.h"

namespace media {

namespace {


}  // namespace

// The demuxers turn ID3 frames, iTunes atoms, Vorbis comments, RIFF INFO, AIFF and CAF info
// into generic names; these are the generic names of the three common keys.
const char* MetadataItem::commonKeyForGenericName(const std::string& name) {
    // Lowercased so that "Artist" and "ARTIST" match alike. Pictures have no generic name here;
    // commonKey() recognises them by key space.
    std::string n = foundation::asciiLower(name);
    if (n == "title") return MetadataCommonKeyTitle;
    if (n == "artist") return MetadataCommonKeyArtist;
    if (n == "album") return MetadataCommonKeyAlbumName;
    return nullptr;
}

std::string MetadataItem::commonKey() const {
    // In the common space a key must already be spelled exactly: "album" gives an empty result
    // here, though in other spaces it maps to "albumName".
    if (m_keySpace == MetadataKeySpaceCommon) {
        if (m_key == MetadataCommonKeyTitle || m_key == MetadataCommonKeyArtist || m_key == MetadataCommonKeyAlbumName ||
            m_key == MetadataCommonKeyArtwork)
            return m_key;
        return {};
    }
    if (m_keySpace == MetadataKeySpaceiTunes) {
        if (m_key == MetadataiTunesMetadataKeySongName) return MetadataCommonKeyTitle;
        if (m_key == MetadataiTunesMetadataKeyArtist) return MetadataCommonKeyArtist;
        if (m_key == MetadataiTunesMetadataKeyAlbum) return MetadataCommonKeyAlbumName;
        if (m_key == "covr") return MetadataCommonKeyArtwork;
    }
    if (m_keySpace == MetadataKeySpaceID3 && m_key == "APIC") return MetadataCommonKeyArtwork;
    if (m_keySpace == MetadataKeySpaceVorbisComment && m_key == "METADATA_BLOCK_PICTURE") return MetadataCommonKeyArtwork;
    // Reached from every other key space, including iTunes keys that matched none of the atoms
    // above.
    if (const char* k = commonKeyForGenericName(m_key)) return k;
    return {};
}

std::shared_ptr<Asset> Asset::assetWithURL(const foundation::URL& url) {
    if (!url.isFileURL()) return nullptr;
    // The constructor is private, so std::make_shared could not call it.
    std::shared_ptr<Asset> asset(new Asset());
    asset->m_url = url;
    asset->m_path = url.path();
    asset->load();
    return asset;
}

void Asset::load() {
    auto engine = MediaEngine::shared();
    if (!engine) {
        // Without an engine the asset still exists, but stays unplayable and without tracks, and
        // carries this error.
        m_loadError = engine.error();
        return;
    }
    (*engine)->loadAsset(*this);
}

foundation::Result<Time> Asset::measureDuration(int trackID) const {
    auto engine = MediaEngine::shared();
    if (!engine) return engine.error();
    return (*engine)->measureDuration(*this, trackID);
}

std::vector<std::shared_ptr<AssetTrack>> Asset::tracksWithMediaType(const std::string& mediaType) const {
    std::vector<std::shared_ptr<AssetTrack>> out;
    for (const auto& t : m_tracks)
        if (t->mediaType() == mediaType) out.push_back(t);
    return out;
}

std::shared_ptr<AssetTrack> Asset::trackWithTrackID(int trackID) const {
    // IDs start at 1, so 0 finds nothing here, while measureDuration() takes 0 as the first track.
    for (const auto& t : m_tracks)
        if (t->trackID() == trackID) return t;
    return nullptr;
}

std::string Asset::commonString(const std::string& commonKey) const {
    // The first match decides even if its string is empty; later items with the same key are not
    // tried.
    for (const auto& item : m_commonMetadata)
        if (item.commonKey() == commonKey) return item.stringValue();
    return {};
}

}  // namespace media
