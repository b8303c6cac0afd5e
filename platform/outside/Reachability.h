#pragma once
// Answers whether the internet can be reached: a TCP connect to a host and port, made in the
// background with time limits on resolving and connecting. Asking never blocks: the answer is the
// last probe's for that host and port, and a new probe starts when there is none or it has grown
// old; when a probe's answer differs from the one before, kReachabilityChangedNotification is
// posted on the main loop. The "Reachability" setting (TONESMITH_REACHABILITY) can fix the answer
// of the internet test: "reachable" or "unreachable"; anything else probes.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Cancellation.h"
#include "platform/foundation/URL.h"

namespace outside {

enum class NetworkStatus { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

// Posted on the main loop with userInfo {"host", "port", "reachable"}.
extern const char* const kReachabilityChangedNotification;  // "kNetworkReachabilityChangedNotification"

class Reachability {
public:
    // The internet test: the content server from the settings; without one, whether this machine
    // has a route off itself (asked of the kernel, nothing is contacted).
    static std::shared_ptr<Reachability> reachabilityForInternetConnection();
    // The test of the server an address goes to (its port, else the scheme's).
    static std::shared_ptr<Reachability> reachabilityForURL(const foundation::URL& url);
    // A probe of one host and port.
    static std::shared_ptr<Reachability> reachabilityWithHost(const std::string& host, int port, double timeout = 0.5);
    // A fixed answer for every test made from now on (nullopt: back to the settings); for tests
    // of callers.
    static void setForcedAnswer(std::optional<bool> reachable);
    // Forgets every cached answer (tests).
    static void resetCache();
    // How long an answer is used before the next question probes again.
    static constexpr double kAnswerLifetime = 30;

    Reachability(std::string host, int port, double timeout, bool useSettings);

    // Never blocks. Without a known answer the host counts as not reachable until the probe
    // started by this call answers.
    NetworkStatus currentReachabilityStatus() const;
    bool isReachable() const { return currentReachabilityStatus() != NetworkStatus::NotReachable; }
    // The cached answer only (nullopt: none yet); starts nothing.
    std::optional<bool> knownAnswer() const;
    // Probes now, blocking (never on the main thread), and caches the answer.
    bool probeNow(const foundation::CancellationToken& cancellation = {}) const;
    // Answers `done(reachable)` on the main loop: at once when the answer is known, else once the
    // probe this starts has answered (within the timeout). The main loop keeps running meanwhile,
    // so a first question after launch is not answered "no" only because nobody has asked yet.
    void whenKnown(std::function<void(bool reachable)> done) const;

    const std::string& host() const { return m_host; }
    int port() const { return m_port; }
    double timeout() const { return m_timeout; }

    // The probe itself: true when a TCP connection to host:port opens within `timeout` seconds,
    // name resolution included.
    static bool probe(const std::string& host, int port, double timeout,
                      const foundation::CancellationToken& cancellation = {});
    // Whether the kernel's routing tables (`procNet`: /proc/net) hold a default route that does
    // not go through the loopback interface.
    static bool hasDefaultRoute(const std::string& procNet = "/proc/net");

private:
    std::optional<NetworkStatus> fixedAnswer() const;
    // No server to ask: the route table answers.
    bool m_byRoutes = false;

    std::string m_host;
    int m_port;
    double m_timeout;
    bool m_useSettings;
};

}  // namespace outside
