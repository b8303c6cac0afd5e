/*
 * Keeps the process-wide backend client and two kinds of it: one working from files in the
 * container, one noting its calls in a journal. Configuring the local client gives the application
 * a registrar, which later answers with a device token kept on disk. The token passed to
 * setDeviceTokenFromData goes into the installation record, and a save copies that record and
 * writes it in a background job. g_mutex guards the shared pointer; m_mutex guards one client's
 * identifier, key flag and token.
 */
#include "platform/outside/Backend.h"

#include <random>

#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"

namespace outside {

namespace {

std::mutex g_mutex;
std::shared_ptr<Backend> g_backend;

}  // namespace

// Creates a LocalBackend on first use, and again after setShared was given null. The caller gets
// its own reference, so a replaced client lives on while someone still uses it.
std::shared_ptr<Backend> Backend::shared() {
    std::lock_guard lock(g_mutex);
    if (!g_backend) g_backend = std::make_shared<LocalBackend>();
    return g_backend;
}

void Backend::setShared(std::shared_ptr<Backend> backend) {
    std::lock_guard lock(g_mutex);
    g_backend = std::move(backend);
}

std::filesystem::path LocalBackend::installationPath() {
    return foundation::Container::library() / "Backend" / "Installation.plist";
}

// Two lowercase digits per byte, high half first: 0xa7 becomes "a7", and an empty token gives an
// empty string.
std::string LocalBackend::hex(const foundation::Data& data) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto byte : data) {
        out += digits[byte >> 4];
        out += digits[byte & 0xf];
    }
    return out;
}

void LocalBackend::setApplicationId(const std::string& applicationID, const std::string& clientKey) {
    {
        std::lock_guard lock(m_mutex);
        m_applicationID = applicationID;
        m_hasClientKey = !clientKey.empty();
    }
    // The registrar outlives this call, so it holds the client weakly. Once the client is gone, or
    // while it lacks an identifier or a key, registration fails with code 3010.
    std::weak_ptr<LocalBackend> weak = weak_from_this();
    ui::Application::sharedApplication().setRemoteNotificationRegistrar(
        [weak](unsigned, ui::Application::TokenCallback done) {
            auto self = weak.lock();
            if (!self || !self->isConfigured()) {
                done(foundation::Result<foundation::Data>::failure("remote notifications are not configured", 3010));
                return;
            }
            done(self->deviceTokenForRegistration());
        });
}

bool LocalBackend::isConfigured() const {
    std::lock_guard lock(m_mutex);
    return !m_applicationID.empty() && m_hasClientKey;
}

// A stored file counts only when it holds exactly 32 bytes; otherwise random bytes are drawn and
// saved for later registrations. A failed save is logged and the token still returned, so the next
// call may draw a different one.
foundation::Data LocalBackend::deviceTokenForRegistration() {
    auto file = installationPath().parent_path() / "DeviceToken";
    if (auto stored = foundation::readFile(file); stored && stored->size() == 32)
        return foundation::Data(stored->begin(), stored->end());
    std::random_device device;
    foundation::Data token(32);
    for (auto& byte : token) byte = static_cast<std::uint8_t>(device() & 0xff);
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (auto status = foundation::writeFileAtomically(file, std::string(token.begin(), token.end())); !status)
        foundation::Log("Backend: cannot save the device token: %s", status.message().c_str());
    return token;
}

void LocalBackend::setDeviceTokenFromData(const foundation::Data& token) {
    std::lock_guard lock(m_mutex);
    m_deviceToken = token;
}

foundation::Dictionary LocalBackend::installation() const {
    std::lock_guard lock(m_mutex);
    return {{"applicationId", m_applicationID},
            {"deviceToken", hex(m_deviceToken)},
            {"deviceType", "linux"},
            {"appVersion", foundation::Bundle::mainBundle().version()},
            {"updatedAt", foundation::Date::now()}};
}

void LocalBackend::saveInstallationInBackground(std::function<void(foundation::Status)> done) {
    // Copied on the calling thread: a token set after this call has to wait for the next save.
    foundation::Value record(installation());
    auto path = installationPath();
    foundation::BackgroundWork::shared().schedule(
        [record, path](const foundation::CancellationToken&) {
            std::error_code ec;
            std::filesystem::create_directories(path.parent_path(), ec);
            auto status = foundation::writePropertyListAtomically(record, path);
            if (!status) foundation::Log("Backend: cannot save the installation: %s", status.message().c_str());
            return status;
        },
        [done = std::move(done)](foundation::Status status) {
            if (done) done(status);
        });
}

void LocalBackend::handlePush(const foundation::Dictionary& payload) {
    const foundation::Value aps = foundation::Value(payload)["aps"];
    std::string message;
    const auto& alert = aps["alert"];
    if (alert.isString()) {
        message = alert.asString();
    } else if (alert.isDictionary()) {
        message = alert["body"].asString();
    }
    // Comes before the check for text, so a push with only a badge updates the icon and shows no
    // alert.
    if (aps.contains("badge")) ui::Application::sharedApplication().setApplicationIconBadgeNumber(aps["badge"].asInteger());
    if (message.empty()) return;
    auto info = foundation::Bundle::mainBundle().infoDictionary();
    std::string title = info["CFBundleDisplayName"].asString(info["CFBundleName"].asString());
    m_lastAlert = std::make_shared<ui::AlertView>(title, message, std::weak_ptr<ui::AlertViewDelegate>(), "OK");
    m_lastAlert->show();
}

void RecordingBackend::setApplicationId(const std::string& id, const std::string& key) {
    journal("backend.setApplicationId");
    applicationID = id;
    clientKey = key;
}

void RecordingBackend::setDeviceTokenFromData(const foundation::Data& token) {
    journal("backend.setDeviceToken");
    deviceToken = token;
}

void RecordingBackend::saveInstallationInBackground(std::function<void(foundation::Status)> done) {
    journal("backend.saveInstallation");
    ++saves;
    // Posted rather than called directly, so a caller on the main loop is not called back before
    // this method returns.
    if (done) foundation::RunLoop::main().post([done] { done(foundation::Status()); });
}

void RecordingBackend::handlePush(const foundation::Dictionary& payload) {
    journal("backend.handlePush");
    pushes.push_back(payload);
}

}  // namespace outside
