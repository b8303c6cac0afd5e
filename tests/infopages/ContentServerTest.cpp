#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"
#include "tools/content-server/ContentServer.h"

namespace {

// The development server as its tool runs it, on loopback, serving one picture.
class ContentServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_dir / "media");
        // The fixed seed gives the same 23000 bytes on every run.
        std::mt19937 random(7);
        for (int i = 0; i < 23000; ++i) m_picture += char(random() & 0xff);
        std::ofstream(m_dir / "media" / "pic.png", std::ios::binary) << m_picture;
        contentserver::installHandlers(m_server, m_dir.path());
        // Binding before the thread starts makes the port known and lets a client connect as soon
        // as the server listens.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::yield();
    }
    void TearDown() override {
        // Stopping makes listen_after_bind() return; without it the join would wait for ever.
        m_server.stop();
        m_thread.join();
    }
    httplib::Client client() {
        httplib::Client c("127.0.0.1", m_port);
        c.set_connection_timeout(5);
        c.set_read_timeout(60);
        return c;
    }

    testsupport::TempDir m_dir;
    std::string m_picture;
    contentserver::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

// A connection from `source` (another loopback address stands for another machine) that has sent
// the start of a request.
int startedRequest(int port, const char* source) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    if (::bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return -1;
    const std::string start = "GET /newinfos/media/pic.png HTTP/1.1\r\nX-Slow: ";
    (void)::send(s, start.data(), start.size(), MSG_NOSIGNAL);
    return s;
}

// Sends a byte on each connection every 100 ms until stopped, then closes them.
class Trickle {
public:
    explicit Trickle(std::vector<int> sockets) : m_sockets(std::move(sockets)), m_thread([this] {
        while (!m_done) {
            for (int s : m_sockets) (void)::send(s, "a", 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }) {}
    ~Trickle() { stop(); }
    void stop() {
        m_done = true;
        if (m_thread.joinable()) m_thread.join();
        for (int s : m_sockets) ::close(s);
        m_sockets.clear();
    }

private:
    std::vector<int> m_sockets;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

TEST_F(ContentServerTest, ClientsTricklingTheirRequestsLeaveRoomForOthers) {
    // More connections than a fixed pool has workers, each sending a byte well within the read
    // time-out, for as long as the test runs.
    std::vector<int> slow;
    for (int i = 0; i < 24; ++i) {
        const int s = startedRequest(m_port, "127.0.0.1");
        ASSERT_GE(s, 0) << i;
        slow.push_back(s);
    }
    Trickle trickle(std::move(slow));
    auto c = client();
    auto res = c.Get("/newinfos/media/pic.png");
    trickle.stop();
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, m_picture);
}

// A server of few workers on loopback, for the limits that only show when they run out.
struct SmallServer {
    SmallServer(int workers, std::chrono::milliseconds headerDeadline, int perClient)
        : server(workers, std::chrono::milliseconds(2000), headerDeadline, perClient) {
        server.Get("/pic.png", [](const httplib::Request&, httplib::Response& res) { res.set_content("picture", "image/png"); });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::yield();
    }
    ~SmallServer() {
        server.stop();
        thread.join();
    }
    contentserver::Server server;
    std::thread thread;
    int port = 0;
};

TEST(ContentServer, OneClientsManyTricklingConnectionsCannotStarveAnother) {
    SmallServer small(8, std::chrono::milliseconds(5000), 4);
    // Five times as many connections as the server has workers, all from one other address (another
    // machine), each sending a byte now and then for as long as the test runs.
    std::vector<int> slow;
    for (int i = 0; i < 40; ++i) {
        const int s = startedRequest(small.port, "127.0.0.2");
        ASSERT_GE(s, 0) << i;
        slow.push_back(s);
    }
    Trickle trickle(std::move(slow));
    httplib::Client c("127.0.0.1", small.port);
    c.set_read_timeout(10);
    auto res = c.Get("/pic.png");
    trickle.stop();
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->body, "picture");
}

TEST(ContentServer, ARequestWhoseHeadersTrickleIsCutAtTheDeadline) {
    SmallServer small(8, std::chrono::milliseconds(500), 4);
    const int s = startedRequest(small.port, "127.0.0.1");
    ASSERT_GE(s, 0);
    // A byte every 100 ms is well within the read time-out, but the headers never end: the server
    // closes the connection (an end of stream, or a reset), long before the test's 20 s.
    bool closedByServer = false;
    for (int i = 0; i < 200 && !closedByServer; ++i) {
        (void)::send(s, "a", 1, MSG_NOSIGNAL);
        pollfd fd{s, POLLIN, 0};
        char byte;
        if (::poll(&fd, 1, 100) > 0 && ::recv(s, &byte, 1, MSG_DONTWAIT) <= 0) closedByServer = true;
    }
    ::close(s);
    EXPECT_TRUE(closedByServer);
}

TEST_F(ContentServerTest, ManyRangesGetTheFileOnceAndOneRangeItsPart) {
    auto c = client();
    // 2001 ranges, each the whole file, would come to about 46 MB if all were sent; the answer
    // must be the plain file with status 200.
    std::string ranges = "bytes=0-";
    for (int i = 0; i < 2000; ++i) ranges += ",0-";
    auto many = c.Get("/newinfos/media/pic.png", {{"Range", ranges}});
    ASSERT_TRUE(many) << httplib::to_string(many.error());
    EXPECT_EQ(many->status, 200);
    EXPECT_EQ(many->body, m_picture);

    auto one = c.Get("/newinfos/media/pic.png", {{"Range", "bytes=10-19"}});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->status, 206);
    // Both ends of a byte range count, so 10-19 is ten bytes.
    EXPECT_EQ(one->body, m_picture.substr(10, 10));
}

}  // namespace
