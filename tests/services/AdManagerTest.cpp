/*
 * Runs the banner manager against an HTTP server on the loopback interface and checks the banner
 * view together with the show and hide notifications. The server picks its answer from fields that
 * a test sets beforehand, and its address reaches the manager through an environment variable.
 * Loading is asynchronous, so a test runs the main loop until one of the two notifications has
 * been collected and only then looks at the banner. The manager is shared between tests, so setup
 * and teardown both remove its banner. The frame checks at the end work without a server or a
 * banner.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/outside/BannerAd.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "services/AdManager.h"
#include "tests/support/Env.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/MainLoop.h"
#include "tests/support/Platform.h"

using services::AdManager;

namespace {

// The picture is 320 pixels wide, which is the width the first test finds again in the banner
// after loading.
std::string bannerPNG() {
    auto png = ui::Image::blank(320, 50)->pngData();
    return std::string(png->begin(), png->end());
}

// A loopback ad server whose answer the test chooses.
class AdServer {
public:
    // The handlers are registered before start(), so the first request already finds them. They
    // capture this, so the object must stay where it is while the server runs.
    AdServer() {
        m_server.server().Get("/ads/banner", [this](const httplib::Request& request, httplib::Response& response) {
            m_lastUnit = request.get_param_value("unit");
            // A failing answer carries no descriptor, so the loader never learns of an image to
            // fetch.
            if (m_fail) {
                response.status = 503;
                return;
            }
            response.set_content(m_descriptor, "application/json");
        });
        // Both spellings used in the descriptors lead here: the relative "banner.png", resolved
        // against /ads/banner, and the absolute "/ads/banner.png".
        m_server.server().Get("/ads/banner.png", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(bannerPNG(), "image/png");
        });
        m_server.start();
    }
    std::string address() const { return m_server.url("/ads"); }
    // Call this before initializeBanner(); the handler reads the string whenever the request comes
    // in.
    void setDescriptor(std::string descriptor) { m_descriptor = std::move(descriptor); }
    void setFail(bool fail) { m_fail = fail; }
    std::string lastUnit() const { return m_lastUnit; }

private:
    std::string m_descriptor =
        R"({"image": "banner.png", "click": "http://127.0.0.1/landing", "network": "LoopbackAdNetwork"})";
    // Atomic because the test sets it on its own thread while the handler reads it on a server
    // thread.
    std::atomic<bool> m_fail{false};
    std::string m_lastUnit;
    // Last, so it stops before the members its handlers use.
    testsupport::LoopbackServer m_server;
};

// Platform state reset around each test, with animations on as the application runs; the ad
// server's address reaches the manager through the environment.
class AdManagerTest : public testsupport::PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        ui::View::setAnimationsEnabled(true);
        outside::AdLoader::setShared(nullptr);  // the real HTTP loader
        m_manager = AdManager::sharedAdManager();
        // An earlier test may have left a banner. Removing one posts the hide notification, so
        // this happens before the observers are added and cannot be counted for this test.
        m_manager->removeBanner();
        // The wish to stay hidden outlives the banner, so a test that called hideBanner() would
        // otherwise affect the next one.
        m_manager->setHidden(false);
        auto& center = foundation::NotificationCenter::defaultCenter();
        m_showObservation = center.addObserver(services::AdManagerDidShowAdNotification, nullptr,
                                               [this](const foundation::Notification& n) { m_shown.push_back(n); });
        m_hideObservation = center.addObserver(services::AdManagerDidHideAdNotification, nullptr,
                                               [this](const foundation::Notification& n) { m_hidden.push_back(n); });
    }
    void TearDown() override {
        // The observers go before removeBanner(), whose hide notification would otherwise still be
        // appended to this fixture's list.
        m_showObservation.remove();
        m_hideObservation.remove();
        m_manager->removeBanner();
        outside::AdLoader::setShared(nullptr);
        PlatformTest::TearDown();
    }
    // Either notification ends the wait, so a failed load shows up at once and not after the ten
    // seconds. False means that neither came.
    bool waitForNotification() {
        return foundation::RunLoop::main().runUntil([&] { return !m_shown.empty() || !m_hidden.empty(); }, 10);
    }

    testsupport::RealMainLoop m_mainLoop;
    AdServer m_server;
    // Declared after the server because it takes the address from it. Members are destroyed in
    // reverse, so the setting goes before the server does.
    testsupport::ScopedEnv m_adServerSetting{"TONESMITH_ADSERVER", m_server.address()};
    std::shared_ptr<AdManager> m_manager;
    foundation::Observation m_showObservation, m_hideObservation;
    std::vector<foundation::Notification> m_shown, m_hidden;
};

TEST_F(AdManagerTest, ReceivedAdIsShownBottomCentredWithTheShowNotification) {
    ASSERT_TRUE(m_manager->initializeBanner());
    auto banner = m_manager->banner();
    ASSERT_TRUE(banner);
    EXPECT_TRUE(banner->isHidden()) << "the banner starts hidden";
    EXPECT_FALSE(banner->isUserInteractionEnabled());
    EXPECT_EQ(m_manager->bannerSize(), (ui::Size{0, 0})) << "no size before the first ad";

    ASSERT_TRUE(waitForNotification());
    // If the load failed instead, the message prints the error carried by the hide notification.
    ASSERT_EQ(m_shown.size(), 1u) << (m_hidden.empty() ? "" : m_hidden[0].userInfo.at("error").description());
    EXPECT_TRUE(m_hidden.empty());
    EXPECT_EQ(m_shown[0].object, m_manager.get());
    EXPECT_EQ(m_shown[0].userInfo.at("networkClassName").asString(), "LoopbackAdNetwork");
    EXPECT_EQ(m_server.lastUnit(), "ts-ads-pub-4718205936417782/8305172946");

    EXPECT_TRUE(m_manager->adPresent());
    EXPECT_FALSE(banner->isHidden());
    EXPECT_TRUE(banner->isUserInteractionEnabled());
    // On the 320 by 568 screen the top edge is 568 - 50 = 518, and the banner takes the full
    // width.
    EXPECT_EQ(banner->frame(), ui::Rect(0, 518, 320, 50));
    EXPECT_EQ(m_manager->bannerSize(), (ui::Size{320, 50}));
    ASSERT_TRUE(banner->image());
    EXPECT_EQ(banner->image()->pixelWidth(), 320);

    // A second initialisation changes nothing.
    EXPECT_FALSE(m_manager->initializeBanner());
    EXPECT_EQ(m_manager->banner(), banner);

    m_manager->hideBanner();
    // Hiding twice must be the same as hiding once. The size then drops to zero although the ad is
    // still held, so callers can use bannerSize() directly for their layout.
    m_manager->hideBanner();
    EXPECT_TRUE(banner->isHidden());
    EXPECT_EQ(m_manager->bannerSize(), (ui::Size{0, 0}));
    m_manager->showBanner();
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(m_shown.size(), 1u) << "show and hide post nothing";
}

TEST_F(AdManagerTest, FailedLoadHidesTheBannerAndReportsTheError) {
    m_server.setFail(true);
    ASSERT_TRUE(m_manager->initializeBanner());
    ASSERT_TRUE(waitForNotification());
    ASSERT_EQ(m_hidden.size(), 1u);
    EXPECT_TRUE(m_shown.empty());
    const auto& error = m_hidden[0].userInfo.at("error");
    // The 503 answer is reported as a network error, with a text beside the code.
    EXPECT_EQ(error["code"].asInteger(), outside::kAdErrorNetwork);
    EXPECT_NE(error["message"].asString(), "");

    m_manager->showBanner();
    EXPECT_TRUE(m_manager->banner()->isHidden()) << "show without an ad only records the wish";
    EXPECT_EQ(m_manager->bannerSize(), (ui::Size{0, 0}));
}

// hideBanner() is called before any banner exists and still counts for the one created next. The
// ad's arrival is announced even so; visibility and size change at showBanner().
TEST_F(AdManagerTest, AdArrivingWhileHiddenStaysHiddenUntilShown) {
    m_manager->hideBanner();
    ASSERT_TRUE(m_manager->initializeBanner());
    ASSERT_TRUE(waitForNotification());
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_TRUE(m_manager->banner()->isHidden());
    EXPECT_EQ(m_manager->bannerSize(), (ui::Size{0, 0}));
    m_manager->showBanner();
    EXPECT_FALSE(m_manager->banner()->isHidden());
    EXPECT_EQ(m_manager->bannerSize(), (ui::Size{320, 50}));
}

TEST_F(AdManagerTest, MediatedAdViewFillsTheBanner) {
    m_server.setDescriptor(R"({"image": "/ads/banner.png", "network": "PartnerNetwork", "mediated": true})");
    ASSERT_TRUE(m_manager->initializeBanner());
    ASSERT_TRUE(waitForNotification());
    ASSERT_EQ(m_shown.size(), 1u);
    auto banner = m_manager->banner();
    auto mediated = banner->mediatedAdView();
    ASSERT_TRUE(mediated);
    EXPECT_EQ(mediated->superview(), banner);
    // The frame is in the banner's own coordinates, so the origin is 0, 0 and not the banner's
    // place on the screen.
    EXPECT_EQ(mediated->frame(), ui::Rect(0, 0, 320, 50));
    EXPECT_EQ(m_shown[0].userInfo.at("networkClassName").asString(), "PartnerNetwork");
}

TEST_F(AdManagerTest, RemoveBannerPostsHideOnceWithoutUserInfo) {
    ASSERT_TRUE(m_manager->initializeBanner());
    ASSERT_TRUE(waitForNotification());
    auto parent = ui::View::create(ui::Rect(0, 0, 320, 568));
    parent->addSubview(m_manager->banner());
    // The test keeps its own reference, since the manager gives up its pointer and the detached
    // view is examined afterwards.
    auto banner = m_manager->banner();

    m_manager->removeBanner();
    EXPECT_FALSE(m_manager->banner());
    EXPECT_FALSE(m_manager->adPresent());
    EXPECT_FALSE(banner->superview());
    // With its delegate cleared, a view that someone still holds no longer reports to the manager.
    EXPECT_FALSE(banner->delegate());
    ASSERT_EQ(m_hidden.size(), 1u);
    // Empty user info tells a removal apart from a failed load, which carries an "error" entry.
    EXPECT_TRUE(m_hidden[0].userInfo.empty());
    EXPECT_EQ(m_manager->bannerSize(), (ui::Size{0, 0}));

    m_manager->removeBanner();
    m_manager->showBanner();
    m_manager->hideBanner();
    EXPECT_EQ(m_hidden.size(), 1u) << "without a banner nothing is posted";
}

// The device a case switches to is not left to the next test.
class AdManagerFrames : public ::testing::Test {
protected:
    void TearDown() override { ui::setDeviceProfile(ui::defaultDeviceProfile()); }
};

// The frame is the screen height less 50 and half the leftover width: 480 - 50 = 430 on the small
// phones, and (768 - 320) / 2 = 224 with 1024 - 50 = 974 on the tablets. Frames are in points, so
// the retina rows equal the others.
TEST_F(AdManagerFrames, BannerFrameIsBottomCentredOnEveryDevice) {
    struct Case {
        const char* device;
        ui::Rect frame;
    };
    for (const auto& c : {Case{"iphone-3.5", {0, 430, 320, 50}}, Case{"iphone-3.5-retina", {0, 430, 320, 50}},
                          Case{"iphone-4in", {0, 518, 320, 50}}, Case{"ipad", {224, 974, 320, 50}},
                          Case{"ipad-retina", {224, 974, 320, 50}}}) {
        // The result of the lookup is dereferenced unchecked, so the names in the table must be
        // known profiles.
        ui::setDeviceProfile(*ui::deviceProfileNamed(c.device));
        EXPECT_EQ(AdManager::sharedAdManager()->bannerFrameForSize(outside::kAdSizeBanner), c.frame) << c.device;
    }
}

}  // namespace
