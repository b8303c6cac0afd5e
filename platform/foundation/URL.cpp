/*
 * Parses and edits URLs that are kept as one string, and loads what they point to. The editing
 * methods split the string, change the pieces and join them again, so no parsed state can go
 * stale. fromString and fileURL produce strings with the scheme colon that split relies on, and an
 * empty URL is answered before split is reached. Loading goes through loadURL, which reads file
 * URLs itself and hands http and https to the NetEngine module; the text and data helpers sit on
 * top of it. Failures come back as Result or Status values.
 */
#include "platform/foundation/URL.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Module.h"
#include "platform/foundation/NetEngine.h"
#include "platform/foundation/Text.h"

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
    // If "#" came first, this test fails and a later "?" stays part of the fragment.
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
    // The last "@" ends the user information, so "u:p@h:80" gives host "h" and port "80".
    std::string hostPort = authority.substr(authority.rfind('@') == std::string::npos ? 0 : authority.rfind('@') + 1);
    // A bracketed IPv6 host holds colons of its own, so the port is looked for only after the "]":
    // "[::1]:8080" gives "::1" and "8080". Without a closing bracket the whole text is the host.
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

// RFC 3986 dot-segment removal.
std::string removeDotSegments(const std::string& path) {
    std::vector<std::string> out;
    bool absolute = !path.empty() && path[0] == '/';
    size_t pos = absolute ? 1 : 0;
    bool trailingSlash = false;
    // The "<=" lets the empty segment after a final slash through, which is how "/a/" keeps its
    // slash.
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        std::string seg = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        bool last = slash == std::string::npos;
        if (seg == ".") {
            trailingSlash = last;
        } else if (seg == "..") {
            // Above the root there is nothing to pop, so "/../a" becomes "/a".
            if (!out.empty()) out.pop_back();
            // A final dot segment names a directory: "/a/b/.." drops "b" and ends as "/a/".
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

// Takes a plain path, not an encoded one: "%" is written as "%25", so encoding twice changes the
// name. "?" and "#" are encoded too, or they would start a query or fragment. Slashes stay as
// separators.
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
        // Lead bytes 0xF5 to 0xF7 pass the length test above and are caught here, since their
        // values lie past 0x10FFFF.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
        i += static_cast<size_t>(len);
    }
    return true;
}

}  // namespace

// Checks without repairing: a space, a "%" not followed by two hex digits or a missing scheme
// gives nullopt, and the caller must encode first. An accepted string is stored exactly as given,
// with the case of its scheme and host.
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

// A relative path is resolved against the current directory, and an empty one stands for that
// directory. The encoding lets a name with "#" or "?" come back whole from path().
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
    // Lowercased on each call because the stored string keeps its case; loadURL and isFileURL
    // compare the result with lowercase names.
    return asciiLower(m_string.substr(0, m_string.find(':')));
}

bool URL::isFileURL() const {
    if (scheme() != "file") return false;
    const std::string h = host();
    return h.empty() || equalsAsciiCaseless(h, "localhost");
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
    // The limit of five digits keeps stoi from overflowing. The result is -1 when no port is
    // written, and no default for the scheme is filled in.
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit)) return -1;
    return std::stoi(port);
}

std::string URL::path() const {
    if (m_string.empty()) return {};
    // Decoded for use as a file name, so an encoded slash can no longer be told from a separator.
    // query() and fragment() stay encoded, which keeps "%26" inside a value apart from a
    // separating "&".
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
    p.scheme = asciiLower(p.scheme);
    if (p.hasAuthority) {
        size_t at = p.authority.rfind('@');
        std::string user = at == std::string::npos ? "" : p.authority.substr(0, at + 1);
        p.authority = user + asciiLower(p.authority.substr(at == std::string::npos ? 0 : at + 1));
    }
    // Opaque paths such as that of "mailto:a@b" have no segments to resolve and are left alone.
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

// Stricter than encodePath: "/", "&", "=" and "+" are encoded as well, so a key or value cannot
// break up the query it is put into.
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
        // A "%" without two hex digits after it is copied as it stands, so decoding does not fail.
        // The result is raw bytes and may not be valid UTF-8.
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

}  // namespace

Result<URLResponse> loadURL(const URL& url, const URLLoadOptions& options) {
    // Checked once before any work; the options go on to the engine with the same cancellation.
    if (options.cancellation.isCancelled())
        return Result<URLResponse>::failure(url.absoluteString() + ": cancelled", kURLErrorCancelled);
    const std::string scheme = url.scheme();
    if (scheme == "file") {
        std::error_code ec;
        auto size = std::filesystem::file_size(url.path(), ec);
        // Refuses a large file before it is read into memory. If the size cannot be had, readFile
        // gets to report the error.
        if (!ec && size > options.maxBodySize) return tooLarge(url, options.maxBodySize);
        auto bytes = readFile(url.path());
        if (!bytes) return Result<URLResponse>(bytes.error());
        // The size is checked again on the bytes read, because the file may have grown or its size
        // may have been unavailable.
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
    auto net = moduleInterface<NetEngine>("net");
    if (!net) return net.error();
    return (*net)->loadHTTP(url, options);
}

Status openConnection(const std::string& host, int port, const URLLoadOptions& options) {
    if (host.empty() || port <= 0 || port > 65535) return Status::failure("no host and port to connect to");
    std::string name = host;
    // An IPv6 address needs brackets to keep its colons apart from the port: "::1" with port 443
    // becomes "[::1]:443". URL::host() returns it without them.
    if (name.find(':') != std::string::npos && name.front() != '[') name = "[" + name + "]";
    const std::string target = name + ":" + std::to_string(port);
    if (options.cancellation.isCancelled()) return Status::failure(target + ": cancelled", kURLErrorCancelled);
    auto net = moduleInterface<NetEngine>("net");
    if (!net) return net.error();
    return (*net)->openConnection(target, options);
}

Result<URLResponse> loadURL(const URL& url, double timeout) {
    URLLoadOptions options;
    options.timeout = timeout;
    return loadURL(url, options);
}

// Returns the body as UTF-8 text, or an error if it is not. The status code is not looked at here;
// a caller that needs it uses loadURL.
Result<std::string> stringWithContentsOfURL(const URL& url, const URLLoadOptions& options) {
    auto r = loadURL(url, options);
    if (!r) return Result<std::string>(r.error());
    std::string body = std::move(r->body);
    // A leading byte order mark is valid UTF-8 and would otherwise stay as an invisible first
    // character.
    if (body.size() >= 3 && body.compare(0, 3, "\xEF\xBB\xBF") == 0) body.erase(0, 3);
    if (!validUTF8(body)) return Result<std::string>::failure(url.absoluteString() + ": body is not UTF-8 text");
    return body;
}

// Copies the body byte for byte: no text check, and a byte order mark stays.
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
