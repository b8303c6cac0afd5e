#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/outside/BannerAd.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"

using outside::HttpAdLoader;

namespace {

std::string png(int width, int height) {
    auto data = ui::Image::blank(width, height)->pngData();
    return std::string(data->begin(), data->end());
}

class AdServerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_server.Get("/ads/banner", [this](const httplib::Request& request, httplib::Response& response) {
            m_query = request.params;
            if (m_descriptor.empty()) {
                response.status = 404;
                return;
            }
            response.set_content(m_descriptor, "text/plain");
        });
        m_server.Get("/ads/pic.png", [](const httplib::Request&, httplib::Response& r) { r.set_content(png(640, 100), "image/png"); });
        m_server.Get("/ads/notpng", [](const httplib::Request&, httplib::Response& r) { r.set_content("GIF89a", "image/gif"); });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void TearDown() override {
        m_server.stop();
        m_thread.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    foundation::Result<outside::LoadedAd> load(const std::string& descriptor) {
        m_descriptor = descriptor;
        return HttpAdLoader(base() + "/ads", 5).loadNow("unit/1", outside::AdRequest::request(), outside::kAdSizeBanner);
    }

    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::string m_descriptor;
    std::multimap<std::string, std::string> m_query;
};

TEST_F(AdServerFixture, DescriptorInJsonOrPlistLoadsThePicture) {
    auto json = load(R"({"image": "pic.png", "click": "http://127.0.0.1/go", "network": "LoopbackNetwork"})");
    ASSERT_TRUE(json) << json.message();
    EXPECT_EQ(json->image->pixelWidth(), 640);
    EXPECT_EQ(json->clickURL, "http://127.0.0.1/go");
    EXPECT_EQ(json->networkClassName, "LoopbackNetwork");
    EXPECT_FALSE(json->mediated);
    EXPECT_EQ(m_query.find("unit")->second, "unit/1");
    EXPECT_EQ(m_query.find("size")->second, "320x50");

    auto plist = load("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>image</key><string>" + base() +
                      "/ads/pic.png</string><key>mediated</key><true/></dict></plist>");
    ASSERT_TRUE(plist) << plist.message();
    EXPECT_TRUE(plist->mediated);
    EXPECT_FALSE(plist->networkClassName.empty()) << "a network name is always reported";

    auto rooted = load(R"({"image": "/ads/pic.png"})");
    EXPECT_TRUE(rooted) << rooted.message();
}

TEST_F(AdServerFixture, BadAnswersAreErrorsWithCodes) {
    struct Case {
        const char* what;
        std::string descriptor;
        int code;
    };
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
    auto noServer = HttpAdLoader("not an address").loadNow("u", {}, outside::kAdSizeBanner);
    ASSERT_FALSE(noServer);
    EXPECT_EQ(noServer.error().code, outside::kAdErrorNoServer);
}

struct CountingDelegate : outside::BannerViewDelegate {
    int received = 0;
    std::vector<foundation::Error> failures;
    void adViewDidReceiveAd(outside::BannerView&) override { ++received; }
    void didFailToReceiveAdWithError(outside::BannerView&, const foundation::Error& e) override { failures.push_back(e); }
};

TEST(BannerView, DelegateHearsTheOutcomeOnTheMainLoop) {
    foundation::RunLoop::main();
    outside::LoadedAd ad{ui::Image::blank(320, 50), "http://127.0.0.1/landing", "FixedNetwork", false};
    auto loader = std::make_shared<outside::FixedAdLoader>(ad);
    outside::AdLoader::setShared(loader);
    auto delegate = std::make_shared<CountingDelegate>();
    auto banner = outside::BannerView::create(outside::kAdSizeBanner, {0, 518});
    banner->setDelegate(delegate);

    banner->loadRequest({});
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
    loader->setAnswer(foundation::Result<outside::LoadedAd>::failure("second", 1));
    banner->loadRequest({});
    foundation::RunLoop::main().runUntil([&] { return false; }, 0.05);
    ASSERT_EQ(delegate->failures.size(), 1u);
    EXPECT_EQ(delegate->failures[0].message, "second");

    // A banner that goes away before its answer is not called.
    loader->setAnswer(ad);
    banner->loadRequest({});
    banner.reset();
    foundation::RunLoop::main().runUntil([&] { return false; }, 0.05);
    EXPECT_EQ(delegate->received, 1);
    outside::AdLoader::setShared(nullptr);
}

TEST(BannerView, TapOpensOnlyWebClickThroughAddresses) {
    auto& app = ui::Application::sharedApplication();
    app.reset();
    app.setURLOpenerProgram("");
    struct Case {
        const char* click;
        bool opens;
    };
    for (const auto& c : {Case{"http://127.0.0.1/landing", true}, Case{"https://127.0.0.1/x", true},
                          Case{"file:///etc/passwd", false}, Case{"javascript:alert(1)", false}, Case{"", false}}) {
        outside::LoadedAd ad{ui::Image::blank(320, 50), c.click, "N", false};
        outside::AdLoader::setShared(std::make_shared<outside::FixedAdLoader>(ad));
        auto banner = outside::BannerView::create(outside::kAdSizeBanner, {0, 0});
        banner->loadRequest({});
        foundation::RunLoop::main().runUntil([&] { return !banner->isLoading(); }, 5);
        size_t before = app.openedURLs().size();
        EXPECT_EQ(banner->openClickURL(), c.opens) << c.click;
        EXPECT_EQ(app.openedURLs().size(), before + (c.opens ? 1 : 0)) << c.click;
    }
    outside::AdLoader::setShared(nullptr);
    app.reset();
}

}  // namespace
