/*
 * Finds resource files and translated strings under one root folder and keeps what it has parsed
 * until reload(). Lookups by name go through pathForResource, string lookups through
 * localizedString, and both first ask preferredLocalization which .lproj folder to use. Two kinds
 * of lock are at work: one guards the process-wide main bundle slot, the other each bundle's own
 * caches. The caches fill on demand inside const methods.
 */
#include "platform/foundation/Bundle.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "BuildFolders.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

namespace foundation {

namespace {

std::mutex& mainBundleMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<Bundle>& mainBundleSlot() {
    static std::shared_ptr<Bundle> bundle;
    return bundle;
}

// Bundles replaced by setMainBundlePath stay owned here, because mainBundle() hands out plain
// references that callers may still hold.
std::vector<std::shared_ptr<Bundle>>& retiredBundles() {
    static std::vector<std::shared_ptr<Bundle>> all;
    return all;
}

// Whether `path` (resolved) lies inside `folder`, which may be named through a link.
bool isInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    // The relative path tells the answer: /b/bin/app against /b gives "bin/app", inside, while
    // /c/app gives "../c/app", outside. A folder that cannot be resolved is compared as written.
    std::error_code ec;
    auto resolved = std::filesystem::weakly_canonical(folder, ec);
    if (ec) resolved = folder;
    auto rel = path.lexically_normal().lexically_relative(resolved.lexically_normal());
    return !rel.empty() && *rel.begin() != "..";
}

// Tries the candidates in order and takes the first that fits. The environment variable wins
// without a check that the folder exists. For /opt/x/bin/app the next two are /opt/x/bin/resources
// and /opt/x/share/tonesmith/resources.
std::filesystem::path defaultBundlePath() {
    if (const char* env = std::getenv("TONESMITH_RESOURCES"); env && *env) return env;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "resources";
    auto beside = exe.parent_path() / "resources";
    if (std::filesystem::is_directory(beside, ec)) return beside;
    auto installed = exe.parent_path().parent_path() / "share" / "tonesmith" / "resources";
    if (std::filesystem::is_directory(installed, ec)) return installed;
    // Only a binary that runs from its build tree uses the checkout's bundle: an installed copy
    // that lost its own must fail visibly, not run on whatever the checkout holds today.
    if (isInside(exe, TONESMITH_BINARY_DIR)) return std::filesystem::path(TONESMITH_SOURCE_DIR) / "resources";
    LogString("no bundle at " + installed.string() + " (set TONESMITH_RESOURCES to the resources folder)");
    return installed;
}

// Resource names come from our own plists and nibs; still, a name never reaches outside the bundle.
bool isSafeRelativeName(const std::string& name) {
    if (name.empty()) return false;
    std::filesystem::path p(name);
    if (p.is_absolute()) return false;
    // Compares whole components, so "a..b" passes while "a/../b" is refused even though it would
    // stay inside.
    for (const auto& part : p) {
        if (part == "..") return false;
    }
    return true;
}

bool isDirectory(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}

bool isFile(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}

}  // namespace

Bundle& Bundle::mainBundle() {
    std::lock_guard<std::mutex> lock(mainBundleMutex());
    auto& slot = mainBundleSlot();
    // Created on first use, so a path set before then means the default is never worked out.
    if (!slot) slot = std::make_shared<Bundle>(defaultBundlePath());
    return *slot;
}

void Bundle::setMainBundlePath(const std::filesystem::path& path) {
    std::lock_guard<std::mutex> lock(mainBundleMutex());
    auto& slot = mainBundleSlot();
    if (slot) retiredBundles().push_back(std::move(slot));
    slot = std::make_shared<Bundle>(path);
}

Bundle::Bundle(std::filesystem::path root) : m_root(std::move(root)) {}

std::optional<std::filesystem::path> Bundle::pathForResource(const std::string& name, const std::string& type) const {
    // The type may be given with its dot (".png") or without.
    std::string ext = !type.empty() && type[0] == '.' ? type.substr(1) : type;
    std::string file = ext.empty() ? name : name + "." + ext;
    return pathForResource(file);
}

std::optional<std::filesystem::path> Bundle::pathForResource(const std::string& nameWithType) const {
    // A refused name looks the same to the caller as a missing resource.
    if (!isSafeRelativeName(nameWithType)) return std::nullopt;
    auto direct = m_root / nameWithType;
    if (isFile(direct) || isDirectory(direct)) return direct;
    std::string lang = preferredLocalization();
    // After the root, the preferred language is tried, then English, then Base. When the preferred
    // language is already "en", its folder is merely checked twice.
    for (const std::string& l : {lang, std::string("en"), std::string("Base")}) {
        auto localized = m_root / (l + ".lproj") / nameWithType;
        if (isFile(localized) || isDirectory(localized)) return localized;
    }
    return std::nullopt;
}

std::string Bundle::preferredLocalization() const {
    // Not under m_mutex: the standard defaults ask this bundle for its identifier.
    auto languages = UserDefaults::standardUserDefaults().preferredLanguages();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The cached choice counts only for the list it was made from, so a changed language list
        // triggers a new choice even without reload().
        if (m_localization && m_localizationFor == languages) return *m_localization;
    }
    std::string chosen = chooseLocalization(languages);
    // The folder checks above ran unlocked, so two threads may both choose. Each stores its choice
    // and list together under one lock, which keeps the pair matched.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_localization = chosen;
    m_localizationFor = languages;
    return chosen;
}

std::string Bundle::chooseLocalization(const std::vector<std::string>& languages) const {
    for (const auto& language : languages) {
        // The language becomes a single folder name, so an entry with a slash is skipped.
        if (!isSafeRelativeName(language) || language.find('/') != std::string::npos) continue;
        if (isDirectory(m_root / (language + ".lproj"))) return language;
        // "de-DE" and "de_DE" fall back to "de".
        auto base = language.substr(0, language.find_first_of("-_"));
        if (isDirectory(m_root / (base + ".lproj"))) return base;
    }
    if (isDirectory(m_root / "en.lproj")) return "en";
    if (isDirectory(m_root / "Base.lproj")) return "Base";
    return "en";
}

std::string Bundle::localizedString(const std::string& key, const std::string& value, const std::string& table) const {
    const std::string name = table.empty() ? "Localizable" : table;
    std::string lang = preferredLocalization();
    // Takes m_mutex itself and copies the string out before releasing it. The mutex is not
    // recursive, so preferredLocalization() has to run before this, not inside it.
    auto lookup = [&](const std::string& language) -> std::optional<std::string> {
        std::string cacheKey = language + "/" + name;
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_tables.find(cacheKey);
        if (it == m_tables.end()) {
            StringTable loaded;
            auto file = m_root / (language + ".lproj") / (name + ".strings");
            if (isFile(file)) {
                auto parsed = readStringsFile(file);
                if (parsed) loaded = std::move(*parsed);
                else LogString("string table unreadable: " + parsed.message());
            }
            // A missing or unreadable table is stored as an empty one, so the file is not tried
            // again, nor the error logged again, until reload().
            it = m_tables.emplace(cacheKey, std::move(loaded)).first;
        }
        auto found = it->second.find(key);
        if (found == it->second.end()) return std::nullopt;
        return found->second;
    };
    // An entry with empty text still counts as found and is returned as it is; only an absent key
    // moves on to English.
    if (auto s = lookup(lang)) return *s;
    if (lang != "en") {
        if (auto s = lookup("en")) return *s;
    }
    return value.empty() ? key : value;
}

Value Bundle::infoDictionary() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_info) {
        auto file = m_root / "Info.plist";
        auto loaded = isFile(file) ? readPropertyList(file) : Result<Value>::failure("no Info.plist");
        // A missing, unreadable or non-dictionary file is remembered as an empty dictionary, so
        // callers can always look up keys in the result.
        m_info = loaded && loaded->isDictionary() ? *loaded : Value(Dictionary{});
    }
    return *m_info;
}

std::string Bundle::bundleIdentifier() const { return infoDictionary()["CFBundleIdentifier"].asString(); }

std::string Bundle::version() const {
    Value info = infoDictionary();
    std::string v = info["CFBundleShortVersionString"].asString();
    return v.empty() ? info["CFBundleVersion"].asString() : v;
}

void Bundle::reload() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tables.clear();
    m_info.reset();
    // Clearing the choice is enough: the list kept beside it is ignored while no choice is stored.
    m_localization.reset();
}

std::string NSLocalizedString(const std::string& key) { return Bundle::mainBundle().localizedString(key, ""); }

}  // namespace foundation
