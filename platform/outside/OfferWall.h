#pragma once
// The offer-wall service's client: connected once at launch with the app's identifier on the
// service and its secret key. The local client checks the identifiers' forms and records the
// connection in Library/OfferWall/Connection.plist; the secret key is never written anywhere.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/outside/CallJournal.h"

namespace outside {

class OfferWall {
public:
    // Option key: a boolean that turns the client's logging on or off.
    static constexpr const char* kOptionEnableLogging = "EnableLogging";

    virtual ~OfferWall() = default;
    virtual void connect(const std::string& appID, const std::string& secretKey, const foundation::Dictionary& options) = 0;
    virtual bool isConnected() const = 0;

    static std::shared_ptr<OfferWall> shared();
    static void setShared(std::shared_ptr<OfferWall> client);

    // Forms of the identifiers: a lower-case 8-4-4-4-12 UUID and 20 letters and digits.
    static bool isValidAppID(const std::string& appID);
    static bool isValidSecretKey(const std::string& key);
};

class LocalOfferWall : public OfferWall {
public:
    void connect(const std::string& appID, const std::string& secretKey, const foundation::Dictionary& options) override;
    bool isConnected() const override { return m_connected; }
    bool loggingEnabled() const { return m_logging; }
    static std::filesystem::path recordPath();

private:
    bool m_connected = false;
    bool m_logging = true;
};

class RecordingOfferWall : public OfferWall, public Journaled {
public:
    struct Connection {
        std::string appID;
        std::string secretKey;
        foundation::Dictionary options;
    };
    void connect(const std::string& appID, const std::string& secretKey, const foundation::Dictionary& options) override;
    bool isConnected() const override { return !connections.empty(); }
    std::vector<Connection> connections;
};

}  // namespace outside
