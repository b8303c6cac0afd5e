#include "platform/foundation/URL.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

namespace foundation {

namespace {

// The pieces of "scheme://authority/path?query#fragment" as offsets into the string.
struct Parts {
    std::string scheme;
    bool hasAuthority = false;
    std::string authority;
    std::string path;
    bool hasQuery = false;
    std::string query;
    bool hasFragment = false;
    std::string fragment;
};

Parts split(const std::string& s) {
    Parts p;
    size_t colon = s.find(':');
    p.scheme = s.substr(0, colon);
    size_t pos = colon + 1;
    size_t end = s.find_first_of("?#", pos);
    if (end == std::string::npos) end = s.size();
    std::string hier = s.substr(pos, end - pos);
    if (hier.compare(0, 2, "//") == 0) {
        p.hasAuthority = true;
        size_t slash = hier.find('/', 2);
        p.authority = hier.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        p.path = slash == std::string::npos ? "" : hier.substr(slash);
    } else {
        p.path = hier;
    }
    pos = end;
    if (pos < s.size() && s[pos] == '?') {
        size_t hash = s.find('#', pos);
        p.hasQuery = true;
        p.query = s.substr(pos + 1, hash == std::string::npos ? std::string::npos : hash - pos - 1);
        pos = hash == std::string::npos ? s.size() : hash;
    }
    if (pos < s.size() && s[pos] == '#') {
        p.hasFragment = true;
        p.fragment = s.substr(pos + 1);
    }
    return p;
}

std::string join(const Parts& p) {
    std::string s = p.scheme + ":";
    if (p.hasAuthority) s += "//" + p.authority;
    s += p.path;
    if (p.hasQuery) s += "?" + p.query;
    if (p.hasFragment) s += "#" + p.fragment;
    return s;
}

// Host and port of an authority, without user information.
std::pair<std::string, std::string> hostAndPort(const std::string& authority) {
    std::string hostPort = authority.substr(authority.rfind('@') == std::string::npos ? 0 : authority.rfind('@') + 1);
    if (!hostPort.empty() && hostPort[0] == '[') {
        size_t close = hostPort.find(']');
        if (close == std::string::npos) return {hostPort, ""};
        std::string port = close + 1 < hostPort.size() && hostPort[close + 1] == ':' ? hostPort.substr(close + 2) : "";
        return {hostPort.substr(1, close - 1), port};
    }
    size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos) return {hostPort, ""};
    return {hostPort.substr(0, colon), hostPort.substr(colon + 1)};
}

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// RFC 3986 dot-segment removal.
std::string removeDotSegments(const std::string& path) {
    std::vector<std::string> out;
    bool absolute = !path.empty() && path[0] == '/';
    size_t pos = absolute ? 1 : 0;
    bool trailingSlash = false;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        std::string seg = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        bool last = slash == std::string::npos;
        if (seg == ".") {
            trailingSlash = last;
        } else if (seg == "..") {
            if (!out.empty()) out.pop_back();
            trailingSlash = last;
        } else {
            out.push_back(seg);
            trailingSlash = false;
        }
        if (last) break;
        pos = slash + 1;
    }
    std::string s = absolute ? "/" : "";
    for (size_t i = 0; i < out.size(); ++i) {
        if (i) s += '/';
        s += out[i];
    }
    if (trailingSlash && !s.empty() && s.back() != '/') s += '/';
    return s;
}

bool isUnreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// Characters a URL string may hold as they are (RFC 3986 reserved and unreserved).
bool isURLChar(unsigned char c) {
    return isUnreserved(c) || std::strchr(":/?#[]@!$&'()*+,;=%", c) != nullptr;
}

std::string encodePath(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        if (c == '/' || isUnreserved(c) || std::strchr("!$&'()*+,;=:@", c)) out += static_cast<char>(c);
        else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

bool validUTF8(const std::string& s) {
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        std::uint32_t cp;
        if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07;
        else return false;
        if (i + static_cast<size_t>(len) > n) return false;
        for (int k = 1; k < len; ++k) {
            auto cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past the last code point are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
        i += static_cast<size_t>(len);
    }
    return true;
}

struct BodySink {
    std::string* body;
    std::size_t limit;
    bool tooLarge = false;
};

size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const size_t n = size * count;
    // Counted after decompression, so a small compressed body cannot unpack past the limit.
    if (n > sink->limit - std::min(sink->limit, sink->body->size())) {
        sink->tooLarge = true;
        return 0;  // anything but n aborts the transfer
    }
    sink->body->append(data, n);
    return n;
}

size_t writeHeader(char* data, size_t size, size_t count, void* user) {
    auto* headers = static_cast<std::map<std::string, std::string>*>(user);
    std::string line(data, size * count);
    // A new status line (after a redirect) starts a new set of headers.
    if (line.compare(0, 5, "HTTP/") == 0) {
        headers->clear();
        return size * count;
    }
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = lower(line.substr(0, colon));
        std::string value = line.substr(colon + 1);
        size_t b = value.find_first_not_of(" \t");
        size_t e = value.find_last_not_of(" \t\r\n");
        (*headers)[name] = b == std::string::npos ? "" : value.substr(b, e - b + 1);
    }
    return size * count;
}

void initCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One easy handle driven by its own multi handle (so a transfer can be cancelled between steps);
// both are released together. Creating it initialises libcurl once per process.
struct Transfer {
    Transfer() {
        initCurl();
        curl = curl_easy_init();
        multi = curl_multi_init();
    }
    ~Transfer() {
        if (curl) curl_easy_cleanup(curl);
        if (multi) curl_multi_cleanup(multi);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    explicit operator bool() const { return curl && multi; }
    CURL* curl = nullptr;
    CURLM* multi = nullptr;
};

}  // namespace

std::optional<URL> URL::fromString(const std::string& s) {
    if (s.empty()) return std::nullopt;
    size_t colon = s.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    if (!std::isalpha(static_cast<unsigned char>(s[0]))) return std::nullopt;
    for (size_t i = 1; i < colon; ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.')) return std::nullopt;
    }
    for (size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (!isURLChar(c)) return std::nullopt;
        if (c == '%' && (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
                         !std::isxdigit(static_cast<unsigned char>(s[i + 2]))))
            return std::nullopt;
    }
    return URL(s);
}

URL URL::fileURL(const std::string& path) {
    std::string p = path;
    if (p.empty() || p[0] != '/') {
        std::error_code ec;
        auto abs = std::filesystem::absolute(p.empty() ? "." : p, ec);
        if (!ec) p = abs.string();
    }
    return URL("file://" + encodePath(p));
}

std::string URL::scheme() const {
    if (m_string.empty()) return {};
    return lower(m_string.substr(0, m_string.find(':')));
}

std::string URL::host() const {
    if (m_string.empty()) return {};
    Parts p = split(m_string);
    if (!p.hasAuthority) return {};
    return percentDecode(hostAndPort(p.authority).first);
}

int URL::port() const {
    if (m_string.empty()) return -1;
    Parts p = split(m_string);
    if (!p.hasAuthority) return -1;
    std::string port = hostAndPort(p.authority).second;
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit)) return -1;
    return std::stoi(port);
}

std::string URL::path() const {
    if (m_string.empty()) return {};
    return percentDecode(split(m_string).path);
}

std::string URL::query() const {
    if (m_string.empty()) return {};
    return split(m_string).query;
}

std::string URL::fragment() const {
    if (m_string.empty()) return {};
    return split(m_string).fragment;
}

URL URL::standardized() const {
    if (m_string.empty()) return *this;
    Parts p = split(m_string);
    p.scheme = lower(p.scheme);
    if (p.hasAuthority) {
        size_t at = p.authority.rfind('@');
        std::string user = at == std::string::npos ? "" : p.authority.substr(0, at + 1);
        p.authority = user + lower(p.authority.substr(at == std::string::npos ? 0 : at + 1));
    }
    if (p.hasAuthority || (!p.path.empty() && p.path[0] == '/')) p.path = removeDotSegments(p.path);
    return URL(join(p));
}

URL URL::appendingPathComponent(const std::string& component) const {
    if (m_string.empty()) return *this;
    Parts p = split(m_string);
    std::string c = component;
    while (!c.empty() && c[0] == '/') c.erase(0, 1);
    if (c.empty()) return *this;
    if (p.path.empty() || p.path.back() != '/') p.path += '/';
    p.path += encodePath(c);
    return URL(join(p));
}

URL URL::appendingQuery(const std::vector<std::pair<std::string, std::string>>& items) const {
    if (m_string.empty() || items.empty()) return *this;
    Parts p = split(m_string);
    std::string q = p.query;
    for (const auto& [key, value] : items) {
        if (!q.empty()) q += '&';
        q += percentEncode(key) + "=" + percentEncode(value);
    }
    p.hasQuery = true;
    p.query = q;
    return URL(join(p));
}

std::string URL::percentEncode(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (isUnreserved(c)) {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

std::string URL::percentDecode(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

namespace {

Result<URLResponse> tooLarge(const URL& url, std::size_t limit) {
    std::string message = url.absoluteString() + ": body larger than " + std::to_string(limit) + " bytes";
    LogString("URL load refused: " + message);
    return Result<URLResponse>::failure(message, kURLErrorBodyTooLarge);
}

long milliseconds(double seconds) { return seconds > 0 ? static_cast<long>(std::ceil(seconds * 1000)) : 0; }

struct Outcome {
    CURLcode code = CURLE_OK;
    bool cancelled = false;
};

// Runs one transfer step by step rather than with one blocking call, so a cancellation is seen
// within one short poll however long the server takes to resolve, connect or answer.
Outcome perform(CURLM* multi, CURL* curl, const CancellationToken& cancellation, char* errorBuffer) {
    constexpr int kPollMs = 20;
    curl_multi_add_handle(multi, curl);
    Outcome outcome;
    for (;;) {
        int running = 0;
        CURLMcode mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK) {
            outcome.code = CURLE_FAILED_INIT;
            std::snprintf(errorBuffer, CURL_ERROR_SIZE, "%s", curl_multi_strerror(mc));
            break;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left))
                if (msg->msg == CURLMSG_DONE) outcome.code = msg->data.result;
            break;
        }
        if (cancellation.isCancelled()) {
            outcome.cancelled = true;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    }
    curl_multi_remove_handle(multi, curl);
    return outcome;
}

}  // namespace

Result<URLResponse> loadURL(const URL& url, const URLLoadOptions& options) {
    if (options.cancellation.isCancelled())
        return Result<URLResponse>::failure(url.absoluteString() + ": cancelled", kURLErrorCancelled);
    const std::string scheme = url.scheme();
    if (scheme == "file") {
        std::error_code ec;
        auto size = std::filesystem::file_size(url.path(), ec);
        if (!ec && size > options.maxBodySize) return tooLarge(url, options.maxBodySize);
        auto bytes = readFile(url.path());
        if (!bytes) return Result<URLResponse>(bytes.error());
        if (bytes->size() > options.maxBodySize) return tooLarge(url, options.maxBodySize);
        URLResponse r;
        r.statusCode = 200;
        r.body = std::move(*bytes);
        return r;
    }
    // Only the web: a downloaded address must not reach other protocols (nor redirect to them).
    if (scheme != "http" && scheme != "https") {
        return Result<URLResponse>::failure("unsupported URL scheme: " + (scheme.empty() ? "(none)" : scheme));
    }
    Transfer transfer;
    CURL* curl = transfer.curl;
    CURLM* multi = transfer.multi;
    if (!transfer) return Result<URLResponse>::failure("could not start a URL transfer");
    URLResponse response;
    BodySink sink{&response.body, options.maxBodySize};
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, url.absoluteString().c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // Signals cannot be used for time-outs in a threaded program.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, milliseconds(options.timeout));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(options.connectTimeout));
    // A server that announces a larger body is refused before it sends it.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBodySize));
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Tonesmith/" TONESMITH_VERSION);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, writeHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response.headers);

    auto [rc, cancelled] = perform(multi, curl, options.cancellation, errorBuffer);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.statusCode);
    if (cancelled) return Result<URLResponse>::failure(url.absoluteString() + ": cancelled", kURLErrorCancelled);
    if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) return tooLarge(url, options.maxBodySize);
    if (rc != CURLE_OK) {
        std::string message = errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
        return Result<URLResponse>::failure(url.absoluteString() + ": " + message, static_cast<int>(rc));
    }
    if (response.statusCode >= 400) {
        return Result<URLResponse>::failure(url.absoluteString() + ": HTTP " + std::to_string(response.statusCode),
                                            static_cast<int>(response.statusCode));
    }
    return response;
}

Status openConnection(const std::string& host, int port, const URLLoadOptions& options) {
    if (host.empty() || port <= 0 || port > 65535) return Status::failure("no host and port to connect to");
    std::string name = host;
    if (name.find(':') != std::string::npos && name.front() != '[') name = "[" + name + "]";
    const std::string target = name + ":" + std::to_string(port);
    if (options.cancellation.isCancelled()) return Status::failure(target + ": cancelled", kURLErrorCancelled);
    Transfer transfer;
    CURL* curl = transfer.curl;
    CURLM* multi = transfer.multi;
    if (!transfer) return Status::failure("could not start a URL transfer");
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    // Plain http and connect-only: the TCP connection and nothing more (no TLS, no request).
    curl_easy_setopt(curl, CURLOPT_URL, ("http://" + target + "/").c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
    const long limit = milliseconds(options.connectTimeout > 0 ? options.connectTimeout : options.timeout);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limit);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limit);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    auto [rc, cancelled] = perform(multi, curl, options.cancellation, errorBuffer);
    if (cancelled) return Status::failure(target + ": cancelled", kURLErrorCancelled);
    if (rc != CURLE_OK) {
        std::string message = errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
        return Status::failure(target + ": " + message, static_cast<int>(rc));
    }
    return Status();
}

Result<URLResponse> loadURL(const URL& url, double timeout) {
    URLLoadOptions options;
    options.timeout = timeout;
    return loadURL(url, options);
}

Result<std::string> stringWithContentsOfURL(const URL& url, const URLLoadOptions& options) {
    auto r = loadURL(url, options);
    if (!r) return Result<std::string>(r.error());
    std::string body = std::move(r->body);
    if (body.size() >= 3 && body.compare(0, 3, "\xEF\xBB\xBF") == 0) body.erase(0, 3);
    if (!validUTF8(body)) return Result<std::string>::failure(url.absoluteString() + ": body is not UTF-8 text");
    return body;
}

Result<std::vector<std::uint8_t>> dataWithContentsOfURL(const URL& url, const URLLoadOptions& options) {
    auto r = loadURL(url, options);
    if (!r) return Result<std::vector<std::uint8_t>>(r.error());
    return std::vector<std::uint8_t>(r->body.begin(), r->body.end());
}

Result<std::string> stringWithContentsOfURL(const URL& url, double timeout) {
    URLLoadOptions options;
    options.timeout = timeout;
    return stringWithContentsOfURL(url, options);
}

Result<std::vector<std::uint8_t>> dataWithContentsOfURL(const URL& url, double timeout) {
    URLLoadOptions options;
    options.timeout = timeout;
    return dataWithContentsOfURL(url, options);
}

}  // namespace foundation
