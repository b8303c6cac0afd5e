#pragma once
// The development content server's request handling. A content folder holds:
//   lists/*.plist   info-page content, chosen by the request's aid, lid and rid (below)
//   media/*         pictures, served under /newinfos/media/
//   ads/banner.plist  the house ad's descriptor ("image", "click", "network"), served at /ads/banner
// and, whatever the folder holds, a small HTML page at /embed/<id> for the video addresses.
//
// GET /newinfos/output/data.php?aid=A&lid=L&rid=R&scaleFactor=S answers the first list found of
// A-L-R, A-L, L-R, L, A and default (L also tried as its language alone, "de" for "de-DE"). Values
// that are not plain names are never used to form a path. With a scale of 2 or more, an entry's
// "Filename" names the "@2x" picture when the media folder has one.
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace contentserver {

// The server the development tool runs: slow or stalled clients cannot take it over. Reads time
// out quickly, and every connection gets a thread of its own (up to `maxConnections` at once,
// threads are made as needed and kept), so one that trickles its request never keeps a new one
// waiting for a worker. A request's line and headers must be in within `headerDeadline` however
// slowly they trickle, and one client address holds at most `perClient` connections at once
// (more are closed at once), so no client can hold every worker.
class Server : public httplib::Server {
public:
    explicit Server(int maxConnections = 256, std::chrono::milliseconds readTimeout = std::chrono::milliseconds(2000),
                    std::chrono::milliseconds headerDeadline = std::chrono::milliseconds(5000), int perClient = 32);
    ~Server() override;

private:
    bool process_and_close_socket(socket_t sock) override;
    bool admit(const std::string& address);
    void release(const std::string& address);

    std::chrono::milliseconds m_readTimeout;
    std::chrono::milliseconds m_headerDeadline;
    int m_perClient;
    std::mutex m_clientsMutex;
    std::map<std::string, int> m_clients;
};

// Installs the handlers for `contentDir` on `server`.
void installHandlers(httplib::Server& server, const std::filesystem::path& contentDir);

// The content list for a request, or none (exposed for tests).
std::optional<std::filesystem::path> chooseList(const std::filesystem::path& contentDir, const std::string& aid,
                                                const std::string& lid, const std::string& rid);

// The answer body for a content request: the chosen list as an XML property list, file names
// adjusted to the scale; none when no list fits.
std::optional<std::string> contentBody(const std::filesystem::path& contentDir, const std::string& aid,
                                       const std::string& lid, const std::string& rid, int scaleFactor);

// A name made of letters, digits, '.', '_' and '-' that does not start with '.'.
bool isPlainName(const std::string& name);

}  // namespace contentserver
