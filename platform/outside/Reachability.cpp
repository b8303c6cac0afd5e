#include "platform/outside/Reachability.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/foundation/URL.h"
#include "platform/outside/Settings.h"

namespace outside {

namespace {

std::mutex g_forcedMutex;
std::optional<bool> g_forced;

// One non-blocking connect, waiting at most `timeoutMs`.
bool connectWithin(const addrinfo* address, int timeoutMs) {
    int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
    if (fd < 0) return false;
    bool connected = false;
    int rc = ::connect(fd, address->ai_addr, address->ai_addrlen);
    if (rc == 0) {
        connected = true;
    } else if (errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int ready;
        do {
            ready = ::poll(&p, 1, timeoutMs);
        } while (ready < 0 && errno == EINTR);
        if (ready == 1) {
            int error = 0;
            socklen_t length = sizeof error;
            connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
    }
    ::close(fd);
    return connected;
}

}  // namespace

void Reachability::setForcedAnswer(std::optional<bool> reachable) {
    std::lock_guard lock(g_forcedMutex);
    g_forced = reachable;
}

Reachability::Reachability(std::string host, int port, double timeout, bool useSettings)
    : m_host(std::move(host)), m_port(port), m_timeout(timeout), m_useSettings(useSettings) {}

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
    auto& settings = Settings::shared();
    std::string server = settings.stringForKey(settings::kContentServer, "http://127.0.0.1:8642");
    std::string host;
    int port = -1;
    if (auto url = foundation::URL::fromString(server)) {
        host = url->host();
        port = url->port();
        if (port <= 0) port = url->scheme() == "https" ? 443 : 80;
    }
    double timeout = settings.doubleForKey(settings::kReachabilityTimeout, 0.5);
    return std::make_shared<Reachability>(host, port, timeout, true);
}

std::shared_ptr<Reachability> Reachability::reachabilityWithHost(const std::string& host, int port, double timeout) {
    return std::make_shared<Reachability>(host, port, timeout, false);
}

NetworkStatus Reachability::currentReachabilityStatus() const {
    {
        std::lock_guard lock(g_forcedMutex);
        if (g_forced) return *g_forced ? NetworkStatus::ReachableViaWiFi : NetworkStatus::NotReachable;
    }
    if (m_useSettings) {
        std::string mode = Settings::shared().stringForKey(settings::kReachability, "probe");
        if (mode == "reachable") return NetworkStatus::ReachableViaWiFi;
        if (mode == "unreachable") return NetworkStatus::NotReachable;
    }
    return probe(m_host, m_port, m_timeout) ? NetworkStatus::ReachableViaWiFi : NetworkStatus::NotReachable;
}

bool Reachability::probe(const std::string& host, int port, double timeout) {
    if (host.empty() || port <= 0 || port > 65535) return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    std::string service = std::to_string(port);
    // URL hosts may carry IPv6 brackets.
    std::string name = host;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    if (::getaddrinfo(name.c_str(), service.c_str(), &hints, &addresses) != 0) return false;

    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    bool reachable = false;
    for (auto* a = addresses; a && !reachable; a = a->ai_next) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        reachable = connectWithin(a, static_cast<int>(left));
    }
    ::freeaddrinfo(addresses);
    return reachable;
}

}  // namespace outside
