#pragma once
// The crash and update reporter. The local reporter keeps everything on this machine: starting it
// writes a marker file for the running session; a clean termination removes it. A marker found
// at the next start means the last session ended abnormally, and a report of it is written to
// Library/CrashReporter/Reports/ (with automatic sending it is filed at once under Sent/; nothing
// leaves the machine).
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/outside/CallJournal.h"

namespace outside {

class CrashReporter;

class CrashReporterDelegate {
public:
    virtual ~CrashReporterDelegate() = default;
    // A device identifier of the application's own; nullopt lets the reporter identify the device.
    virtual std::optional<std::string> customDeviceIdentifierForUpdateManager(CrashReporter&) { return std::nullopt; }
};

enum class CrashManagerStatus { Disabled, AlwaysAsk, AutoSend };

class CrashReporter {
public:
    virtual ~CrashReporter() = default;
    // Identifiers for test builds and for store builds (32 lower-case hex digits each).
    virtual void configureWithIdentifier(const std::string& betaIdentifier, const std::string& liveIdentifier,
                                         std::weak_ptr<CrashReporterDelegate> delegate) = 0;
    virtual void setCrashManagerStatus(CrashManagerStatus status) = 0;
    virtual void startManager() = 0;

    static std::shared_ptr<CrashReporter> shared();
    static void setShared(std::shared_ptr<CrashReporter> reporter);
};

class LocalCrashReporter : public CrashReporter {
public:
    LocalCrashReporter();
    void configureWithIdentifier(const std::string& betaIdentifier, const std::string& liveIdentifier,
                                 std::weak_ptr<CrashReporterDelegate> delegate) override;
    void setCrashManagerStatus(CrashManagerStatus status) override { m_status = status; }
    void startManager() override;
    // Removes the session marker (done on the application's termination notification).
    void markCleanExit();

    bool isStarted() const { return m_started; }
    bool didCrashInLastSession() const { return m_didCrash; }
    // The identifier in use: the store one when the "StoreBuild" setting is true, else the test one.
    const std::string& activeIdentifier() const { return m_activeIdentifier; }
    const std::string& deviceIdentifier() const { return m_deviceIdentifier; }
    // The report written at this start, if any.
    const std::optional<std::filesystem::path>& lastReport() const { return m_lastReport; }

    static std::filesystem::path folder();

private:
    std::string m_beta;
    std::string m_live;
    std::weak_ptr<CrashReporterDelegate> m_delegate;
    CrashManagerStatus m_status = CrashManagerStatus::AlwaysAsk;
    bool m_started = false;
    bool m_didCrash = false;
    std::string m_activeIdentifier;
    std::string m_deviceIdentifier;
    std::optional<std::filesystem::path> m_lastReport;
    foundation::Observation m_terminate;
};

class RecordingCrashReporter : public CrashReporter, public Journaled {
public:
    void configureWithIdentifier(const std::string& betaIdentifier, const std::string& liveIdentifier,
                                 std::weak_ptr<CrashReporterDelegate> delegate) override;
    void setCrashManagerStatus(CrashManagerStatus status) override;
    void startManager() override;

    std::string betaIdentifier, liveIdentifier;
    std::weak_ptr<CrashReporterDelegate> delegate;
    CrashManagerStatus status = CrashManagerStatus::AlwaysAsk;
    bool started = false;
};

}  // namespace outside
