/*
 * Provides the shared offer-wall client and the checks on its identifiers. The local client
 * connects only when both identifiers have the right form, then writes a record of the connection
 * to disk; the recording client just keeps what it was given.
 */
#include "platform/outside/OfferWall.h"

#include <cctype>
#include <mutex>

#include "platform/foundation/Container.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

namespace outside {

namespace {
std::mutex g_mutex;
std::shared_ptr<OfferWall> g_client;
}  // namespace

std::shared_ptr<OfferWall> OfferWall::shared() {
    std::lock_guard lock(g_mutex);
    // Made on first use under the lock, so two threads cannot create two clients. After setShared
    // with null, the next call makes a fresh local one.
    if (!g_client) g_client = std::make_shared<LocalOfferWall>();
    return g_client;
}

void OfferWall::setShared(std::shared_ptr<OfferWall> client) {
    std::lock_guard lock(g_mutex);
    g_client = std::move(client);
}

bool OfferWall::isValidAppID(const std::string& id) {
    if (id.size() != 36) return false;
    for (size_t i = 0; i < id.size(); ++i) {
        // Groups of 8, 4, 4, 4 and 12 put the dashes at 8, 13, 18 and 23, and 32 digits plus 4
        // dashes make 36. Upper-case hex is refused.
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        char c = id[i];
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool OfferWall::isValidSecretKey(const std::string& key) {
    if (key.size() != 20) return false;
    // Taken as unsigned char because isalnum is undefined for negative values.
    for (unsigned char c : key)
        if (!std::isalnum(c)) return false;
    return true;
}

std::filesystem::path LocalOfferWall::recordPath() {
    return foundation::Container::library() / "OfferWall" / "Connection.plist";
}

void LocalOfferWall::connect(const std::string& appID, const std::string& secretKey, const foundation::Dictionary& options) {
    auto logging = options.find(kOptionEnableLogging);
    m_logging = logging == options.end() || logging->second.asBool(true);
    if (!isValidAppID(appID) || !isValidSecretKey(secretKey)) {
        // Launch goes on without the offer wall; the key itself stays out of the log.
        foundation::Log("OfferWall: refusing to connect with a malformed app identifier or secret key");
        // A refused call also ends an earlier successful connection.
        m_connected = false;
        return;
    }
    // Set before the record is written: a failed write is at most logged and leaves the client
    // connected.
    m_connected = true;
    std::error_code ec;
    std::filesystem::create_directories(recordPath().parent_path(), ec);
    foundation::Dictionary record{{"appID", appID}, {"loggingEnabled", m_logging}, {"connected", foundation::Date::now()}};
    auto status = foundation::writePropertyListAtomically(foundation::Value(record), recordPath());
    if (!status && m_logging) foundation::Log("OfferWall: %s", status.message().c_str());
    if (m_logging) foundation::Log("OfferWall: connected as %s", appID.c_str());
}

void RecordingOfferWall::connect(const std::string& appID, const std::string& secretKey, const foundation::Dictionary& options) {
    // No form checks here: any call counts as a connection, even with empty identifiers.
    journal("offerWall.connect");
    connections.push_back({appID, secretKey, options});
}

}  // namespace outside
