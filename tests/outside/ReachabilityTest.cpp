#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/outside/Reachability.h"

using outside::Reachability;

namespace {

// A listening loopback socket; closing it leaves a port that refuses connections.
struct Listener {
    int fd = -1;
    int port = 0;
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd, 4), 0);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    ~Listener() { close(); }
};

TEST(Reachability, ProbesOpenAndClosedLoopbackPorts) {
    Listener open;
    EXPECT_TRUE(Reachability::reachabilityWithHost("127.0.0.1", open.port)->isReachable());
    EXPECT_TRUE(Reachability::reachabilityWithHost("localhost", open.port)->isReachable());

    Listener closed;
    int closedPort = closed.port;
    closed.close();
    EXPECT_FALSE(Reachability::reachabilityWithHost("127.0.0.1", closedPort)->isReachable());
    EXPECT_EQ(Reachability::reachabilityWithHost("127.0.0.1", closedPort)->currentReachabilityStatus(),
              outside::NetworkStatus::NotReachable);

    EXPECT_FALSE(Reachability::probe("", open.port, 0.5));
    EXPECT_FALSE(Reachability::probe("127.0.0.1", 0, 0.5));
}

TEST(Reachability, InternetTestProbesTheContentServerUnlessOverridden) {
    Listener open;
    setenv("TONESMITH_CONTENTSERVER", ("http://127.0.0.1:" + std::to_string(open.port) + "/x").c_str(), 1);
    auto internet = Reachability::reachabilityForInternetConnection();
    EXPECT_EQ(internet->host(), "127.0.0.1");
    EXPECT_EQ(internet->port(), open.port);
    EXPECT_TRUE(internet->isReachable());

    setenv("TONESMITH_REACHABILITY", "unreachable", 1);
    EXPECT_FALSE(Reachability::reachabilityForInternetConnection()->isReachable());
    // A probe of an explicit host ignores the setting.
    EXPECT_TRUE(Reachability::reachabilityWithHost("127.0.0.1", open.port)->isReachable());

    open.close();
    setenv("TONESMITH_REACHABILITY", "reachable", 1);
    EXPECT_TRUE(Reachability::reachabilityForInternetConnection()->isReachable());
    unsetenv("TONESMITH_REACHABILITY");
    EXPECT_FALSE(Reachability::reachabilityForInternetConnection()->isReachable());

    Reachability::setForcedAnswer(true);
    EXPECT_TRUE(Reachability::reachabilityForInternetConnection()->isReachable());
    Reachability::setForcedAnswer(std::nullopt);

    setenv("TONESMITH_CONTENTSERVER", "http://127.0.0.1", 1);
    EXPECT_EQ(Reachability::reachabilityForInternetConnection()->port(), 80);
    unsetenv("TONESMITH_CONTENTSERVER");
}

}  // namespace
