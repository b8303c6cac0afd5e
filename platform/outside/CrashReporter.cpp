/*
 * Notices at startup that the previous session did not end cleanly and keeps a local report of it.
 * startManager writes a marker file that markCleanExit removes on normal termination, so a marker
 * found at the next start stands for a crash and its contents become the report. One process-wide
 * reporter is shared and can be replaced, for instance by the recording one, which journals the
 * calls and stores their arguments.
 */
#include "platform/outside/CrashReporter.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <random>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/outside/Settings.h"
#include "platform/ui/Application.h"

namespace outside {

namespace {

// Guards g_reporter, both its creation on first use and its replacement.
std::mutex g_mutex;
std::shared_ptr<CrashReporter> g_reporter;

// Each byte becomes two digits with a leading zero kept, so the result is always twice as long as
// bytes; the buffer's third char holds the terminating NUL.
std::string randomHex(size_t bytes) {
    std::random_device device;
    std::string out;
    char buffer[3];
    for (size_t i = 0; i < bytes; ++i) {
        std::snprintf(buffer, sizeof buffer, "%02x", device() & 0xff);
        out += buffer;
    }
    return out;
}

std::filesystem::path markerPath() { return LocalCrashReporter::folder() / "Session.plist"; }

}  // namespace

std::shared_ptr<CrashReporter> CrashReporter::shared() {
    std::lock_guard lock(g_mutex);
    // The constructor runs with g_mutex held, so it must not call shared() itself. After
    // setShared(nullptr) the next call lands here and makes a new local reporter.
    if (!g_reporter) g_reporter = std::make_shared<LocalCrashReporter>();
    return g_reporter;
}

void CrashReporter::setShared(std::shared_ptr<CrashReporter> reporter) {
    std::lock_guard lock(g_mutex);
    g_reporter = std::move(reporter);
}

std::filesystem::path LocalCrashReporter::folder() { return foundation::Container::library() / "CrashReporter"; }

LocalCrashReporter::LocalCrashReporter() {
    m_terminate = foundation::NotificationCenter::defaultCenter().addObserver(
        ui::ApplicationWillTerminateNotification, nullptr, [this](const foundation::Notification&) { markCleanExit(); });
}

void LocalCrashReporter::configureWithIdentifier(const std::string& betaIdentifier, const std::string& liveIdentifier,
                                                 std::weak_ptr<CrashReporterDelegate> delegate) {
    m_beta = betaIdentifier;
    m_live = liveIdentifier;
    m_delegate = std::move(delegate);
}

void LocalCrashReporter::startManager() {
    // Only the first call has an effect, so the identifiers, delegate and status must be set
    // before it.
    if (m_started) return;
    m_started = true;
    bool storeBuild = Settings::shared().stringForKey(settings::kStoreBuild) == "true";
    m_activeIdentifier = storeBuild ? m_live : m_beta;

    std::error_code ec;
    std::filesystem::create_directories(folder(), ec);

    std::optional<std::string> custom;
    if (auto delegate = m_delegate.lock()) custom = delegate->customDeviceIdentifierForUpdateManager(*this);
    // With no delegate, or one that supplies nothing, custom stays empty and the stored identifier
    // is used.
    if (custom) {
        m_deviceIdentifier = *custom;
    } else {
        // Our own identification: a random identifier kept in the container.
        auto idFile = folder() / "DeviceIdentifier";
        auto stored = foundation::readFile(idFile);
        // 32 is the length randomHex(16) produces; a missing file or one of another length is
        // replaced by a new identifier. If saving fails, the new one still serves this session.
        if (stored && stored->size() == 32) {
            m_deviceIdentifier = *stored;
        } else {
            m_deviceIdentifier = randomHex(16);
            if (auto status = foundation::writeFileAtomically(idFile, m_deviceIdentifier); !status)
                foundation::Log("CrashReporter: cannot save the device identifier: %s", status.message().c_str());
        }
    }

    // A marker left behind is a session that never reached a clean exit.
    auto previous = foundation::readPropertyList(markerPath());
    m_didCrash = previous.ok();
    if (m_didCrash) {
        // A marker that is not a dictionary still yields a report, holding just the detection time
        // and device identifier.
        foundation::Dictionary report = previous->isDictionary() ? previous->asDictionary() : foundation::Dictionary{};
        report["detected"] = foundation::Date::now();
        report["deviceIdentifier"] = m_deviceIdentifier;
        bool send = m_status == CrashManagerStatus::AutoSend;
        auto dir = folder() / (send ? "Sent" : "Reports");
        std::filesystem::create_directories(dir, ec);
        // The random suffix keeps two reports made within the same second apart.
        auto file = dir / ("Crash-" + std::to_string(static_cast<long long>(foundation::Date::now().secondsSince1970)) +
                           "-" + randomHex(4) + ".plist");
        if (foundation::writePropertyListAtomically(foundation::Value(report), file)) m_lastReport = file;
    }

    // These entries describe the running session and are what the next start copies into its
    // report if this one crashes.
    foundation::Dictionary marker{{"appIdentifier", m_activeIdentifier},
                                  {"version", foundation::Bundle::mainBundle().version()},
                                  {"pid", static_cast<long long>(::getpid())},
                                  {"started", foundation::Date::now()}};
    auto status = foundation::writePropertyListAtomically(foundation::Value(marker), markerPath());
    if (!status) foundation::Log("CrashReporter: %s", status.message().c_str());
}

void LocalCrashReporter::markCleanExit() {
    // Without this check, a process that never started the manager would delete the marker of an
    // earlier crash before it was reported.
    if (!m_started) return;
    std::error_code ec;
    std::filesystem::remove(markerPath(), ec);
}

void RecordingCrashReporter::configureWithIdentifier(const std::string& beta, const std::string& live,
                                                     std::weak_ptr<CrashReporterDelegate> d) {
    journal("crashReporter.configure");
    betaIdentifier = beta;
    liveIdentifier = live;
    delegate = std::move(d);
}

void RecordingCrashReporter::setCrashManagerStatus(CrashManagerStatus s) {
    journal("crashReporter.setCrashManagerStatus");
    status = s;
}

void RecordingCrashReporter::startManager() {
    journal("crashReporter.start");
    started = true;
}

}  // namespace outside
