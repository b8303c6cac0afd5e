#pragma once
// The device music library: the songs under the music folder with their tags. An index in the
// container's Library/ (keyed by path, size and modification time) lets a large library reopen
// without reading every file again. The picker screen is a ui concern; this is its model.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

namespace media {

inline constexpr const char* MediaItemPropertyPersistentID = "persistentID";
inline constexpr const char* MediaItemPropertyTitle = "title";
inline constexpr const char* MediaItemPropertyArtist = "artist";
inline constexpr const char* MediaItemPropertyAlbumTitle = "albumTitle";
inline constexpr const char* MediaItemPropertyAssetURL = "assetURL";
inline constexpr const char* MediaItemPropertyPlaybackDuration = "playbackDuration";

class MediaItem : public foundation::Object {
public:
    struct Fields {
        std::uint64_t persistentID = 0;
        std::string title;      // empty when the file has no title tag
        std::string artist;
        std::string albumTitle;
        std::string path;       // the file, even when it is not playable
        bool playable = false;  // false: copy-protected or unreadable, no asset URL
        double playbackDuration = 0;  // seconds
    };
    explicit MediaItem(Fields fields) : m_fields(std::move(fields)) {}
    TS_CLASS_NAME(MediaItem)

    std::uint64_t persistentID() const { return m_fields.persistentID; }
    // Empty optionals where the platform answers nil.
    std::optional<std::string> title() const;
    std::optional<std::string> artist() const;
    std::optional<std::string> albumTitle() const;
    // The file URL of a playable song; nullopt for a copy-protected or unreadable one.
    std::optional<foundation::URL> assetURL() const;
    double playbackDuration() const { return m_fields.playbackDuration; }
    const std::string& path() const { return m_fields.path; }
    // valueForProperty: with the MediaItemProperty names; null when absent.
    foundation::Value valueForProperty(const std::string& property) const;
    const Fields& fields() const { return m_fields; }

private:
    Fields m_fields;
};

class MediaItemCollection {
public:
    explicit MediaItemCollection(std::vector<std::shared_ptr<MediaItem>> items) : m_items(std::move(items)) {}
    const std::vector<std::shared_ptr<MediaItem>>& items() const { return m_items; }
    std::size_t count() const { return m_items.size(); }

private:
    std::vector<std::shared_ptr<MediaItem>> m_items;
};

// The picker's delegate (the picker screen itself lives with the other screens); `picker` is the
// picker controller that sends the message.
class MediaPickerControllerDelegate {
public:
    virtual ~MediaPickerControllerDelegate() = default;
    virtual void didPickMediaItems(const foundation::ObjectPtr& picker, const MediaItemCollection& collection) {
        (void)picker;
        (void)collection;
    }
    virtual void mediaPickerDidCancel(const foundation::ObjectPtr& picker) { (void)picker; }
    // The picker's "Open a file…" row (or Ctrl+O): the delegate offers a file chooser. Without an
    // answer here the row does nothing.
    virtual void mediaPickerWantsFile(const foundation::ObjectPtr& picker) { (void)picker; }
};

class MusicLibrary {
public:
    // Audio file extensions the scan picks up (lower case, with the dot).
    static const std::vector<std::string>& audioExtensions();
    // Whether the file's extension, in any case, is one of them.
    static bool isAudioFile(const std::filesystem::path& file);
    // The folder given with setDefaultMusicFolder (--music-dir), else $XDG_MUSIC_DIR, else the
    // XDG_MUSIC_DIR line of $XDG_CONFIG_HOME/user-dirs.dirs (~/.config/user-dirs.dirs), else ~/Music.
    // A folder that is the home folder itself counts as not set, as xdg-user-dirs means it.
    static std::filesystem::path defaultMusicFolder();
    // The music folder named by the text of a user-dirs.dirs file ($HOME standing for `home`);
    // nullopt when it names none, names the home folder itself or names a relative path.
    static std::optional<std::filesystem::path> musicFolderFromUserDirs(const std::string& text,
                                                                        const std::filesystem::path& home);
    static void setDefaultMusicFolder(std::filesystem::path folder);
    // One song read the way the scan reads it: tags, the file name as the title of an untagged
    // file, and no asset address when it is protected or unreadable.
    static std::shared_ptr<MediaItem> itemForFile(const std::filesystem::path& path);
    // MusicLibrary.json in the caches folder: it is rebuilt by a scan whenever it is missing.
    static std::filesystem::path defaultIndexFile();
    // The songs of `folder` as its index last recorded them, in list order, without opening or
    // even looking at the files (a quick first answer while a scan checks them); nullopt when
    // there is no usable index for that folder.
    static std::optional<std::vector<std::shared_ptr<MediaItem>>> itemsFromIndex(const std::filesystem::path& folder,
                                                                                const std::filesystem::path& indexFile);
    // List order: title, then artist, ignoring ASCII case, then path.
    static bool listsBefore(const MediaItem& a, const MediaItem& b);

    // Scans `folder` recursively at once, reusing the entries of `indexFile` whose path, size and
    // modification time are unchanged, and rewrites the index (atomically) when anything changed.
    // A missing folder gives an empty library.
    MusicLibrary(std::filesystem::path folder, std::filesystem::path indexFile);

    // Scans again.
    foundation::Status reload();
    // Songs sorted by title, then artist, then path (how the picker lists them).
    const std::vector<std::shared_ptr<MediaItem>>& items() const { return m_items; }
    std::shared_ptr<MediaItem> itemWithPersistentID(std::uint64_t persistentID) const;
    const std::filesystem::path& folder() const { return m_folder; }
    const std::filesystem::path& indexFile() const { return m_indexFile; }

    struct ScanStats {
        std::size_t files = 0;   // audio files found
        std::size_t reused = 0;  // taken from the index without opening the file
        std::size_t read = 0;    // opened and read
    };
    const ScanStats& lastScanStats() const { return m_stats; }
    // Why the last scan could not write its index, if it could not (the library still works).
    const std::optional<foundation::Error>& indexError() const { return m_indexError; }

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_indexFile;
    std::vector<std::shared_ptr<MediaItem>> m_items;
    ScanStats m_stats;
    std::optional<foundation::Error> m_indexError;
};

}  // namespace media
