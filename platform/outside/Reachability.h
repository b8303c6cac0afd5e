#pragma once
// Answers whether the internet can be reached now: a quick TCP connect to the content server's
// host and port with a short time-out. The "Reachability" setting (TONESMITH_REACHABILITY) can fix
// the answer: "reachable" or "unreachable"; anything else probes.
#include <memory>
#include <optional>
#include <string>

namespace outside {

enum class NetworkStatus { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

class Reachability {
public:
    // The internet test: the content server from the settings.
    static std::shared_ptr<Reachability> reachabilityForInternetConnection();
    // A probe of one host and port.
    static std::shared_ptr<Reachability> reachabilityWithHost(const std::string& host, int port, double timeout = 0.5);
    // A fixed answer for every test made from now on (nullopt: back to the settings); for tests
    // of callers.
    static void setForcedAnswer(std::optional<bool> reachable);

    Reachability(std::string host, int port, double timeout, bool useSettings);

    NetworkStatus currentReachabilityStatus() const;
    bool isReachable() const { return currentReachabilityStatus() != NetworkStatus::NotReachable; }

    const std::string& host() const { return m_host; }
    int port() const { return m_port; }
    double timeout() const { return m_timeout; }

    // The probe itself: true when a TCP connection to host:port opens within `timeout` seconds.
    static bool probe(const std::string& host, int port, double timeout);

private:
    std::string m_host;
    int m_port;
    double m_timeout;
    bool m_useSettings;
};

}  // namespace outside
