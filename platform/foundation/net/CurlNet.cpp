// The net module: HTTP loads and connection probes through libcurl.
#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/foundation/Log.h"
#include "platform/foundation/NetEngine.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"

namespace foundation {

namespace {

// Passed to writeBody through CURLOPT_WRITEDATA. It borrows the body string, so both must stay
// alive while perform runs. libcurl reports a deliberate abort as an ordinary write error;
// tooLarge lets loadHTTP tell the two apart.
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
        // The inner min keeps the subtraction from wrapping below zero. With a limit of 100 and 90
        // bytes stored, a chunk of 10 is kept and one of 11 ends up here.
        sink->tooLarge = true;
        return 0;  // anything but n aborts the transfer
    }
    sink->body->append(data, n);
    return n;
}

// libcurl hands over one header line per call, without a terminating null, hence the explicit
// length. Lines with no colon, such as the blank last one, are still reported as consumed, because
// any other count would abort the transfer.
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
        std::string name = asciiLower(line.substr(0, colon));
        std::string value = line.substr(colon + 1);
        size_t b = value.find_first_not_of(" \t");
        size_t e = value.find_last_not_of(" \t\r\n");
        (*headers)[name] = b == std::string::npos ? "" : value.substr(b, e - b + 1);
    }
    return size * count;
}

// Loads may begin on several threads at once. call_once makes the others wait until the global
// set-up has finished, before they create handles.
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
    // perform has detached the easy handle by now, so it can go before the multi handle. If only
    // one of the two was created, that one is still released.
    ~Transfer() {
        if (curl) curl_easy_cleanup(curl);
        if (multi) curl_multi_cleanup(multi);
    }
    // A copy would release the same handles a second time.
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    explicit operator bool() const { return curl && multi; }
    CURL* curl = nullptr;
    CURLM* multi = nullptr;
};

}  // namespace

namespace {

// Rounds up, so a tiny positive limit does not turn into 0, which libcurl takes as "not set":
// 0.0004 s gives 1 ms, while zero and negative values give 0.
long milliseconds(double seconds) { return seconds > 0 ? static_cast<long>(std::ceil(seconds * 1000)) : 0; }

// After a cancellation, code still holds CURLE_OK, so callers must test cancelled first.
struct Outcome {
    CURLcode code = CURLE_OK;
    bool cancelled = false;
};

// Runs one transfer step by step rather than with one blocking call, so a cancellation is seen
// within one short poll however long the server takes to resolve, connect or answer.
Outcome perform(CURLM* multi, CURL* curl, const CancellationToken& cancellation, char* errorBuffer) {
    // The poll wakes early on socket activity and after 20 ms at the latest, so even on a silent
    // connection the token is checked about 50 times a second.
    constexpr int kPollMs = 20;
    curl_multi_add_handle(multi, curl);
    Outcome outcome;
    for (;;) {
        int running = 0;
        CURLMcode mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK) {
            // A failure of the multi handle has no CURLcode of its own. A general code is reported
            // and the real text goes into the buffer callers take their message from, cut to leave
            // room for the terminator.
            outcome.code = CURLE_FAILED_INIT;
            const char* text = curl_multi_strerror(mc);
            const std::size_t length = std::min<std::size_t>(std::strlen(text), CURL_ERROR_SIZE - 1);
            std::copy_n(text, length, errorBuffer);
            errorBuffer[length] = '\0';
            break;
        }
        // Zero running means the transfer has ended, well or badly; the result itself comes only
        // from the message queue.
        if (running == 0) {
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left))
                if (msg->msg == CURLMSG_DONE) outcome.code = msg->data.result;
            break;
        }
        // Checked after the test for completion, so a transfer that has already finished keeps its
        // result even if it was cancelled meanwhile.
        if (cancellation.isCancelled()) {
            outcome.cancelled = true;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    }
    // Every way out of the loop passes here. Detaching stops an unfinished transfer, and the easy
    // handle stays valid for curl_easy_getinfo.
    curl_multi_remove_handle(multi, curl);
    return outcome;
}

}  // namespace

Result<URLResponse> loadHTTP(const URL& url, const URLLoadOptions& options) {
    Transfer transfer;
    CURL* curl = transfer.curl;
    CURLM* multi = transfer.multi;
    if (!transfer) return Result<URLResponse>::failure("could not start a URL transfer");
    URLResponse response;
    BodySink sink{&response.body, options.maxBodySize};
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, url.absoluteString().c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects have their own protocol list in libcurl; one that leads to ftp, for example, fails
    // the load.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // Signals cannot be used for time-outs in a threaded program.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // This limit includes the connecting phase. With 30 s here and 10 s below, a host that never
    // answers fails after 10 s.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, milliseconds(options.timeout));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(options.connectTimeout));
    // A server that announces a larger body is refused before it sends it.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBodySize));
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    // Joined at compile time, so the version macro must be a string literal.
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Tonesmith/" TONESMITH_VERSION);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, writeHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response.headers);

    auto [rc, cancelled] = perform(multi, curl, options.cancellation, errorBuffer);
    // Stays 0 when no response arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.statusCode);
    if (cancelled) return Result<URLResponse>::failure(url.absoluteString() + ": cancelled", kURLErrorCancelled);
    // An announced length over the limit gives CURLE_FILESIZE_EXCEEDED; a body that outgrows it on
    // the way sets tooLarge. This must come before the general check, which would report the
    // latter as a mere write error.
    if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        std::string message = url.absoluteString() + ": body larger than " + std::to_string(options.maxBodySize) + " bytes";
        LogString("URL load refused: " + message);
        return Result<URLResponse>::failure(message, kURLErrorBodyTooLarge);
    }
    if (rc != CURLE_OK) {
        // The buffer holds the more specific text but may be empty, hence the fallback.
        std::string message = errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
        return Result<URLResponse>::failure(url.absoluteString() + ": " + message, static_cast<int>(rc));
    }
    // To libcurl a 404 is a completed transfer, so the status is judged here and becomes the error
    // code. CURLcode values lie well below 400, so the two kinds do not mix.
    if (response.statusCode >= 400) {
        return Result<URLResponse>::failure(url.absoluteString() + ": HTTP " + std::to_string(response.statusCode),
                                            static_cast<int>(response.statusCode));
    }
    return response;
}

// The target is placed in a URL as it stands: "host:8080" connects to port 8080, a bare host to
// 80, and an IPv6 address needs its brackets.
Status connectOnly(const std::string& target, const URLLoadOptions& options) {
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
    // One limit serves both options, as connecting is all that happens: 10 s to connect and 30 s
    // overall give 10000 ms, and the overall time counts only when no connect time is set.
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

class CurlNet final : public NetEngine {
public:
    Result<URLResponse> loadHTTP(const URL& url, const URLLoadOptions& options) override {
        // The qualified name is needed: a plain loadHTTP would find this method and call itself
        // without end.
        return foundation::loadHTTP(url, options);
    }
    Status openConnection(const std::string& target, const URLLoadOptions& options) override {
        return connectOnly(target, options);
    }
};

}  // namespace foundation

// C linkage and default visibility keep the function findable by its plain name in the loaded
// module.
extern "C" __attribute__((visibility("default"))) void* tonesmith_module_net() {
    static foundation::CurlNet net;
    // The receiver must cast the void pointer back to NetEngine, exactly the type given here. The
    // object is static and stays the module's, so it must not be deleted.
    return static_cast<foundation::NetEngine*>(&net);
}
