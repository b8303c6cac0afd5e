#pragma once
// The application container (the phone's sandbox): Documents/, tmp/, Library/Preferences/.
#include <filesystem>
#include <string>

namespace foundation {

class Container {
public:
    // Default: $XDG_DATA_HOME/tonesmith (else ~/.local/share/tonesmith). Creates the folders.
    static const std::filesystem::path& home();
    // Switches the container (--home, tests). Creates the folders; resets the standard defaults.
    static void setHome(const std::filesystem::path& home);

    static std::filesystem::path documents();     // home/Documents
    static std::filesystem::path temporary();     // home/tmp
    static std::filesystem::path preferences();   // home/Library/Preferences
    static std::filesystem::path library();       // home/Library
    // Files that can be rebuilt at any time (computed waveforms, the music library index): $XDG_CACHE_HOME/tonesmith (else
    // ~/.cache/tonesmith) for the default container, home/Library/Caches for one set with setHome.
    // Created on first use.
    static std::filesystem::path caches();
};

// An XDG base folder: $`variable` when it is an absolute path (relative ones are ignored, as the
// XDG rules say), else $HOME/`underHome`; empty without either.
std::filesystem::path xdgBaseFolder(const char* variable, const std::filesystem::path& underHome);

// The locale's country code ("US", "DE"): TONESMITH_COUNTRY, else from LC_ALL/LANG, else "US".
std::string currentCountryCode();
// The locale's language code ("en").
std::string currentLanguageCode();

}  // namespace foundation
