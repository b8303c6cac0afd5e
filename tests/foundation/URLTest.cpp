/*
 * Checks URL parsing, rewriting and escaping on plain strings, then loading over HTTP and from
 * files, and finally bare connections. The loading cases share a fixture that registers its routes
 * on a loopback server and starts it before each case, so no outside network is needed. Failures
 * come back as results with a code and a message, and the cases compare both. Timing checks use a
 * steady clock with generous margins.
 */
#include <gtest/gtest.h>
#include <httplib.h>


#include <chrono>
#include <fstream>
#include <thread>

#include "TestSupport.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/URL.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackServer.h"

using namespace foundation;

TEST(URL, ParsesComponents) {
    // Parsing lower-cases the scheme but keeps the host as written. The path comes back decoded,
    // while query and fragment come without their leading mark.
    auto u = URL::fromString("HTTP://User@Example.COM:8080/a%20b/c.plist?aid=1&lid=de#top");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->scheme(), "http");
    EXPECT_EQ(u->host(), "Example.COM");
    EXPECT_EQ(u->port(), 8080);
    EXPECT_EQ(u->path(), "/a b/c.plist");
    EXPECT_EQ(u->query(), "aid=1&lid=de");
    EXPECT_EQ(u->fragment(), "top");

    auto v6 = URL::fromString("http://[::1]:99/");
    ASSERT_TRUE(v6);
    // The brackets around an IPv6 address only separate it from the port, so host() leaves them
    // out.
    EXPECT_EQ(v6->host(), "::1");
    EXPECT_EQ(v6->port(), 99);
    // Without slashes after the scheme there is no host, and everything after the colon is the
    // path.
    EXPECT_EQ(URL::fromString("mailto:someone@example.com")->path(), "someone@example.com");
    // -1 means that the URL names no port; the scheme's usual port is not filled in.
    EXPECT_EQ(URL::fromString("http://example.com")->port(), -1);

    // Among these, a scheme may not start with a digit, %zz is not a hex escape, and raw spaces
    // and quotes have to be escaped.
    for (const char* bad : {"", "no scheme", "://x", "1http://x", "http://a b", "http://x/%zz", "http://x/\"q\""}) {
        EXPECT_FALSE(URL::fromString(bad)) << bad;
    }
}

TEST(URL, StandardisesAndAppends) {
    // The dot segments resolve in order: "/a/./b/../c/" becomes "/a/b/../c/" and then "/a/c/".
    // Unlike parsing, this step also lower-cases the host.
    EXPECT_EQ(URL::fromString("HTTP://WWW.Example.com/a/./b/../c/?q=1")->standardized().absoluteString(),
              "http://www.example.com/a/c/?q=1");
    // A final ".." leaves the parent folder with its slash, and the next check shows that ".." at
    // the root is dropped.
    EXPECT_EQ(URL::fromString("http://h/a/b/..")->standardized().absoluteString(), "http://h/a/");
    EXPECT_EQ(URL::fromString("http://h/../../x")->standardized().absoluteString(), "http://h/x");

    auto base = *URL::fromString("http://h/api?x=1#frag");
    // The new component goes at the end of the path, ahead of the existing query and fragment, and
    // its space is escaped.
    EXPECT_EQ(base.appendingPathComponent("my file.plist").absoluteString(), "http://h/api/my%20file.plist?x=1#frag");
    // Names and values are escaped separately, so the "&" in "a&b" becomes %26 and cannot split
    // the pair. The é takes two escapes, one for each UTF-8 byte.
    EXPECT_EQ(base.appendingQuery({{"lid", "de"}, {"a&b", "c=d é"}}).absoluteString(),
              "http://h/api?x=1&lid=de&a%26b=c%3Dd%20%C3%A9#frag");
    EXPECT_EQ(URL::fromString("http://h")->appendingQuery({{"k", "v"}}).absoluteString(), "http://h?k=v");

    auto file = URL::fileURL("/tmp/Ring tone#1.m4r");
    EXPECT_TRUE(file.isFileURL());
    // An unescaped "#" would start a fragment and cut the file name short.
    EXPECT_EQ(file.absoluteString(), "file:///tmp/Ring%20tone%231.m4r");
    EXPECT_EQ(file.path(), "/tmp/Ring tone#1.m4r");
    // Only this machine's files are local paths.
    EXPECT_TRUE(URL::fromString("file://localhost/tmp/a.mp3")->isFileURL());
    EXPECT_FALSE(URL::fromString("file://otherhost/tmp/a.mp3")->isFileURL());
    EXPECT_EQ(URL::percentDecode(URL::percentEncode("a/b c~ü%")), "a/b c~ü%");
    // An incomplete escape is left as it stands.
    EXPECT_EQ(URL::percentDecode("%4"), "%4");
}

// Serves one route for each kind of answer the loader has to handle.
class URLLoading : public ::testing::Test {
protected:
    void SetUp() override {
        server.Get("/text", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("1", "text/plain");
        });
        server.Get("/binary", [](const httplib::Request&, httplib::Response& res) {
            // The explicit length of 6 keeps the NUL and the byte after it in the body.
            res.set_content(std::string("\x89PNG\0\xff", 6), "application/octet-stream");
        });
        server.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        server.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("oops", "text/plain");
        });
        server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            // Much longer than the 0.3 second timeout used against this route, so the answer
            // cannot arrive in time.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            res.set_content("late", "text/plain");
        });
        server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(2000, 'x'), "text/plain");
        });
        // No length announced: the limit must hold while the body streams in.
        server.Get("/bigchunked", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
                std::string part(500, 'y');
                // Four parts of 500 bytes make 2000, the same size as the body of /big.
                for (int i = 0; i < 4; ++i) sink.write(part.data(), part.size());
                sink.done();
                return true;
            });
        });
        server.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/text"); });
        server.Get("/tofile", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/passwd");
        });
        http.start();
    }
    // Dereferences the parsed URL unchecked, so the path has to be validly escaped already.
    URL at(const std::string& path) const { return *URL::fromString(http.url(path)); }
    testsupport::LoopbackServer http;
    // Refers into http, which therefore has to be declared first.
    httplib::Server& server = http.server();
};

TEST_F(URLLoading, ReadsTextAndBytesAndFollowsRedirects) {
    auto text = stringWithContentsOfURL(at("/text"), 5);
    ASSERT_TRUE(text.ok()) << text.message();
    EXPECT_EQ(*text, "1");
    auto moved = stringWithContentsOfURL(at("/moved"), 5);
    ASSERT_TRUE(moved.ok()) << moved.message();
    EXPECT_EQ(*moved, "1");

    auto bytes = dataWithContentsOfURL(at("/binary"), 5);
    ASSERT_TRUE(bytes.ok()) << bytes.message();
    EXPECT_EQ(bytes->size(), 6u);
    auto response = loadURL(at("/binary"), 5);
    ASSERT_TRUE(response.ok());
    EXPECT_EQ(response->statusCode, 200);
    EXPECT_EQ(response->headers["content-type"], "application/octet-stream");
    // Bytes that are not UTF-8 are not text.
    EXPECT_FALSE(stringWithContentsOfURL(at("/binary"), 5).ok());
}

TEST_F(URLLoading, HTTPErrorsTimeoutsAndRefusedConnectionsAreErrors) {
    for (auto [path, status] : {std::pair{"/missing", 404}, std::pair{"/broken", 500}}) {
        auto r = stringWithContentsOfURL(at(path), 5);
        ASSERT_FALSE(r.ok()) << path;
        // For an HTTP failure the error code is the status itself, and the message repeats the
        // number.
        EXPECT_EQ(r.error().code, status);
        EXPECT_NE(r.message().find(std::to_string(status)), std::string::npos) << r.message();
    }

    auto start = std::chrono::steady_clock::now();
    auto slow = dataWithContentsOfURL(at("/slow"), 0.3);
    auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_FALSE(slow.ok());
    // The first letter is left out so that both "Timed out" and "timed out" match. "onnect" below
    // does the same.
    EXPECT_NE(slow.message().find("imed out"), std::string::npos) << slow.message();
    // Less than the 1.5 seconds the route sleeps, so the loader has to give up by itself and not
    // wait for the reply.
    EXPECT_LT(took, 1.4);

    // A port nobody listens on.
    const int freePort = testsupport::closedPort();
    auto refused = loadURL(*URL::fromString("http://127.0.0.1:" + std::to_string(freePort) + "/"), 5);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.message().find("onnect"), std::string::npos) << refused.message();

    // Redirects never leave the web, and other schemes are refused outright.
    EXPECT_FALSE(loadURL(at("/tofile"), 5).ok());
    EXPECT_FALSE(loadURL(*URL::fromString("ftp://127.0.0.1/x"), 5).ok());
}

TEST_F(URLLoading, BodiesAboveTheCallersLimitFailWithALoggedMessage) {
    testsupport::LogCapture log;
    testsupport::TempDir dir;
    std::ofstream(dir / "big.txt") << std::string(2000, 'z');
    const URL file = URL::fileURL((dir / "big.txt").string());
    struct Case {
        URL url;
        std::size_t limit;
        bool ok;
    };
    // The limit is inclusive: 2000 bytes pass a limit of 2000 and fail at 1999. The same rule is
    // checked for a body with a known length, a chunked one and a file.
    const Case cases[] = {
        {at("/big"), 2000, true},   {at("/big"), 1999, false},
        {at("/bigchunked"), 2000, true}, {at("/bigchunked"), 1024, false},
        {file, 2000, true},         {file, 1024, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.absoluteString() + " limit " + std::to_string(c.limit));
        // Emptied for each case so that the count of one line below covers this load alone.
        log.clear();
        URLLoadOptions options;
        options.timeout = 5;
        options.maxBodySize = c.limit;
        auto r = loadURL(c.url, options);
        EXPECT_EQ(r.ok(), c.ok) << (r.ok() ? "" : r.message());
        if (c.ok) {
            EXPECT_EQ(r->body.size(), 2000u);
        } else {
            EXPECT_EQ(r.error().code, kURLErrorBodyTooLarge) << r.message();
            const auto lines = log.lines();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find("larger than " + std::to_string(c.limit)), std::string::npos) << lines[0];
        }
    }
}

TEST(URLConnecting, ConnectsWithinTheLimitOrSaysWhy) {
    testsupport::SilentServer listening;
    URLLoadOptions options;
    options.connectTimeout = 0.5;
    EXPECT_TRUE(openConnection("127.0.0.1", listening.port(), options).ok());
    EXPECT_TRUE(openConnection("localhost", listening.port(), options).ok());

    // A full accept queue: the connection never completes and the limit ends the attempt.
    testsupport::SilentServer full(true);
    auto start = std::chrono::steady_clock::now();
    auto hung = openConnection("127.0.0.1", full.port(), options);
    auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(hung.ok());
    // Ten times the 0.5 second limit, which leaves room for a busy machine and still catches an
    // attempt that hangs.
    EXPECT_LT(took, 5.0);

    // Cancelled before it starts: nothing is attempted.
    options.cancellation.cancel();
    // The port is the one that accepted connections above, so only the cancellation can explain
    // the failure.
    EXPECT_EQ(openConnection("127.0.0.1", listening.port(), options).error().code, kURLErrorCancelled);
    // Uses fresh options because the others stay cancelled, which would hide the error for the
    // empty host.
    EXPECT_FALSE(openConnection("", 80, URLLoadOptions{}).ok());
}

TEST(URLFileLoading, ReadsFileURLs) {
    testsupport::TempDir dir;
    std::ofstream(dir / "a b.txt") << "content";
    // The space in the name is escaped in the URL and has to be decoded again before the file is
    // opened.
    auto r = stringWithContentsOfURL(URL::fileURL((dir / "a b.txt").string()));
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(*r, "content");
    EXPECT_FALSE(stringWithContentsOfURL(URL::fileURL((dir / "none").string())).ok());
}
