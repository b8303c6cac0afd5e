/*
 * Turns request values into file names inside a content folder and answers with what those files
 * hold: property lists are parsed and written back as XML, pictures go out as raw bytes.
 * installHandlers ties four GET routes to this; the info-page route runs contentBody, which asks
 * chooseList for a file, and an empty result on the way back becomes a 404. The handlers that read
 * the folder hold their own copy of its path and keep nothing between requests. Server sets its
 * thread queue and timeouts on construction, before it listens.
 */
#include "tools/content-server/ContentServer.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"

namespace fs = std::filesystem;

namespace contentserver {

bool isPlainName(const std::string& name) {
    if (name.empty() || name.front() == '.' || name.size() > 200) return false;
    // The loop variable is unsigned because isalnum is undefined for negative values, which a
    // plain char can hold for bytes above 127.
    for (unsigned char c : name)
        if (!(std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == '@')) return false;
    return name.find("..") == std::string::npos;
}

std::optional<fs::path> chooseList(const fs::path& contentDir, const std::string& aid, const std::string& lid,
                                   const std::string& rid) {
    std::vector<std::string> languages{lid};
    if (auto dash = lid.find_first_of("-_"); dash != std::string::npos) languages.push_back(lid.substr(0, dash));
    // Most specific first. For aid "A", lid "de-DE" and rid "R" the order is A-de-DE-R, A-de-DE,
    // A-de-R, A-de, de-DE-R, de-DE, de-R, de, A, default.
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
        // The error_code overload keeps a missing folder or an unreadable entry from throwing; it
        // just counts as no match and the search goes on.
        if (fs::is_regular_file(file, ec)) return file;
    }
    return std::nullopt;
}

std::optional<std::string> contentBody(const fs::path& contentDir, const std::string& aid, const std::string& lid,
                                       const std::string& rid, int scaleFactor) {
    auto file = chooseList(contentDir, aid, lid, rid);
    if (!file) return std::nullopt;
    auto plist = foundation::readPropertyList(*file);
    // A chosen list that does not parse to a dictionary ends the request here; the less specific
    // candidates are not tried after it.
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
    // A cap of zero would leave jobs queued with no thread to run them, hence at least one.
    explicit ConnectionThreads(size_t cap) : m_cap(std::max<size_t>(1, cap)) {}
    ~ConnectionThreads() override = default;

    void enqueue(std::function<void()> job) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
        // Comparing idle threads with queued jobs, not with zero, covers threads that were woken
        // but have not yet taken a job. With one idle thread and two quick arrivals, the first job
        // notifies it and the second, seeing 1 < 2, starts a new thread.
        if (m_idle < m_jobs.size() && m_threads.size() < m_cap) m_threads.emplace_back([this] { work(); });
        else m_wake.notify_one();
    }

    // Must run before destruction, since destroying a joinable std::thread terminates the process.
    // Jobs already queued are still run before the workers leave.
    void shutdown() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_shutdown = true;
        }
        m_wake.notify_all();
        // Joined without the mutex held: a worker needs it to wake up and to return.
        for (auto& t : m_threads) t.join();
    }

private:
    void work() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            ++m_idle;
            m_wake.wait(lock, [&] { return !m_jobs.empty() || m_shutdown; });
            --m_idle;
            if (m_jobs.empty()) return;  // shutting down with nothing left
            auto job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // The job runs unlocked, so other connections can be queued and served meanwhile.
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
    // Threads inside the wait in work(), including woken ones that have not yet got the lock back;
    // guarded by m_mutex.
    size_t m_idle = 0;
    bool m_shutdown = false;
};

}  // namespace

Server::Server(int maxConnections, std::chrono::milliseconds readTimeout) {
    const size_t cap = size_t(std::max(1, maxConnections));
    // The library calls this when it starts listening and owns the queue it gets back.
    new_task_queue = [cap] { return new ConnectionThreads(cap); };
    // Split into whole seconds and the rest in microseconds: 1500 ms gives 1 and 500000.
    const auto sec = time_t(readTimeout.count() / 1000), usec = time_t(readTimeout.count() % 1000 * 1000);
    set_read_timeout(sec, usec);
    set_write_timeout(sec, usec);
    // Keep-alive takes whole seconds only, so a read timeout below one second would otherwise come
    // out as zero.
    set_keep_alive_timeout(std::max<time_t>(1, sec));
}

namespace {

// One range is answered as asked; several are answered with the whole file, as a server may: a
// list of overlapping ranges would otherwise multiply the answer.
void limitRanges(const httplib::Request& req) {
    // The library applies the parsed ranges after the handler; the request object is the server's own.
    auto& ranges = const_cast<httplib::Request&>(req).ranges;
    if (ranges.size() > 1) ranges.clear();
}

void serveFile(const fs::path& file, const char* type, httplib::Response& res) {
    auto bytes = foundation::readFile(file);
    if (!bytes) {
        res.status = 404;
        return;
    }
    res.set_content(std::move(*bytes), type);
}

std::string contentType(const std::string& name) {
    // The comparison is case-sensitive, so ".PNG" is sent as a plain byte stream.
    auto ext = fs::path(name).extension().string();
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    return "application/octet-stream";
}

}  // namespace

void installHandlers(httplib::Server& server, const fs::path& contentDir) {
    server.Get("/newinfos/output/data.php", [contentDir](const httplib::Request& req, httplib::Response& res) {
        int scale = 1;
        try {
            // A missing or non-numeric value makes stoi throw and leaves the scale at 1, which
            // keeps the ordinary file names.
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
        // The route pattern only rules out slashes; a name such as ".." still matches it and is
        // stopped here.
        if (!isPlainName(name)) {
            res.status = 404;
            return;
        }
        limitRanges(req);
        serveFile(contentDir / "media" / name, contentType(name).c_str(), res);
    });
    // The instruction video's address: a small page that stands in for the player.
    server.Get(R"(/embed/([^/]+))", [](const httplib::Request& req, httplib::Response& res) {
        // The id comes from the URL and lands in the page's markup, so its special characters are
        // escaped first: "a<b" is shown as text, not read as a tag.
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
