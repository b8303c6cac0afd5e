/*
 * Tests how a banner ad is fetched over HTTP and how a banner view passes the outcome on. The
 * first half runs the real loader against a loopback server, which answers with whatever
 * descriptor the test has set and with fixed picture data. The second half replaces the loader
 * with a double whose answer is set beforehand, and runs the main loop so that the banner's
 * callbacks can arrive. Between them they hold the error codes, the rules for resolving picture
 * addresses, the callback timing and which click addresses may be opened.
 */
#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/outside/BannerAd.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/MainLoop.h"
#include "tests/support/OutsideDoubles.h"
#include "tests/support/Platform.h"

using outside::HttpAdLoader;

namespace {

// Encodes a real blank picture, so the loader has valid PNG data to decode and its width can be
// checked afterwards.
std::string png(int width, int height) {
    auto data = ui::Image::blank(width, height)->pngData();
    return std::string(data->begin(), data->end());
}

// The handlers capture this and use m_descriptor and m_query, so both must outlive the running
// server.
class AdServerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_server.server().Get("/ads/banner", [this](const httplib::Request& request, httplib::Response& response) {
            m_query = request.params;
            // An empty descriptor stands for a server that has no ad: the route answers 404
            // instead of sending an empty body.
            if (m_descriptor.empty()) {
                response.status = 404;
                return;
            }
            response.set_content(m_descriptor, "text/plain");
        });
        m_server.server().Get("/ads/pic.png", [](const httplib::Request&, httplib::Response& r) { r.set_content(png(640, 100), "image/png"); });
        m_server.server().Get("/ads/notpng", [](const httplib::Request&, httplib::Response& r) { r.set_content("GIF89a", "image/gif"); });
        m_server.start();
    }
    std::string base() const { return m_server.url(""); }
    // loadNow returns the result itself, so the descriptor is set before the request and m_query
    // can be read as soon as this returns.
    foundation::Result<outside::LoadedAd> load(const std::string& descriptor) {
        m_descriptor = descriptor;
        return HttpAdLoader(base() + "/ads", 5).loadNow("unit/1", outside::AdRequest::request(), outside::kAdSizeBanner);
    }

    std::string m_descriptor;
    std::multimap<std::string, std::string> m_query;
    // Last, so it stops before the members its handlers write.
    testsupport::LoopbackServer m_server;
};

TEST_F(AdServerFixture, DescriptorInJsonOrPlistLoadsThePicture) {
    // The picture name is relative and resolves below the loader's address: "pic.png" becomes
    // /ads/pic.png. The absent "mediated" key reads as false.
    auto json = load(R"({"image": "pic.png", "click": "http://127.0.0.1/go", "network": "LoopbackNetwork"})");
    ASSERT_TRUE(json) << json.message();
    EXPECT_EQ(json->image->pixelWidth(), 640);
    EXPECT_EQ(json->clickURL, "http://127.0.0.1/go");
    EXPECT_EQ(json->networkClassName, "LoopbackNetwork");
    EXPECT_FALSE(json->mediated);
    EXPECT_EQ(m_query.find("unit")->second, "unit/1");
    EXPECT_EQ(m_query.find("size")->second, "320x50");

    // The plist form carries a full picture address and no network name, which covers the absolute
    // case and the fallback name together.
    auto plist = load("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>image</key><string>" + base() +
                      "/ads/pic.png</string><key>mediated</key><true/></dict></plist>");
    ASSERT_TRUE(plist) << plist.message();
    EXPECT_TRUE(plist->mediated);
    EXPECT_FALSE(plist->networkClassName.empty()) << "a network name is always reported";

    // A leading slash resolves from the server's root, so this must reach /ads/pic.png and not
    // /ads/ads/pic.png.
    auto rooted = load(R"({"image": "/ads/pic.png"})");
    EXPECT_TRUE(rooted) << rooted.message();
}

TEST_F(AdServerFixture, BadAnswersAreErrorsWithCodes) {
    struct Case {
        const char* what;
        std::string descriptor;
        int code;
    };
    // The code tells at which stage a load failed: fetching, reading the descriptor or decoding
    // the picture. A file: picture address counts as a bad descriptor, so a server cannot point
    // the loader at local files.
    const std::vector<Case> cases = {
        {"no descriptor (404)", "", outside::kAdErrorNetwork},
        {"garbage", "this is no descriptor", outside::kAdErrorBadDescriptor},
        {"broken JSON", R"({"image": )", outside::kAdErrorBadDescriptor},
        {"JSON array", R"([1, 2])", outside::kAdErrorBadDescriptor},
        {"no picture", R"({"click": "http://x/"})", outside::kAdErrorBadDescriptor},
        {"local file picture", R"({"image": "file:///etc/passwd"})", outside::kAdErrorBadDescriptor},
        {"picture missing on server", R"({"image": "missing.png"})", outside::kAdErrorNetwork},
        {"picture not a PNG", R"({"image": "notpng"})", outside::kAdErrorBadImage},
    };
    for (const auto& c : cases) {
        auto result = load(c.descriptor);
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error().code, c.code) << c.what << ": " << result.message();
    }
    // An address that cannot be used as a server has its own code, distinct from a server that
    // answers badly.
    auto noServer = HttpAdLoader("not an address").loadNow("u", {}, outside::kAdSizeBanner);
    ASSERT_FALSE(noServer);
    EXPECT_EQ(noServer.error().code, outside::kAdErrorNoServer);
}

// Keeps a count and the errors themselves, so a test can see both that a callback came too often
// and which load it belonged to.
struct CountingDelegate : outside::BannerViewDelegate {
    int received = 0;
    std::vector<foundation::Error> failures;
    void adViewDidReceiveAd(outside::BannerView&) override { ++received; }
    void didFailToReceiveAdWithError(outside::BannerView&, const foundation::Error& e) override { failures.push_back(e); }
};

// The ad loader is the doubles' fixed one, removed with them after the test; the application and
// main loop are fresh.
class BannerView : public testsupport::PlatformTest {
protected:
    // Declared before the doubles, so it is destroyed after them.
    testsupport::RealMainLoop m_mainLoop;
    testsupport::OutsideDoubles m_doubles;
};

TEST_F(BannerView, DelegateHearsTheOutcomeOnTheMainLoop) {
    outside::LoadedAd ad{ui::Image::blank(320, 50), "http://127.0.0.1/landing", "FixedNetwork", false};
    auto& loader = m_doubles.adLoader;
    loader->setAnswer(ad);
    auto delegate = std::make_shared<CountingDelegate>();
    auto banner = outside::BannerView::create(outside::kAdSizeBanner, {0, 518});
    banner->setDelegate(delegate);

    banner->loadRequest({});
    // The outcome has to wait for the main loop, so a caller can finish its own setup after
    // loadRequest before the delegate is called.
    EXPECT_EQ(delegate->received, 0) << "never called back inside loadRequest";
    EXPECT_TRUE(banner->isLoading());
    foundation::RunLoop::main().runUntil([&] { return delegate->received > 0; }, 5);
    EXPECT_EQ(delegate->received, 1);
    EXPECT_EQ(banner->adNetworkClassName(), "FixedNetwork");
    EXPECT_TRUE(banner->image());
    EXPECT_FALSE(banner->mediatedAdView());

    // Two loads in a row: only the later one reports.
    loader->setAnswer(foundation::Result<outside::LoadedAd>::failure("first", 1));
    banner->loadRequest({});
    // The answer is changed between the two requests so that the message shows which load
    // reported.
    loader->setAnswer(foundation::Result<outside::LoadedAd>::failure("second", 1));
    banner->loadRequest({});
    // The condition never becomes true, so the loop runs for the full 0.05 and a surplus callback
    // would have time to show up.
    foundation::RunLoop::main().runUntil([&] { return false; }, 0.05);
    ASSERT_EQ(delegate->failures.size(), 1u);
    EXPECT_EQ(delegate->failures[0].message, "second");

    // A banner that goes away before its answer is not called.
    loader->setAnswer(ad);
    banner->loadRequest({});
    // Drops the test's reference while the load is pending. The answer is a good ad, so a callback
    // would raise received from 1 to 2.
    banner.reset();
    foundation::RunLoop::main().runUntil([&] { return false; }, 0.05);
    EXPECT_EQ(delegate->received, 1);
}

TEST_F(BannerView, TapOpensOnlyWebClickThroughAddresses) {
    auto& app = ui::Application::sharedApplication();
    struct Case {
        const char* click;
        bool opens;
    };
    // Only the http and https addresses open; other schemes and an empty address are refused.
    for (const auto& c : {Case{"http://127.0.0.1/landing", true}, Case{"https://127.0.0.1/x", true},
                          Case{"file:///etc/passwd", false}, Case{"javascript:alert(1)", false}, Case{"", false}}) {
        outside::LoadedAd ad{ui::Image::blank(320, 50), c.click, "N", false};
        m_doubles.adLoader->setAnswer(ad);
        auto banner = outside::BannerView::create(outside::kAdSizeBanner, {0, 0});
        banner->loadRequest({});
        // The click address comes with the ad, so the load must be over before the tap.
        foundation::RunLoop::main().runUntil([&] { return !banner->isLoading(); }, 5);
        // The application is shared by the rounds of this loop, so its list is compared with its
        // size before this tap.
        size_t before = app.openedURLs().size();
        EXPECT_EQ(banner->openClickURL(), c.opens) << c.click;
        // Checks the effect as well as the return value: a refused address must leave the list as
        // it was.
        EXPECT_EQ(app.openedURLs().size(), before + (c.opens ? 1 : 0)) << c.click;
    }
}

}  // namespace
