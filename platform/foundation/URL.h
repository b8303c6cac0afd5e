#pragma once
// URLs: parsing, standardising, and blocking loads through libcurl.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Cancellation.h"
#include "platform/foundation/Result.h"

namespace foundation {

class URL {
public:
    URL() = default;
    // nullopt when the string is not a URL (no scheme, bad characters).
    static std::optional<URL> fromString(const std::string& s);
    static URL fileURL(const std::string& path);

    const std::string& absoluteString() const { return m_string; }
    std::string scheme() const;
    std::string host() const;
    int port() const;            // -1 when absent
    std::string path() const;    // percent-decoded
    std::string query() const;
    std::string fragment() const;
    // A local file: file:///path or file://localhost/path; file://otherhost/path is another machine's.
    bool isFileURL() const;
    // Removes "." and ".." segments, lower-cases the scheme and host.
    URL standardized() const;
    URL appendingPathComponent(const std::string& component) const;
    // Adds key=value pairs (percent-encoded) to the query.
    URL appendingQuery(const std::vector<std::pair<std::string, std::string>>& items) const;
    bool operator==(const URL& other) const { return m_string == other.m_string; }

    static std::string percentEncode(const std::string& s);
    static std::string percentDecode(const std::string& s);

private:
    explicit URL(std::string s) : m_string(std::move(s)) {}
    std::string m_string;
};

struct URLResponse {
    long statusCode = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // lower-case names
};

// The largest body a load accepts unless its caller says otherwise (a picture of a few MB).
inline constexpr std::size_t kDefaultMaxBodySize = 8u << 20;

struct URLLoadOptions {
    double timeout = 30;          // seconds for the whole transfer; 0: none
    double connectTimeout = 10;   // seconds to resolve the host and connect
    // A larger body fails the load (logged), whatever the server announced.
    std::size_t maxBodySize = kDefaultMaxBodySize;
    // Checked while the transfer runs; a cancelled load stops within a few milliseconds.
    CancellationToken cancellation;
};

// Error codes of loads that did not fail on the wire.
inline constexpr int kURLErrorCancelled = 42;      // the same numbers as the transfer library's
inline constexpr int kURLErrorBodyTooLarge = 63;

// Blocking loads (call from background threads). HTTP status >= 400 and transport failures are
// errors with a message.
Result<URLResponse> loadURL(const URL& url, const URLLoadOptions& options);
Result<std::string> stringWithContentsOfURL(const URL& url, const URLLoadOptions& options);   // UTF-8 checked
Result<std::vector<std::uint8_t>> dataWithContentsOfURL(const URL& url, const URLLoadOptions& options);

// Opens (and closes) a TCP connection to host:port, resolving the name and connecting within
// `options.connectTimeout` seconds: a probe that sends nothing.
Status openConnection(const std::string& host, int port, const URLLoadOptions& options);

// The same with the default limits and `timeout` seconds for the whole transfer.
Result<URLResponse> loadURL(const URL& url, double timeout = 30);
Result<std::string> stringWithContentsOfURL(const URL& url, double timeout = 30);
Result<std::vector<std::uint8_t>> dataWithContentsOfURL(const URL& url, double timeout = 30);

}  // namespace foundation
