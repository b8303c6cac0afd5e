/*
 * Looks up named settings as text, first in the process environment and then in a property list
 * that is read at the first lookup to need it. The typed getters all go through lookup and convert
 * its text, using the caller's fallback when the key is absent or, for numbers and booleans, when
 * the text does not parse. The loaded values are shared between threads under m_mutex, and reload
 * drops them so that the next lookup reads the file again.
 */
#include "platform/outside/Settings.h"

#include <cstdlib>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Text.h"

namespace outside {

// The object is never deleted, so code running during program exit can still read settings.
Settings& Settings::shared() {
    static Settings* settings = [] {
        auto* s = new Settings();
        s->m_fromMainBundle = true;
        return s;
    }();
    return *settings;
}

Settings::Settings(std::string plistPath) : m_path(std::move(plistPath)) {}

// "AdServer" becomes "TONESMITH_ADSERVER"; no separators are put between the words.
std::string Settings::environmentName(const std::string& key) {
    return "TONESMITH_" + foundation::asciiUpper(key);
}

void Settings::reload() {
    std::lock_guard lock(m_mutex);
    m_loaded = false;
    m_values.clear();
}

std::optional<std::string> Settings::lookup(const std::string& key) const {
    // A variable that is set but empty still counts as found: stringForKey then returns an empty
    // string, not the fallback.
    if (const char* env = std::getenv(environmentName(key).c_str())) return std::string(env);

    std::lock_guard lock(m_mutex);
    if (!m_loaded) {
        // Set before reading, so a missing or malformed file is tried and logged once, not at
        // every lookup, until reload.
        m_loaded = true;
        std::string path = m_path;
        if (m_fromMainBundle) {
            auto found = foundation::Bundle::mainBundle().pathForResource("Settings", "plist");
            path = found ? found->string() : std::string();
        }
        if (!path.empty()) {
            auto plist = foundation::readPropertyList(path);
            if (plist && plist->isDictionary()) {
                m_values = plist->asDictionary();
            } else {
                foundation::Log("Settings: cannot read %s", path.c_str());
            }
        }
    }
    auto it = m_values.find(key);
    if (it == m_values.end() || it->second.isNull()) return std::nullopt;
    // Numbers and booleans answer in their text form, so every setting reads as a string.
    if (it->second.isBoolean()) return std::string(it->second.asBool() ? "true" : "false");
    if (it->second.isInteger()) return std::to_string(it->second.asInteger());
    // Six decimals are kept: 0.5 becomes "0.500000", while 0.0000001 becomes "0.000000".
    if (it->second.isReal()) return std::to_string(it->second.asReal());
    return it->second.asString();
}

std::string Settings::stringForKey(const std::string& key, const std::string& fallback) const {
    return lookup(key).value_or(fallback);
}

double Settings::doubleForKey(const std::string& key, double fallback) const {
    auto text = lookup(key);
    if (!text || text->empty()) return fallback;
    char* end = nullptr;
    double value = std::strtod(text->c_str(), &end);
    // The whole text must be a number: "0.5" is accepted, but "0.5s" gives the fallback.
    return (end && *end == '\0') ? value : fallback;
}

bool Settings::boolForKey(const std::string& key, bool fallback) const {
    auto text = lookup(key);
    // A plist integer arrives here as text, so 1 is true and 0 false, while 2 gives the fallback.
    if (!text) return fallback;
    const std::string v = foundation::asciiLower(*text);
    if (v == "true" || v == "yes" || v == "1") return true;
    if (v == "false" || v == "no" || v == "0") return false;
    return fallback;
}

bool Settings::hasKey(const std::string& key) const { return lookup(key).has_value(); }

}  // namespace outside
