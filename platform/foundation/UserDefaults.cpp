/*
 * Keeps settings in memory as a dictionary read from a property list when the object is made.
 * Setters change just the memory; synchronize writes the file. The typed getters go through
 * objectForKey, which takes a copy under the object's mutex and converts it after unlocking. One
 * shared object serves the current container and is replaced when its file path changes.
 */
#include "platform/foundation/UserDefaults.h"

#include <memory>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

namespace foundation {

namespace {

// Guards standardSlot and retiredDefaults; hold it whenever either is touched. Each object's
// values have their own mutex.
std::mutex& standardMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<UserDefaults>& standardSlot() {
    static std::shared_ptr<UserDefaults> defaults;
    return defaults;
}

// Defaults replaced after a container switch stay alive: callers may hold references.
std::vector<std::shared_ptr<UserDefaults>>& retiredDefaults() {
    static std::vector<std::shared_ptr<UserDefaults>> all;
    return all;
}

}  // namespace

// The move leaves the slot null, so the next standardUserDefaults call reads the file afresh.
// Changes not yet synchronized are not written here.
void resetStandardUserDefaults() {
    std::lock_guard<std::mutex> lock(standardMutex());
    if (standardSlot()) retiredDefaults().push_back(std::move(standardSlot()));
}

// Fetch this again after a container switch: a reference kept from before still works, but reads
// and writes the old container's file.
UserDefaults& UserDefaults::standardUserDefaults() {
    // Resolved outside the lock: the bundle identifier and container have their own locks.
    std::string identifier = Bundle::mainBundle().bundleIdentifier();
    // With an empty identifier the file would be named just ".plist".
    if (identifier.empty()) identifier = "com.tonesmith.app";
    auto file = Container::preferences() / (identifier + ".plist");
    std::lock_guard<std::mutex> lock(standardMutex());
    auto& slot = standardSlot();
    if (!slot || slot->file() != file) {
        if (slot) retiredDefaults().push_back(std::move(slot));
        slot = std::make_shared<UserDefaults>(file);
    }
    return *slot;
}

UserDefaults::UserDefaults(std::filesystem::path file) : m_file(std::move(file)) {
    std::error_code ec;
    // No file is normal on a first start, so it leaves the values empty without a log entry.
    if (!std::filesystem::exists(m_file, ec)) return;
    auto loaded = readPropertyList(m_file);
    if (loaded && loaded->isDictionary()) {
        m_values = loaded->asDictionary();
    } else {
        // A damaged file must not stop the application; start empty and say so.
        LogString("user defaults unreadable, starting empty: " +
                  (loaded ? m_file.string() + ": not a dictionary" : loaded.message()));
    }
}

// An absent key gives a null Value.
Value UserDefaults::objectForKey(const std::string& key) const {
    {
        // The lock must end before preferredLanguages is called below: that takes the same mutex,
        // which is not recursive, and would deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_values.find(key);
        if (it != m_values.end()) return it->second;
    }
    // The system answers the language list even when the application never stored one.
    if (key == "AppleLanguages") {
        Array languages;
        for (const auto& l : preferredLanguages()) languages.emplace_back(l);
        return Value(std::move(languages));
    }
    return Value();
}

// A stored number comes back as text, 3.0 as "3"; an array, a dictionary or an absent key gives an
// empty string.
std::string UserDefaults::stringForKey(const std::string& key) const {
    Value v = objectForKey(key);
    return v.isString() || v.isNumber() ? v.asString() : std::string();
}

// An absent key and a value that can't be converted both give 0; use objectForKey to tell them
// apart.
std::int64_t UserDefaults::integerForKey(const std::string& key) const { return objectForKey(key).asInteger(0); }

double UserDefaults::doubleForKey(const std::string& key) const { return objectForKey(key).asReal(0); }

bool UserDefaults::boolForKey(const std::string& key) const { return objectForKey(key).asBool(false); }

// Returned by value because asArray refers into the temporary Value, which is gone once this
// statement ends.
Array UserDefaults::arrayForKey(const std::string& key) const { return objectForKey(key).asArray(); }

Dictionary UserDefaults::dictionaryForKey(const std::string& key) const { return objectForKey(key).asDictionary(); }

void UserDefaults::setObject(const Value& value, const std::string& key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Null is never stored: setting it is the same as removing the key.
    if (value.isNull()) m_values.erase(key);
    else m_values[key] = value;
}

void UserDefaults::removeObjectForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values.erase(key);
}

bool UserDefaults::synchronize() {
    Value snapshot;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The file is written from this snapshot after unlocking, so readers don't wait for the
        // disk. A change made meanwhile needs another synchronize.
        snapshot = Value(m_values);
    }
    auto status = writePropertyListAtomically(snapshot, m_file);
    if (!status) LogString("user defaults not saved: " + status.message());
    return status.ok();
}

// Never returns an empty list. Stored entries that are empty or not strings are skipped, and a
// stored value that is no array counts as having none.
std::vector<std::string> UserDefaults::preferredLanguages() const {
    std::vector<std::string> languages;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_values.find("AppleLanguages");
        if (it != m_values.end()) {
            for (const auto& v : it->second.asArray()) {
                if (v.isString() && !v.asString().empty()) languages.push_back(v.asString());
            }
        }
    }
    if (languages.empty()) languages.push_back(currentLanguageCode());
    return languages;
}

}  // namespace foundation
