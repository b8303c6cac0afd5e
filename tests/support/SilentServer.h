#pragma once
// A loopback server that never answers. By default the kernel completes connections into its
// queue and nobody reads them, so a request waits forever. With `fullQueue` its accept queue is
// filled first, so later connection attempts never complete at all.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace testsupport {

class SilentServer {
public:
    explicit SilentServer(bool fullQueue = false) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, fullQueue ? 0 : 16);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // A queue of length 0 holds one connection; a few more make sure it is full.
        for (int i = 0; fullQueue && i < 3; ++i) {
            int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
            m_clients.push_back(client);
        }
        if (fullQueue) ::usleep(50 * 1000);  // let the handshakes settle into the queue
    }
    ~SilentServer() {
        for (int fd : m_clients) ::close(fd);
        ::close(m_fd);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int port() const { return m_port; }
    std::string address(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

private:
    int m_fd = -1;
    int m_port = 0;
    std::vector<int> m_clients;
};

// A loopback port that nothing listens on: connections to it are refused.
inline int closedPort() { return SilentServer().port(); }

}  // namespace testsupport
