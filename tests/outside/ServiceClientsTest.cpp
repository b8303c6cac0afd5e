/*
 * Runs the local offer wall, crash reporter, rating prompt and backend, and checks what they leave
 * behind: files, user defaults, alerts, opened URLs and delegate calls. The main loop is driven by
 * hand, so a test decides when queued work runs and can let days go by at once. A fresh object of
 * the same class plays a new launch of the application, and what it knows of earlier launches has
 * to come from stored state. Alerts and opened URLs gather in the shared application object, which
 * the tests read after each step.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/foundation/Container.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/outside/Backend.h"
#include "platform/outside/CrashReporter.h"
#include "platform/outside/OfferWall.h"
#include "platform/outside/RatePrompt.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "tests/support/Env.h"
#include "tests/support/MainLoop.h"
#include "tests/support/Platform.h"

namespace {

class ServiceClientsTest : public testsupport::PlatformTest {
protected:
    // A file that cannot be read gives an empty text, in which nothing is ever found. A check that
    // something is absent therefore needs another one showing that the file was written.
    static std::string fileText(const std::filesystem::path& file) { return foundation::readFile(file).valueOr(""); }

    testsupport::ManualMainLoop m_loop{1000};
};

TEST_F(ServiceClientsTest, OfferWallChecksFormsAndNeverWritesTheSecret) {
    outside::LocalOfferWall wall;
    wall.connect("3f6c2a91-8d4e-4b7a-9c15-62e0d8f4a1b3", "aK3dF9qLm2Zx7Rt5VbN8", {{outside::OfferWall::kOptionEnableLogging, false}});
    EXPECT_TRUE(wall.isConnected());
    EXPECT_FALSE(wall.loggingEnabled());
    std::string record = fileText(outside::LocalOfferWall::recordPath());
    // Finding the id proves that the record exists and has content; that gives the next check,
    // that the secret is not in it, its meaning.
    EXPECT_NE(record.find("3f6c2a91-8d4e-4b7a-9c15-62e0d8f4a1b3"), std::string::npos);
    EXPECT_EQ(record.find("aK3dF9qLm2Zx7Rt5VbN8"), std::string::npos);

    struct Case {
        const char* id;
        const char* key;
    };
    // Each pair breaks one rule: an id in upper case, an id of the right length (36) without its
    // hyphens, a key that is too short, and a key of 20 characters with a hyphen among them.
    for (const auto& c : {Case{"3F6C2A91-8D4E-4B7A-9C15-62E0D8F4A1B3", "aK3dF9qLm2Zx7Rt5VbN8"},
                          Case{"3f6c2a918d4e4b7a9c1562e0d8f4a1b3abcd", "aK3dF9qLm2Zx7Rt5VbN8"},
                          Case{"3f6c2a91-8d4e-4b7a-9c15-62e0d8f4a1b3", "short"},
                          Case{"3f6c2a91-8d4e-4b7a-9c15-62e0d8f4a1b3", "aK3dF9qLm2Zx7Rt5Vb-8"}}) {
        // A new wall for each pair, so that a connection made earlier cannot be mistaken for the
        // result of this one.
        outside::LocalOfferWall refused;
        refused.connect(c.id, c.key, {});
        EXPECT_FALSE(refused.isConnected()) << c.id << " / " << c.key;
    }
}

TEST_F(ServiceClientsTest, CrashReporterFindsASessionThatDidNotEndCleanly) {
    const std::string beta = "9b1e4c7a20d35f86e1a4b7c09d2f6e38", live = "4e8a2d61c9f03b75a8e2d14c6b9f07a3";
    {
        auto first = std::make_shared<outside::LocalCrashReporter>();
        // Without a delegate the reporter makes its own device identifier of 32 characters; the
        // second reporter below shows a delegate's answer taking its place.
        first->configureWithIdentifier(beta, live, {});
        first->setCrashManagerStatus(outside::CrashManagerStatus::AutoSend);
        first->startManager();
        EXPECT_FALSE(first->didCrashInLastSession());
        EXPECT_EQ(first->activeIdentifier(), beta);
        EXPECT_EQ(first->deviceIdentifier().size(), 32u);
        EXPECT_TRUE(std::filesystem::exists(outside::LocalCrashReporter::folder() / "Session.plist"));
        // The process "dies": no termination notification.
    }
    struct Delegate : outside::CrashReporterDelegate {
        std::optional<std::string> customDeviceIdentifierForUpdateManager(outside::CrashReporter&) override { return "custom"; }
    };
    auto delegate = std::make_shared<Delegate>();
    auto second = std::make_shared<outside::LocalCrashReporter>();
    second->configureWithIdentifier(beta, live, delegate);
    // Set before startManager(), because the start is what deals with the unfinished session. With
    // AutoSend the report has already been filed under "Sent" when the start returns.
    second->setCrashManagerStatus(outside::CrashManagerStatus::AutoSend);
    second->startManager();
    EXPECT_TRUE(second->didCrashInLastSession());
    EXPECT_EQ(second->deviceIdentifier(), "custom");
    ASSERT_TRUE(second->lastReport());
    EXPECT_EQ(second->lastReport()->parent_path().filename(), "Sent");
    // The report has to name the application identifier it belongs to.
    EXPECT_NE(fileText(*second->lastReport()).find(beta), std::string::npos);

    // A clean termination leaves nothing for the next start.
    foundation::NotificationCenter::defaultCenter().post(ui::ApplicationWillTerminateNotification);
    auto third = std::make_shared<outside::LocalCrashReporter>();
    third->configureWithIdentifier(beta, live, {});
    third->startManager();
    EXPECT_FALSE(third->didCrashInLastSession());
}

TEST_F(ServiceClientsTest, RatePromptAsksAfterEnoughUsesAndRemembersTheAnswer) {
    // The bundle names no store page; this one is in a domain that never resolves.
    testsupport::ScopedEnv store("TONESMITH_STOREPAGE", "https://store.example/app/id%@");
    auto& app = ui::Application::sharedApplication();
    // Zero days takes the waiting time out of play, so the limit of 4 uses decides. Nothing is
    // carried over in the prompt object; the count lives in the user defaults.
    auto launchOnce = [&](bool canPrompt = true) {
        auto prompt = std::make_shared<outside::LocalRatePrompt>();  // a new process each launch
        prompt->setAppId("583920147");
        prompt->setDaysUntilPrompt(0);
        prompt->setUsesUntilPrompt(4);
        prompt->setOpenInAppStore(true);
        prompt->appLaunched(canPrompt);
        return prompt;
    };
    for (int use = 1; use <= 3; ++use) {
        launchOnce();
        EXPECT_TRUE(app.visibleAlerts().empty()) << "use " << use;
    }
    // Three launches by three separate objects add up to 3, one below the limit, which is why no
    // alert has appeared so far.
    EXPECT_EQ(foundation::UserDefaults::standardUserDefaults().integerForKey(outside::LocalRatePrompt::kUseCount), 3);
    // A launch at which prompting is not allowed stays silent, but the chance is not lost: the
    // next allowed launch asks.
    launchOnce(false);
    EXPECT_TRUE(app.visibleAlerts().empty()) << "not allowed to prompt now";

    auto prompt = launchOnce();
    ASSERT_EQ(app.visibleAlerts().size(), 1u);
    auto alert = app.visibleAlerts()[0];
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"No, Thanks", "Rate Tonesmith", "Remind me later"}));

    // "Later" waits a day.
    alert->tapButtonAtIndex(2);
    // Lets the work queued by the tap run before the next launch, which must stay silent although
    // the number of uses is still high enough.
    foundation::RunLoop::main().advance(1);
    launchOnce();
    EXPECT_TRUE(app.visibleAlerts().empty());
    // 86,400 seconds are 24 × 3,600, exactly one day: the reminder is due once the full day has
    // passed, not some time after it.
    m_loop.clock()->advance(86400);
    // The newest prompt is kept because its store page address is compared with the opened URL
    // further down.
    prompt = launchOnce();
    ASSERT_EQ(app.visibleAlerts().size(), 1u);

    // Rating opens the store page and ends the prompting for this version.
    app.visibleAlerts()[0]->tapButtonAtIndex(1);
    foundation::RunLoop::main().advance(1);
    ASSERT_EQ(app.openedURLs().size(), 1u);
    EXPECT_EQ(app.openedURLs()[0].absoluteString(), prompt->storePageURL());
    EXPECT_EQ(prompt->storePageURL(), "https://store.example/app/id583920147");
    // Ten days are well beyond the one-day reminder, so the silence that follows comes from the
    // rating and not from a wait still running.
    m_loop.clock()->advance(10 * 86400);
    launchOnce();
    EXPECT_TRUE(app.visibleAlerts().empty());
}

TEST_F(ServiceClientsTest, RatePromptNeverAsksWithoutAStorePage) {
    testsupport::ScopedEnv noStore("TONESMITH_STOREPAGE", "");
    // Six launches go past the limit of 4 uses, and in each of them the store page address is
    // empty, which leaves a rating button nothing to open.
    for (int use = 1; use <= 6; ++use) {
        auto prompt = std::make_shared<outside::LocalRatePrompt>();
        prompt->setAppId("583920147");
        prompt->setUsesUntilPrompt(4);
        prompt->appLaunched(true);
        EXPECT_EQ(prompt->storePageURL(), "");
    }
    EXPECT_TRUE(ui::Application::sharedApplication().visibleAlerts().empty());
}

TEST_F(ServiceClientsTest, BackendAnswersRegistrationAndKeepsTheInstallation) {
    // Records the two possible outcomes of a registration separately, so the test can wait for
    // either one and tell which of them came.
    struct Delegate : ui::ApplicationDelegate {
        std::optional<foundation::Data> token;
        std::optional<foundation::Error> error;
        void didRegisterForRemoteNotificationsWithDeviceToken(ui::Application&, const foundation::Data& t) override { token = t; }
        void didFailToRegisterForRemoteNotificationsWithError(ui::Application&, const foundation::Error& e) override { error = e; }
    };
    auto& app = ui::Application::sharedApplication();
    auto delegate = std::make_shared<Delegate>();
    app.setDelegate(delegate);

    auto backend = std::make_shared<outside::LocalBackend>();
    backend->setApplicationId("", "");
    app.registerForRemoteNotificationTypes(7);
    // The answer comes through the main loop, so the loop runs until the delegate has been called
    // or the limit of 5 is reached. The check that follows tells which of the two ended it.
    foundation::RunLoop::main().runUntil([&] { return delegate->error.has_value(); }, 5);
    EXPECT_TRUE(delegate->error) << "no credentials, no token";

    const std::string key = "pR4tY7uI1oP3aS6dF9gH2jK5lZ8xC0vB3nM6qW9e";
    backend->setApplicationId("Tq8Lm2Vx5Rk9Hc3Wz7Np1Bd6Fs4Gj0Ye8Ua2Xo5K", key);
    app.registerForRemoteNotificationTypes(7);
    foundation::RunLoop::main().runUntil([&] { return delegate->token.has_value(); }, 5);
    ASSERT_TRUE(delegate->token);
    EXPECT_EQ(delegate->token->size(), 32u);
    EXPECT_EQ(backend->deviceTokenForRegistration(), *delegate->token) << "the same token every time";

    backend->setDeviceTokenFromData(*delegate->token);
    bool saved = false;
    // The flag is raised on success alone; a failed save leaves it down, the loop runs to its
    // limit and the assertion below fails.
    backend->saveInstallationInBackground([&](foundation::Status status) { saved = status.ok(); });
    foundation::RunLoop::main().runUntil([&] { return saved; }, 5);
    ASSERT_TRUE(saved);
    auto record = foundation::readPropertyList(outside::LocalBackend::installationPath());
    ASSERT_TRUE(record);
    // The record holds the token as hexadecimal text, not as raw data, so the 32 bytes are
    // converted before comparing.
    EXPECT_EQ((*record)["deviceToken"].asString(), outside::LocalBackend::hex(*delegate->token));
    EXPECT_EQ(fileText(outside::LocalBackend::installationPath()).find(key), std::string::npos) << "the key stays out";
}

TEST_F(ServiceClientsTest, BackendPresentsRemoteNotifications) {
    auto& app = ui::Application::sharedApplication();
    outside::LocalBackend backend;
    // The short form of a payload: the alert is the text itself. The badge number goes to the
    // application icon along with it.
    backend.handlePush({{"aps", foundation::Dictionary{{"alert", "New tones are here"}, {"badge", 3}}}});
    ASSERT_EQ(app.visibleAlerts().size(), 1u);
    EXPECT_EQ(app.visibleAlerts()[0]->message(), "New tones are here");
    EXPECT_EQ(app.applicationIconBadgeNumber(), 3);

    // The long form: the alert is a dictionary and its text is under "body". Both forms have to
    // lead to the same kind of alert.
    backend.handlePush({{"aps", foundation::Dictionary{{"alert", foundation::Dictionary{{"body", "Body form"}}}}}});
    // The second waits its turn behind the first.
    ASSERT_EQ(app.queuedAlerts().size(), 1u);
    EXPECT_EQ(app.queuedAlerts().back()->message(), "Body form");
    // With no "aps" entry there is nothing to show, so the total stays at two: one alert visible,
    // one queued.
    backend.handlePush({{"other", 1}});
    EXPECT_EQ(app.visibleAlerts().size() + app.queuedAlerts().size(), 2u) << "a payload without text shows nothing";
}

}  // namespace
