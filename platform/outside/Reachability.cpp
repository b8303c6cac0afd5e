/*
 * Answers reachability questions from a cache shared by all Reachability objects and refreshed by
 * background TCP probes, or from the kernel's route tables when no server is configured. A
 * question goes first through fixedAnswer, then the route tables if they apply, and only then the
 * cache, where a missing or old answer leads to a probe. The probe runs on a worker, storeAnswer
 * records the result under g_cacheMutex, and the completion handler posts the notification if the
 * answer changed. Work handed to the background carries copies of host, port and timeout, so the
 * object that asked may be gone when it runs.
 */
#include "platform/outside/Reachability.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/outside/Settings.h"

namespace outside {

const char* const kReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

namespace {

using SteadyClock = std::chrono::steady_clock;

// Separate from g_cacheMutex, and neither lock is taken while the other is held, so the two cannot
// deadlock.
std::mutex g_forcedMutex;
std::optional<bool> g_forced;

// One host and port's state. While a new probe runs, `reachable` keeps the previous answer, so
// askers go on seeing the old value instead of dropping back to unknown. `answeredAt` means
// something only once `reachable` is set, and `probeStartedAt` only while `probing` is true.
struct CachedAnswer {
    std::optional<bool> reachable;
    SteadyClock::time_point answeredAt;
    bool probing = false;
    SteadyClock::time_point probeStartedAt;
};

std::mutex g_cacheMutex;
// Callers must hold g_cacheMutex for the call and for as long as they use a reference into the
// map, because resetCache can erase the entries.
std::map<std::string, CachedAnswer>& cache() {
    static std::map<std::string, CachedAnswer> answers;
    return answers;
}

// The timeout is not part of the key, so tests of the same host and port with different timeouts
// share one answer.
std::string cacheKey(const std::string& host, int port) { return host + "\n" + std::to_string(port); }

double secondsSince(SteadyClock::time_point t) { return std::chrono::duration<double>(SteadyClock::now() - t).count(); }

// Stores a probe's answer; true when it changes what askers were told (no answer counts as
// not reachable).
bool storeAnswer(const std::string& host, int port, bool reachable) {
    std::lock_guard lock(g_cacheMutex);
    auto& entry = cache()[cacheKey(host, port)];
    // With no earlier answer, a first "false" is therefore no change and a first "true" is one.
    const bool before = entry.reachable.value_or(false);
    entry.reachable = reachable;
    entry.answeredAt = SteadyClock::now();
    entry.probing = false;
    return before != reachable;
}

// Tells the observers when a probe's answer changed what askers were told.
void announceChange(const std::string& host, int port, bool reachable) {
    // Call this without g_cacheMutex held: an observer that asks for the status again would
    // otherwise lock the same mutex twice.
    foundation::NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, nullptr,
                                                         {{"host", host}, {"port", port}, {"reachable", reachable}});
}

}  // namespace

// Leaves the cache alone, so earlier probe answers are in use again once the forced answer is
// removed.
void Reachability::setForcedAnswer(std::optional<bool> reachable) {
    std::lock_guard lock(g_forcedMutex);
    g_forced = reachable;
}

// A probe already running is not stopped; it stores its answer into the emptied map when it
// finishes.
void Reachability::resetCache() {
    std::lock_guard lock(g_cacheMutex);
    cache().clear();
}

Reachability::Reachability(std::string host, int port, double timeout, bool useSettings)
    : m_host(std::move(host)), m_port(port), m_timeout(timeout), m_useSettings(useSettings) {}

namespace {

// Any scheme but "https" gets port 80 when the address names no port: an https address without one
// gives 443, and one with port 8443 keeps 8443. Brackets around an IPv6 host are left for probe to
// remove.
std::pair<std::string, int> hostAndPort(const foundation::URL& url) {
    int port = url.port();
    if (port <= 0) port = url.scheme() == "https" ? 443 : 80;
    return {url.host(), port};
}

double probeTimeout() { return Settings::shared().doubleForKey(settings::kReachabilityTimeout, 0.5); }

}  // namespace

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
    const std::string server = Settings::shared().stringForKey(settings::kContentServer);
    std::string host;
    // If the server address does not parse, the host stays empty and the port -1, which probe
    // refuses without connecting.
    int port = -1;
    if (auto url = foundation::URL::fromString(server)) std::tie(host, port) = hostAndPort(*url);
    auto test = std::make_shared<Reachability>(host, port, probeTimeout(), true);
    // A server that is set but malformed stays unreachable; only no server at all asks the routes.
    test->m_byRoutes = server.empty();
    return test;
}

std::shared_ptr<Reachability> Reachability::reachabilityForURL(const foundation::URL& url) {
    auto [host, port] = hostAndPort(url);
    return std::make_shared<Reachability>(host, port, probeTimeout(), true);
}

// Passing false makes this test ignore the "Reachability" setting, though a forced answer still
// applies to it.
std::shared_ptr<Reachability> Reachability::reachabilityWithHost(const std::string& host, int port, double timeout) {
    return std::make_shared<Reachability>(host, port, timeout, false);
}

// The forced answer outranks the setting and applies to every object, while the setting counts
// only for those made with useSettings. An empty result means that the caller has to find out by
// routes, cache or probe.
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

// Consults neither the forced answer nor the setting, and returns a cached answer whatever its
// age.
std::optional<bool> Reachability::knownAnswer() const {
    if (m_byRoutes) return hasDefaultRoute();
    std::lock_guard lock(g_cacheMutex);
    auto it = cache().find(cacheKey(m_host, m_port));
    if (it == cache().end()) return std::nullopt;
    return it->second.reachable;
}

NetworkStatus Reachability::currentReachabilityStatus() const {
    if (auto fixed = fixedAnswer()) return *fixed;
    if (m_byRoutes) return hasDefaultRoute() ? NetworkStatus::ReachableViaWiFi : NetworkStatus::NotReachable;
    bool reachable = false;
    bool start = false;
    {
        // The staleness check and the claim of the probe happen under one lock, so two threads
        // asking at once start one probe between them.
        std::lock_guard lock(g_cacheMutex);
        auto& entry = cache()[cacheKey(m_host, m_port)];
        reachable = entry.reachable.value_or(false);
        // An answer 31 seconds old is past the 30-second lifetime: it is still returned below, but
        // a new probe is started to replace it.
        const bool stale = !entry.reachable || secondsSince(entry.answeredAt) > kAnswerLifetime;
        // A probe that never reported (cancelled at shutdown) does not block the next one forever.
        const bool probing = entry.probing && secondsSince(entry.probeStartedAt) < m_timeout + 5;
        if (stale && !probing) {
            entry.probing = true;
            entry.probeStartedAt = SteadyClock::now();
            start = true;
        }
    }
    // Scheduling happens after the lock is released, so the work never waits on a mutex held by
    // the thread that queued it.
    if (start) {
        std::string host = m_host;
        int port = m_port;
        double timeout = m_timeout;
        foundation::BackgroundWork::shared().schedule(
            [host, port, timeout](const foundation::CancellationToken& token) {
                bool ok = probe(host, port, timeout, token);
                // A cancelled probe proves nothing about the host, so its result is not stored;
                // `probing` then stays set until the time limit above runs out.
                if (token.isCancelled()) return false;
                return storeAnswer(host, port, ok);
            },
            [host, port](bool changed) {
                if (!changed) return;
                // Reads the cache again instead of carrying the probe's result, so observers get
                // the newest answer if another probe has stored one meanwhile.
                announceChange(host, port, Reachability::reachabilityWithHost(host, port)->knownAnswer().value_or(false));
            });
    }
    return reachable ? NetworkStatus::ReachableViaWiFi : NetworkStatus::NotReachable;
}

// Skips the cached answer and the `probing` mark, so it connects even if a fresh answer exists or
// a background probe is running.
bool Reachability::probeNow(const foundation::CancellationToken& cancellation) const {
    if (auto fixed = fixedAnswer()) return *fixed != NetworkStatus::NotReachable;
    if (m_byRoutes) return hasDefaultRoute();
    bool ok = probe(m_host, m_port, m_timeout, cancellation);
    if (!cancellation.isCancelled()) storeAnswer(m_host, m_port, ok);
    return ok;
}

// With a fixed, route-based or fresh cached answer, `done` runs inside this call, before it
// returns. Otherwise it runs from the completion handler of a probe started here, even if another
// probe of the same host is already under way.
void Reachability::whenKnown(std::function<void(bool reachable)> done) const {
    if (auto fixed = fixedAnswer()) return done(*fixed != NetworkStatus::NotReachable);
    if (m_byRoutes) return done(hasDefaultRoute());
    {
        std::unique_lock lock(g_cacheMutex);
        auto it = cache().find(cacheKey(m_host, m_port));
        if (it != cache().end() && it->second.reachable && secondsSince(it->second.answeredAt) <= kAnswerLifetime) {
            const bool reachable = *it->second.reachable;
            // The lock must go before `done` runs, since the callback may ask about reachability
            // again and the mutex is not recursive.
            lock.unlock();
            return done(reachable);
        }
    }
    // Carries both results to the completion handler: the answer for `done`, and whether it
    // differs from what askers were told before.
    struct Answer {
        bool reachable = false;
        bool changed = false;
    };
    foundation::BackgroundWork::shared().schedule(
        [host = m_host, port = m_port, timeout = m_timeout](const foundation::CancellationToken& token) {
            Answer answer;
            answer.reachable = probe(host, port, timeout, token);
            if (!token.isCancelled()) answer.changed = storeAnswer(host, port, answer.reachable);
            return answer;
        },
        [host = m_host, port = m_port, done = std::move(done)](Answer answer) {
            // Observers are told first, so they have seen the change by the time `done` acts on
            // it.
            if (answer.changed) announceChange(host, port, answer.reachable);
            done(answer.reachable);
        });
}

bool Reachability::hasDefaultRoute(const std::string& procNet) {
    // IPv4: "Iface Destination Gateway Flags ...", hexadecimal; a default route has destination 0
    // and the route-is-up flag (1).
    std::ifstream v4(procNet + "/route");
    // A table that cannot be opened yields no lines, so a machine without IPv6 is judged by its
    // IPv4 routes alone, and with neither table the result is false.
    std::string line;
    std::getline(v4, line);  // the header
    while (std::getline(v4, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags;
        if (!(fields >> iface >> destination >> gateway >> flags)) continue;
        if (iface == "lo" || destination != "00000000") continue;
        // Flags are hexadecimal text: "0003" has bit 1 set and counts as up, "0002" does not.
        if (std::strtoul(flags.c_str(), nullptr, 16) & 1) return true;
    }
    // IPv6: "destination prefix-length source source-length next-hop metric refs use flags iface".
    std::ifstream v6(procNet + "/ipv6_route");
    while (std::getline(v6, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, nextHop, metric, refs, use, flags, iface;
        if (!(fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refs >> use >> flags >> iface))
            continue;
        // The default route ::/0 appears as 32 zero digits with prefix length "00"; zeros with a
        // longer prefix are a narrower route and are skipped.
        if (iface == "lo" || prefix != "00" || destination != std::string(32, '0')) continue;
        const unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
        // Up, and not a reject route (0x0200): the kernel keeps an unreachable ::/0 on lo-less hosts.
        if ((f & 1) && !(f & 0x200)) return true;
    }
    return false;
}

bool Reachability::probe(const std::string& host, int port, double timeout,
                         const foundation::CancellationToken& cancellation) {
    // Refuses values that cannot be connected to, including the empty host and port -1 left by a
    // malformed server address.
    if (host.empty() || port <= 0 || port > 65535) return false;
    // URL hosts may carry IPv6 brackets.
    std::string name = host;
    // "[::1]" becomes "::1"; the size check leaves a bare "[]" as it is.
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    foundation::URLLoadOptions options;
    // Zero would mean the transfer library's own limit of minutes.
    options.connectTimeout = options.timeout = timeout > 0 ? timeout : 0.5;
    options.cancellation = cancellation;
    // Only whether the connection opened matters; nothing is sent over it.
    return foundation::openConnection(name, port, options).ok();
}

}  // namespace outside
