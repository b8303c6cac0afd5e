#pragma once
// The backend client: configured with the application identifier and client key, it keeps the
// current installation record (with the remote-notification device token), saves it in the
// background, answers the application's remote-notification registration, and presents remote
// notifications that arrive. The local client keeps the record in
// Library/Backend/Installation.plist; the client key is never written.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/outside/CallJournal.h"

namespace ui { class AlertView; }

namespace outside {

class Backend {
public:
    virtual ~Backend() = default;
    // Configures the client and installs it as the application's remote-notification registrar.
    virtual void setApplicationId(const std::string& applicationID, const std::string& clientKey) = 0;
    virtual bool isConfigured() const = 0;
    // The current installation's device token.
    virtual void setDeviceTokenFromData(const foundation::Data& token) = 0;
    // Saves the installation record in the background; `done` (optional) runs on the main loop.
    virtual void saveInstallationInBackground(std::function<void(foundation::Status)> done = {}) = 0;
    // Presents a received remote notification.
    virtual void handlePush(const foundation::Dictionary& payload) = 0;

    static std::shared_ptr<Backend> shared();
    static void setShared(std::shared_ptr<Backend> backend);
};

class LocalBackend : public Backend, public std::enable_shared_from_this<LocalBackend> {
public:
    void setApplicationId(const std::string& applicationID, const std::string& clientKey) override;
    bool isConfigured() const override;
    void setDeviceTokenFromData(const foundation::Data& token) override;
    void saveInstallationInBackground(std::function<void(foundation::Status)> done = {}) override;
    void handlePush(const foundation::Dictionary& payload) override;

    // The token this installation registers with: 32 bytes kept in the container.
    foundation::Data deviceTokenForRegistration();
    foundation::Dictionary installation() const;
    static std::filesystem::path installationPath();
    static std::string hex(const foundation::Data& data);
    // The alert of the last presented notification (null when none was presented).
    const std::shared_ptr<ui::AlertView>& lastAlert() const { return m_lastAlert; }

private:
    mutable std::mutex m_mutex;
    std::string m_applicationID;
    bool m_hasClientKey = false;
    foundation::Data m_deviceToken;
    std::shared_ptr<ui::AlertView> m_lastAlert;
};

class RecordingBackend : public Backend, public Journaled {
public:
    void setApplicationId(const std::string& applicationID, const std::string& clientKey) override;
    bool isConfigured() const override { return !applicationID.empty(); }
    void setDeviceTokenFromData(const foundation::Data& token) override;
    void saveInstallationInBackground(std::function<void(foundation::Status)> done = {}) override;
    void handlePush(const foundation::Dictionary& payload) override;

    std::string applicationID, clientKey;
    foundation::Data deviceToken;
    int saves = 0;
    std::vector<foundation::Dictionary> pushes;
};

}  // namespace outside
