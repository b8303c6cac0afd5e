#pragma once
// The application bundle: resources/ in the source or install tree.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"

namespace foundation {

class Bundle {
public:
    // The main bundle: TONESMITH_RESOURCES, else resources/ beside the executable, else the
    // source tree's resources/.
    static Bundle& mainBundle();
    static void setMainBundlePath(const std::filesystem::path& path);
    explicit Bundle(std::filesystem::path root);

    const std::filesystem::path& bundlePath() const { return m_root; }
    // Path of a resource by name and type ("Categories", "plist"); nullopt when absent. Looks in
    // the root, then in the preferred language's .lproj folder.
    std::optional<std::filesystem::path> pathForResource(const std::string& name, const std::string& type) const;
    // Name may carry its extension already ("Back.png").
    std::optional<std::filesystem::path> pathForResource(const std::string& nameWithType) const;

    // Localised string from the preferred language's Localizable.strings (falling back to
    // English). A missing key answers `value` when that is non-empty, else the key itself.
    std::string localizedString(const std::string& key, const std::string& value = {},
                                const std::string& table = "Localizable") const;
    // The preferred language actually used for lookups.
    std::string preferredLocalization() const;

    Value infoDictionary() const;          // Info.plist
    std::string bundleIdentifier() const;  // CFBundleIdentifier
    std::string version() const;           // CFBundleShortVersionString (else CFBundleVersion)

    // Drops cached string tables and the chosen language (after the language changes).
    void reload();

private:
    std::string chooseLocalization(const std::vector<std::string>& languages) const;
    std::filesystem::path m_root;
    mutable std::mutex m_mutex;
    mutable std::map<std::string, StringTable> m_tables;
    mutable std::optional<Value> m_info;
    // The language chosen for the preferred-language list it was chosen for.
    mutable std::optional<std::string> m_localization;
    mutable std::vector<std::string> m_localizationFor;
};

// Shorthand for mainBundle().localizedString(key, "").
std::string NSLocalizedString(const std::string& key);

}  // namespace foundation
