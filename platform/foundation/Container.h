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
};

// The locale's country code ("US", "DE"): TONESMITH_COUNTRY, else from LC_ALL/LANG, else "US".
std::string currentCountryCode();
// The locale's language code ("en").
std::string currentLanguageCode();

}  // namespace foundation
