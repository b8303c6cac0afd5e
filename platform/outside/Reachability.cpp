#include "platform/outside/Reachability.h"

#include <chrono>
#include <map>
#include <mutex>

#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/outside/Settings.h"

namespace outside {

const char* const kReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

namespace {

using SteadyClock = std::chrono::steady_clock;

std::mutex g_forcedMutex;
std::optional<bool> g_forced;

struct CachedAnswer {
    std::optional<bool> reachable;
    SteadyClock::time_point answeredAt;
    bool probing = false;
    SteadyClock::time_point probeStartedAt;
};

std::mutex g_cacheMutex;
std::map<std::string, CachedAnswer>& cache() {
    static std::map<std::string, CachedAnswer> answers;
    return answers;
}

std::string cacheKey(const std::string& host, int port) { return host + "\n" + std::to_string(port); }

double secondsSince(SteadyClock::time_point t) { return std::chrono::duration<double>(SteadyClock::now() - t).count(); }

// Stores a probe's answer; true when it changes what askers were told (no answer counts as
// not reachable).
bool storeAnswer(const std::string& host, int port, bool reachable) {
    std::lock_guard lock(g_cacheMutex);
    auto& entry = cache()[cacheKey(host, port)];
    const bool before = entry.reachable.value_or(false);
    entry.reachable = reachable;
    entry.answeredAt = SteadyClock::now();
    entry.probing = false;
    return before != reachable;
}

}  // namespace

void Reachability::setForcedAnswer(std::optional<bool> reachable) {
    std::lock_guard lock(g_forcedMutex);
    g_forced = reachable;
}

void Reachability::resetCache() {
    std::lock_guard lock(g_cacheMutex);
    cache().clear();
}

Reachability::Reachability(std::string host, int port, double timeout, bool useSettings)
    : m_host(std::move(host)), m_port(port), m_timeout(timeout), m_useSettings(useSettings) {}

namespace {

std::pair<std::string, int> hostAndPort(const foundation::URL& url) {
    int port = url.port();
    if (port <= 0) port = url.scheme() == "https" ? 443 : 80;
    return {url.host(), port};
}

double probeTimeout() { return Settings::shared().doubleForKey(settings::kReachabilityTimeout, 0.5); }

}  // namespace

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
    auto& settings = Settings::shared();
    std::string server = settings.stringForKey(settings::kContentServer, "http://127.0.0.1:8642");
    std::string host;
    int port = -1;
    if (auto url = foundation::URL::fromString(server)) std::tie(host, port) = hostAndPort(*url);
    return std::make_shared<Reachability>(host, port, probeTimeout(), true);
}

std::shared_ptr<Reachability> Reachability::reachabilityForURL(const foundation::URL& url) {
    auto [host, port] = hostAndPort(url);
    return std::make_shared<Reachability>(host, port, probeTimeout(), true);
}

std::shared_ptr<Reachability> Reachability::reachabilityWithHost(const std::string& host, int port, double timeout) {
    return std::make_shared<Reachability>(host, port, timeout, false);
}

std::optional<NetworkStatus> Reachability::fixedAnswer() const {
    {
        std::lock_guard lock(g_forcedMutex);
        if (g_forced) return *g_forced ? NetworkStatus::ReachableViaWiFi : NetworkStatus::NotReachable;
    }
    if (m_useSettings) {
        std::string mode = Settings::shared().stringForKey(settings::kReachability, "probe");
        if (mode == "reachable") return NetworkStatus::ReachableViaWiFi;
        if (mode == "unreachable") return NetworkStatus::NotReachable;
    }
    return std::nullopt;
}

std::optional<bool> Reachability::knownAnswer() const {
    std::lock_guard lock(g_cacheMutex);
    auto it = cache().find(cacheKey(m_host, m_port));
    if (it == cache().end()) return std::nullopt;
    return it->second.reachable;
}

NetworkStatus Reachability::currentReachabilityStatus() const {
    if (auto fixed = fixedAnswer()) return *fixed;
    bool reachable = false;
    bool start = false;
    {
        std::lock_guard lock(g_cacheMutex);
        auto& entry = cache()[cacheKey(m_host, m_port)];
        reachable = entry.reachable.value_or(false);
        const bool stale = !entry.reachable || secondsSince(entry.answeredAt) > kAnswerLifetime;
        // A probe that never reported (cancelled at shutdown) does not block the next one forever.
        const bool probing = entry.probing && secondsSince(entry.probeStartedAt) < m_timeout + 5;
        if (stale && !probing) {
            entry.probing = true;
            entry.probeStartedAt = SteadyClock::now();
            start = true;
        }
    }
    if (start) {
        std::string host = m_host;
        int port = m_port;
        double timeout = m_timeout;
        foundation::BackgroundWork::shared().schedule(
            [host, port, timeout](const foundation::CancellationToken& token) {
                bool ok = probe(host, port, timeout, token);
                if (token.isCancelled()) return false;
                return storeAnswer(host, port, ok);
            },
            [host, port](bool changed) {
                if (!changed) return;
                auto reachable = Reachability::reachabilityWithHost(host, port)->knownAnswer().value_or(false);
                foundation::NotificationCenter::defaultCenter().post(
                    kReachabilityChangedNotification, nullptr,
                    {{"host", host}, {"port", port}, {"reachable", reachable}});
            });
    }
    return reachable ? NetworkStatus::ReachableViaWiFi : NetworkStatus::NotReachable;
}

bool Reachability::probeNow(const foundation::CancellationToken& cancellation) const {
    if (auto fixed = fixedAnswer()) return *fixed != NetworkStatus::NotReachable;
    bool ok = probe(m_host, m_port, m_timeout, cancellation);
    if (!cancellation.isCancelled()) storeAnswer(m_host, m_port, ok);
    return ok;
}

bool Reachability::probe(const std::string& host, int port, double timeout,
                         const foundation::CancellationToken& cancellation) {
    if (host.empty() || port <= 0 || port > 65535) return false;
    // URL hosts may carry IPv6 brackets.
    std::string name = host;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    foundation::URLLoadOptions options;
    // Zero would mean the transfer library's own limit of minutes.
    options.connectTimeout = options.timeout = timeout > 0 ? timeout : 0.5;
    options.cancellation = cancellation;
    return foundation::openConnection(name, port, options).ok();
}

}  // namespace outside
