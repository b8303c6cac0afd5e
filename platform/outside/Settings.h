#pragma once
// The build's service identifiers and server addresses, read from the bundle's Settings.plist.
// Every key can be overridden by the environment variable TONESMITH_<KEY> (the key upper-cased),
// so a deployment or a test can point the application elsewhere without rebuilding.
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace outside {

// Keys of Settings.plist.
namespace settings {
inline constexpr const char* kEventAnalyticsKey = "EventAnalyticsKey";         // 20 upper-case alphanumerics
inline constexpr const char* kHitAnalyticsTrackingId = "HitAnalyticsTrackingId";  // "AA-12345678-12"
inline constexpr const char* kOfferWallAppId = "OfferWallAppId";               // lower-case UUID
inline constexpr const char* kOfferWallSecretKey = "OfferWallSecretKey";       // 20 mixed-case alphanumerics
inline constexpr const char* kRatePromptAppId = "RatePromptAppId";             // 9 digits
inline constexpr const char* kCrashReporterBetaId = "CrashReporterBetaId";     // 32 lower-case hex
inline constexpr const char* kCrashReporterLiveId = "CrashReporterLiveId";     // 32 lower-case hex
inline constexpr const char* kBackendApplicationId = "BackendApplicationId";   // 40 alphanumerics
inline constexpr const char* kBackendClientKey = "BackendClientKey";           // 40 alphanumerics
inline constexpr const char* kAdUnitId = "AdUnitId";                           // prefix, 16 digits, '/', 10 digits
inline constexpr const char* kContentServer = "ContentServer";
inline constexpr const char* kAdServer = "AdServer";
inline constexpr const char* kVideoServer = "VideoServer";
inline constexpr const char* kInstructionVideo = "InstructionVideo";
inline constexpr const char* kStorePage = "StorePage";                         // "%@" receives the store id
inline constexpr const char* kStoreBuild = "StoreBuild";                       // true: store identifiers
// "probe" (default): connect to the content server; "reachable" / "unreachable": fixed answer.
inline constexpr const char* kReachability = "Reachability";
inline constexpr const char* kReachabilityTimeout = "ReachabilityTimeout";     // seconds
// What this machine can share through the composers (booleans), and the mail sender's address.
inline constexpr const char* kCanSendMail = "CanSendMail";
inline constexpr const char* kCanSendText = "CanSendText";
inline constexpr const char* kTweetService = "TweetService";
inline constexpr const char* kMailSender = "MailSender";                       // "Name <address>"
// false: the editor's strip shows the stock wave picture instead of the song's waveform.
inline constexpr const char* kRealWaveform = "RealWaveform";
// The format the create screen saves in until the user chooses one: "m4r", "m4a", "ogg" or "mp3".
inline constexpr const char* kToneFormat = "ToneFormat";
}  // namespace settings

class Settings {
public:
    // The settings of the main bundle.
    static Settings& shared();
    // Settings from an explicit file (tests); a missing or malformed file gives no values.
    explicit Settings(std::string plistPath);

    // The environment's value when set, else the plist's, else `fallback`.
    std::string stringForKey(const std::string& key, const std::string& fallback = {}) const;
    double doubleForKey(const std::string& key, double fallback) const;
    // "true", "yes" or "1" (any case) is true, "false", "no" or "0" false; anything else is `fallback`.
    bool boolForKey(const std::string& key, bool fallback) const;
    bool hasKey(const std::string& key) const;

    // "TONESMITH_" + the key upper-cased.
    static std::string environmentName(const std::string& key);

    // Re-reads the file (after the main bundle moved).
    void reload();

private:
    Settings() = default;
    std::optional<std::string> lookup(const std::string& key) const;

    std::string m_path;
    bool m_fromMainBundle = false;
    mutable std::mutex m_mutex;
    mutable bool m_loaded = false;
    mutable foundation::Dictionary m_values;
};

}  // namespace outside
