#pragma once
// User defaults: typed values kept in Library/Preferences/<bundle id>.plist of the container.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace foundation {

class UserDefaults {
public:
    // The defaults of the current container (see Container). Reloaded when the container changes.
    static UserDefaults& standardUserDefaults();
    // Defaults backed by a given file (tests; a "restart" is a second object on the same file).
    explicit UserDefaults(std::filesystem::path file);

    Value objectForKey(const std::string& key) const;
    std::string stringForKey(const std::string& key) const;
    std::int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    bool boolForKey(const std::string& key) const;
    Array arrayForKey(const std::string& key) const;
    Dictionary dictionaryForKey(const std::string& key) const;

    void setObject(const Value& value, const std::string& key);
    void setInteger(std::int64_t value, const std::string& key) { setObject(Value(static_cast<long long>(value)), key); }
    void setDouble(double value, const std::string& key) { setObject(Value(value), key); }
    void setBool(bool value, const std::string& key) { setObject(Value(value), key); }
    void setString(const std::string& value, const std::string& key) { setObject(Value(value), key); }
    void removeObjectForKey(const std::string& key);

    // Writes the file atomically; true on success.
    bool synchronize();

    // The user's preferred languages: the stored "AppleLanguages" array, else the environment's
    // locale (LC_ALL, LC_MESSAGES, LANG), else "en".
    std::vector<std::string> preferredLanguages() const;

    const std::filesystem::path& file() const { return m_file; }

private:
    std::filesystem::path m_file;
    mutable std::mutex m_mutex;
    Dictionary m_values;
};

}  // namespace foundation
