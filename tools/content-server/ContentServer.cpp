/*
 * Answers HTTP requests for property lists and media files kept under a content directory.
 * installHandlers registers the routes. Each accepted connection becomes a job for
 * ConnectionThreads, whose worker ends up in Server::process_and_close_socket; that counts the
 * connection against its client's address, then feeds requests from a DeadlineStream to the
 * library's parser and the matching handler. Names taken from a request pass isPlainName before
 * they become part of a file path. The job queue and the client counts are shared between threads,
 * each behind its own mutex.
 */
#include "tools/content-server/ContentServer.h"

#include <httplib.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"

namespace fs = std::filesystem;

namespace contentserver {

// Accepts 1 to 200 letters, digits, dots, underscores, dashes and at signs, with no leading dot
// and no two dots in a row. Slashes fail the character test, so a name that passes stays a single
// path component. The at sign has to be allowed for the "@2x" names that contentBody hands out.
bool isPlainName(const std::string& name) {
    if (name.empty() || name.front() == '.' || name.size() > 200) return false;
    // The loop variable is unsigned because std::isalnum is undefined for negative values, which
    // bytes above 127 would be as a signed char.
    for (unsigned char c : name)
        if (!(std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == '@')) return false;
    return name.find("..") == std::string::npos;
}

// Returns the first existing list, going from the most specific name to the most general. With aid
// "app", lid "de-AT" and rid "2" the order is app-de-AT-2, app-de-AT, app-de-2, app-de, de-AT-2,
// de-AT, de-2, de, app, default.
std::optional<fs::path> chooseList(const fs::path& contentDir, const std::string& aid, const std::string& lid,
                                   const std::string& rid) {
    std::vector<std::string> languages{lid};
    // Only the part before the first separator is added, so "zh-Hant-TW" gives "zh" and never
    // "zh-Hant".
    if (auto dash = lid.find_first_of("-_"); dash != std::string::npos) languages.push_back(lid.substr(0, dash));
    std::vector<std::string> candidates;
    for (const auto& l : languages) {
        candidates.push_back(aid + "-" + l + "-" + rid);
        candidates.push_back(aid + "-" + l);
    }
    for (const auto& l : languages) {
        candidates.push_back(l + "-" + rid);
        candidates.push_back(l);
    }
    candidates.push_back(aid);
    candidates.push_back("default");
    for (const auto& name : candidates) {
        // Outside input never forms a path: a candidate with anything but a plain name is skipped.
        if (!isPlainName(name)) continue;
        fs::path file = contentDir / "lists" / (name + ".plist");
        std::error_code ec;
        // The error_code overload makes a missing or inaccessible file count as no match instead
        // of throwing.
        if (fs::is_regular_file(file, ec)) return file;
    }
    return std::nullopt;
}

// Gives no value when no list matches, the file can't be parsed or its root isn't a dictionary;
// the handler turns each of these into a 404.
std::optional<std::string> contentBody(const fs::path& contentDir, const std::string& aid, const std::string& lid,
                                       const std::string& rid, int scaleFactor) {
    auto file = chooseList(contentDir, aid, lid, rid);
    if (!file) return std::nullopt;
    auto plist = foundation::readPropertyList(*file);
    if (!plist || !plist->isDictionary()) return std::nullopt;
    foundation::Value content = *plist;
    if (scaleFactor >= 2 && content["ImageLinks"].isArray()) {
        for (auto& entry : content.mutableDictionary()["ImageLinks"].mutableArray()) {
            if (!entry.isDictionary()) continue;
            const std::string name = entry["Filename"].asString();
            if (!isPlainName(name)) continue;
            fs::path p(name);
            std::string hiRes = p.stem().string() + "@2x" + p.extension().string();
            std::error_code ec;
            if (fs::is_regular_file(contentDir / "media" / hiRes, ec)) entry.mutableDictionary()["Filename"] = hiRes;
        }
    }
    return foundation::toXMLPropertyList(content);
}

namespace {

// A thread for each connection being served: a new connection finds an idle thread or gets a new
// one, up to the cap; only beyond it does a connection wait for a thread.
class ConnectionThreads : public httplib::TaskQueue {
public:
    // The cap is at least 1: with 0, enqueue would never start a thread and its jobs would wait
    // forever.
    explicit ConnectionThreads(size_t cap) : m_cap(std::max<size_t>(1, cap)) {}
    // shutdown must have run before this, because destroying a std::thread that is still joinable
    // ends the program.
    ~ConnectionThreads() override = default;

    void enqueue(std::function<void()> job) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
        // m_idle still counts a thread that was notified but hasn't woken yet, so the test
        // compares it with all queued jobs. With one idle thread, the first job gives 1 < 1 and
        // wakes it; a second job arriving before it wakes gives 1 < 2 and starts another thread.
        if (m_idle < m_jobs.size() && m_threads.size() < m_cap) m_threads.emplace_back([this] { work(); });
        else m_wake.notify_one();
    }

    // Jobs already queued are still run, since a worker leaves only once the queue is empty. The
    // joins happen outside the lock because the workers need the mutex to finish.
    void shutdown() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_shutdown = true;
        }
        m_wake.notify_all();
        for (auto& t : m_threads) t.join();
    }

private:
    void work() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            ++m_idle;
            // The condition is tested before sleeping, so a new thread, or one returning from a
            // job, takes queued work without needing a notification.
            m_wake.wait(lock, [&] { return !m_jobs.empty() || m_shutdown; });
            --m_idle;
            if (m_jobs.empty()) return;  // shutting down with nothing left
            auto job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // The job runs unlocked; otherwise one connection would block enqueue and the other
            // workers for as long as it lasted.
            lock.unlock();
            job();
            lock.lock();
        }
    }

    const size_t m_cap;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;  // only the accepting thread adds, and shutdown joins after it stopped
    // Threads currently inside the wait in work(); read and changed only with m_mutex held.
    size_t m_idle = 0;
    bool m_shutdown = false;
};

// A connection's socket for the library's request parser, with one more rule than its own: until
// the request's headers are in, every read ends at the header deadline, so a client sending a
// byte now and then cannot keep a request open.
class DeadlineStream : public httplib::Stream {
public:
    using Clock = std::chrono::steady_clock;
    DeadlineStream(socket_t sock, std::chrono::milliseconds timeout) : m_sock(sock), m_timeout(timeout) {}

    void startRequest(Clock::time_point deadline) { m_deadline = deadline; }
    void headersRead() { m_deadline.reset(); }

    bool is_readable() const override { return wait(POLLIN, m_timeout); }
    bool is_writable() const override { return wait(POLLOUT, m_timeout); }
    // Waits for the shorter of the read timeout and the time left to the deadline: with a 5000 ms
    // timeout and 1200 ms left, it waits 1200 ms. Once headersRead has cleared the deadline, the
    // timeout alone applies to each read. Nothing is buffered here, so unread bytes stay in the
    // socket where the keep-alive poll can see them.
    ssize_t read(char* ptr, size_t size) override {
        auto limit = m_timeout;
        if (m_deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*m_deadline - Clock::now());
            if (left.count() <= 0) return -1;
            limit = std::min(limit, left);
        }
        if (!wait(POLLIN, limit)) return -1;
        for (;;) {
            const ssize_t n = ::recv(m_sock, ptr, size, 0);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        for (;;) {
            // MSG_NOSIGNAL turns writing to a closed connection into an error return; the default
            // SIGPIPE would end the process.
            const ssize_t n = ::send(m_sock, ptr, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(::getpeername, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(::getsockname, ip, port); }
    socket_t socket() const override { return m_sock; }

    // Static because the address is needed for admission before a stream exists.
    static std::string peer(socket_t sock) {
        std::string ip;
        int port = 0;
        address(sock, ::getpeername, ip, port);
        return ip;
    }

private:
    bool wait(short events, std::chrono::milliseconds limit) const {
        pollfd fd{m_sock, events, 0};
        for (;;) {
            const int n = ::poll(&fd, 1, int(std::max<std::int64_t>(0, limit.count())));
            if (n < 0 && errno == EINTR) continue;
            // Hang-ups and socket errors also count as ready; the recv or send that follows then
            // reports them.
            return n > 0;
        }
    }
    using Name = int (*)(int, sockaddr*, socklen_t*);
    void address(Name name, std::string& ip, int& port) const { address(m_sock, name, ip, port); }
    // Leaves ip and port as they were on failure. The numeric flags avoid a name lookup, which
    // could hold up the connection.
    static void address(socket_t sock, Name name, std::string& ip, int& port) {
        sockaddr_storage addr{};
        socklen_t length = sizeof addr;
        if (name(sock, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return;
        char host[NI_MAXHOST] = "";
        char service[NI_MAXSERV] = "";
        if (::getnameinfo(reinterpret_cast<sockaddr*>(&addr), length, host, sizeof host, service, sizeof service,
                          NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
            ip = host;
            port = std::atoi(service);
        }
    }

    socket_t m_sock;
    std::chrono::milliseconds m_timeout;
    // Set only between startRequest and headersRead.
    std::optional<Clock::time_point> m_deadline;
};

}  // namespace

Server::Server(int maxConnections, std::chrono::milliseconds readTimeout, std::chrono::milliseconds headerDeadline,
               int perClient)
    : m_readTimeout(readTimeout), m_headerDeadline(headerDeadline), m_perClient(std::max(1, perClient)) {
    const size_t cap = size_t(std::max(1, maxConnections));
    new_task_queue = [cap] { return new ConnectionThreads(cap); };
    // Splits milliseconds into seconds and microseconds: 2500 ms becomes 2 and 500000.
    const auto sec = time_t(readTimeout.count() / 1000), usec = time_t(readTimeout.count() % 1000 * 1000);
    set_read_timeout(sec, usec);
    set_write_timeout(sec, usec);
    set_keep_alive_timeout(std::max<time_t>(1, sec));
}

Server::~Server() = default;

// Each success must be paired with one release. A new address starts at 0 and m_perClient is at
// least 1, so a refusal never leaves an empty entry behind.
bool Server::admit(const std::string& address) {
    std::lock_guard<std::mutex> lock(m_clientsMutex);
    int& count = m_clients[address];
    if (count >= m_perClient) return false;
    ++count;
    return true;
}

void Server::release(const std::string& address) {
    std::lock_guard<std::mutex> lock(m_clientsMutex);
    // Erasing at zero keeps the map down to addresses with open connections.
    if (auto it = m_clients.find(address); it != m_clients.end() && --it->second <= 0) m_clients.erase(it);
}

// Serves up to five requests on one connection, then closes the socket on every normal path. A
// client over its limit is disconnected without an answer.
bool Server::process_and_close_socket(socket_t sock) {
    const std::string client = DeadlineStream::peer(sock);
    bool served = false;
    if (admit(client)) {
        DeadlineStream stream(sock, m_readTimeout);
        // Keep-alive as the library does it: a few requests, each waited for a while.
        const auto idle = std::chrono::milliseconds(std::max<std::int64_t>(1000, m_readTimeout.count()));
        bool closed = false;
        for (int left = 5; left > 0 && !closed; --left) {
            pollfd fd{sock, POLLIN, 0};
            if (::poll(&fd, 1, int(idle.count())) <= 0) break;
            // The deadline starts once data has arrived, so idle time between requests doesn't use
            // it up.
            stream.startRequest(DeadlineStream::Clock::now() + m_headerDeadline);
            // On the last round, left == 1 tells the library to close the connection after this
            // answer. The callback runs once the headers are parsed, which lifts the deadline for
            // the body.
            served = process_request(stream, left == 1, closed, [&](httplib::Request&) { stream.headersRead(); });
            if (!served) break;
        }
        release(client);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}

namespace {

// One range is answered as asked; several are answered with the whole file, as a server may: a
// list of overlapping ranges would otherwise multiply the answer.
void limitRanges(const httplib::Request& req) {
    // The library applies the parsed ranges after the handler; the request object is the server's own.
    auto& ranges = const_cast<httplib::Request&>(req).ranges;
    if (ranges.size() > 1) ranges.clear();
}

// Loads the whole file into memory before answering; an unreadable one gives 404.
void serveFile(const fs::path& file, const char* type, httplib::Response& res) {
    auto bytes = foundation::readFile(file);
    if (!bytes) {
        res.status = 404;
        return;
    }
    res.set_content(std::move(*bytes), type);
}

// The comparison is case-sensitive, so ".PNG" is sent as a plain byte stream.
std::string contentType(const std::string& name) {
    auto ext = fs::path(name).extension().string();
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    return "application/octet-stream";
}

}  // namespace

// The handlers capture the directory by value, so they don't depend on the caller's path object
// staying alive.
void installHandlers(httplib::Server& server, const fs::path& contentDir) {
    server.Get("/newinfos/output/data.php", [contentDir](const httplib::Request& req, httplib::Response& res) {
        int scale = 1;
        try {
            // std::stoi throws on missing, non-numeric or overflowing input, which leaves the
            // scale at 1.
            scale = std::stoi(req.get_param_value("scaleFactor"));
        } catch (...) {
        }
        auto body = contentBody(contentDir, req.get_param_value("aid"), req.get_param_value("lid"),
                                req.get_param_value("rid"), scale);
        if (!body) {
            res.status = 404;
            return;
        }
        res.set_content(*body, "application/x-plist");
    });
    server.Get(R"(/newinfos/media/([^/]+))", [contentDir](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1];
        // The route pattern excludes only slashes, so a name such as ".." would still match it.
        if (!isPlainName(name)) {
            res.status = 404;
            return;
        }
        limitRanges(req);
        serveFile(contentDir / "media" / name, contentType(name).c_str(), res);
    });
    // The instruction video's address: a small page that stands in for the player.
    server.Get(R"(/embed/([^/]+))", [](const httplib::Request& req, httplib::Response& res) {
        // Escaped in a single pass, so an ampersand produced by one replacement isn't escaped
        // again: "a<b" becomes "a&lt;b".
        std::string id;
        for (char c : std::string(req.matches[1])) {
            if (c == '<') id += "&lt;";
            else if (c == '>') id += "&gt;";
            else if (c == '&') id += "&amp;";
            else if (c == '"') id += "&quot;";
            else id += c;
        }
        res.set_content("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + id +
                            "</title></head>\n<body style=\"margin:0;background:#000;color:#fff;font-family:sans-serif\">"
                            "<p style=\"text-align:center;margin-top:40%\">Video \u201C" + id +
                            "\u201D (development content server)</p></body></html>\n",
                        "text/html; charset=utf-8");
    });
    server.Get("/ads/banner", [contentDir](const httplib::Request&, httplib::Response& res) {
        auto descriptor = foundation::readPropertyList(contentDir / "ads" / "banner.plist");
        if (!descriptor || !descriptor->isDictionary()) {
            res.status = 404;
            return;
        }
        res.set_content(foundation::toXMLPropertyList(*descriptor), "application/x-plist");
    });
}

}  // namespace contentserver
