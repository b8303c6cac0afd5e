// Remote switching of catalogue entries against a real HTTP server on loopback.
#include <gtest/gtest.h>


#include <atomic>
#include <condition_variable>
#include <mutex>

#include "chrome/Category.h"
#include "menu/MasterViewController.h"
#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/Env.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ShellSupport.h"
#include "tests/support/SilentServer.h"

namespace {

using foundation::Dictionary;
using foundation::UserDefaults;

const char* const kKey = "ContestIsValid";

class ValidationTest : public shelltest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        m_http.server().Get("/valid", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(m_mutex);
            ++m_requests;
            m_gateChanged.notify_all();
            // A closed gate holds the answer back until the test opens it.
            m_gateChanged.wait(lock, [this] { return m_gateOpen; });
            res.status = m_status;
            res.set_content(m_body, "text/plain");
        });
        m_http.start();
        outside::Reachability::setForcedAnswer(true);
        outside::Reachability::resetCache();
        m_observation = foundation::NotificationCenter::defaultCenter().addObserver(
            kNotificationDidValidateCategory, nullptr, [this](const foundation::Notification&) { ++m_posted; });
    }
    void TearDown() override {
        openGate();
        m_http.stop();
        ShellTest::TearDown();
    }
    void answer(int status, std::string body) {
        std::lock_guard lock(m_mutex);
        m_status = status;
        m_body = std::move(body);
    }
    int requests() {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    void closeGate() {
        std::lock_guard lock(m_mutex);
        m_gateOpen = false;
    }
    void openGate() {
        std::lock_guard lock(m_mutex);
        m_gateOpen = true;
        m_gateChanged.notify_all();
    }
    // Waits until the server holds a request at the closed gate.
    void waitForRequest(int count) {
        std::unique_lock lock(m_mutex);
        m_gateChanged.wait_for(lock, std::chrono::seconds(10), [&] { return m_requests >= count; });
    }
    std::string address() const { return m_http.url("/valid"); }
    Dictionary entry(const std::string& validationURL) const {
        return Dictionary{{"Title", "c_tone_contest"}, {"URL", "https://example.com/contest"},
                          {"ValidationURL", validationURL}, {"ValidationUserDefaultsString", kKey}};
    }
    // Creates an entry and waits for its check to finish.
    std::shared_ptr<Category> check(const std::string& validationURL) {
        auto c = Category::categoryWithDictionary(entry(validationURL));
        EXPECT_TRUE(runUntil([&] { return !c->isValidating(); }));
        return c;
    }
    // The stored result: nullopt when none.
    static std::optional<bool> stored() {
        auto v = UserDefaults::standardUserDefaults().objectForKey(kKey);
        if (v.isNull()) return std::nullopt;
        return v.asBool();
    }

    testsupport::LoopbackServer m_http;
    std::mutex m_mutex;
    int m_status = 200;
    std::string m_body = "1";
    int m_requests = 0;
    bool m_gateOpen = true;
    std::condition_variable m_gateChanged;
    int m_posted = 0;
    foundation::Observation m_observation;
};

TEST_F(ValidationTest, AnswersDecideAndOnlyChangesAreStoredAndPosted) {
    struct Case {
        std::optional<bool> storedBefore;
        int status;
        std::string body;
        bool invalid;
        std::optional<bool> storedAfter;
        int posts;
    };
    const Case cases[] = {
        {std::nullopt, 200, "1", false, true, 1},
        {true, 200, "1", false, true, 0},
        {true, 200, "  1 and more\n", false, true, 0},
        {true, 200, "0", true, false, 1},
        {std::nullopt, 200, "0", true, std::nullopt, 0},  // agrees with "nothing stored"
        {true, 200, "2", true, false, 1},
        {true, 200, "<html>down for maintenance</html>", true, false, 1},
        {true, 200, "", true, false, 1},
        {true, 404, "<html>Not Found</html>", true, false, 1},  // an error page
        {false, 200, "\xff\xfe" "1", true, false, 0},            // undecodable: nothing changes
        {true, 200, "\xc3" "1", false, true, 0},
        // An answer far longer than a number is refused unread: nothing changes.
        {false, 200, "1" + std::string(2000, ' '), true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "stored " << (c.storedBefore ? int(*c.storedBefore) : -1) << ", HTTP "
                                        << c.status << " \"" << c.body << "\"");
        auto& defaults = UserDefaults::standardUserDefaults();
        if (c.storedBefore)
            defaults.setBool(*c.storedBefore, kKey);
        else
            defaults.removeObjectForKey(kKey);
        answer(c.status, c.body);
        m_posted = 0;
        auto category = check(address());
        EXPECT_EQ(category->isInvalid(), c.invalid);
        EXPECT_EQ(stored(), c.storedAfter);
        EXPECT_EQ(m_posted, c.posts);
    }
}

TEST_F(ValidationTest, StartAnnouncesTheEntryAddress) {
    std::string announced;
    auto observation = foundation::NotificationCenter::defaultCenter().addObserver(
        kNotificationSetCompetitionURL, nullptr,
        [&](const foundation::Notification& n) { announced = n.userInfo.at("URL").asString(); });
    check(address());
    EXPECT_EQ(announced, "https://example.com/contest");
    EXPECT_EQ(requests(), 1);
}

TEST_F(ValidationTest, UnreachableServerOrNoNetworkKeepsTheStoredResult) {
    UserDefaults::standardUserDefaults().setBool(true, kKey);
    auto c = check("http://127.0.0.1:" + std::to_string(testsupport::closedPort()) + "/valid");
    EXPECT_FALSE(c->isInvalid());
    EXPECT_EQ(stored(), true);
    EXPECT_EQ(m_posted, 0);

    // Offline: no check starts at all; an entry never validated stays hidden.
    outside::Reachability::setForcedAnswer(false);
    auto offline = Category::categoryWithDictionary(entry(address()));
    EXPECT_FALSE(offline->isValidating());
    EXPECT_FALSE(offline->isInvalid());
    UserDefaults::standardUserDefaults().removeObjectForKey(kKey);
    EXPECT_TRUE(Category::categoryWithDictionary(entry(address()))->isInvalid());
    EXPECT_EQ(requests(), 0);
}

TEST_F(ValidationTest, TheRunningCheckKeepsItsAddressAndItsEntry) {
    UserDefaults::standardUserDefaults().removeObjectForKey(kKey);
    closeGate();
    auto c = Category::categoryWithDictionary(entry(address()));
    waitForRequest(1);
    ASSERT_TRUE(c->isValidating());
    // Changing or clearing the address meanwhile touches nothing the check uses, and starts no
    // second check.
    c->setValidationURL(std::nullopt);
    c->setValidationURL(foundation::URL::fromString(address() + "?again"));
    // The list that held the entry goes; the check still stores its answer.
    std::weak_ptr<Category> weak = c;
    c.reset();
    openGate();
    ASSERT_TRUE(foundation::BackgroundWork::shared().waitUntilIdle(10));
    EXPECT_EQ(stored(), true);
    EXPECT_EQ(m_posted, 1);
    EXPECT_EQ(requests(), 1);
    EXPECT_TRUE(weak.expired());
}

TEST_F(ValidationTest, TheCheckAsksAboutItsOwnServerWithoutWaiting) {
    // The content server is down; only the validation server matters.
    outside::Reachability::setForcedAnswer(std::nullopt);
    testsupport::ScopedEnv contentServer("TONESMITH_CONTENTSERVER", "http://127.0.0.1:" + std::to_string(testsupport::closedPort()));
    UserDefaults::standardUserDefaults().removeObjectForKey(kKey);

    // Nothing is known of the server yet: no check, and the entry is made without waiting.
    auto first = Category::categoryWithDictionary(entry(address()));
    EXPECT_FALSE(first->isValidating());
    EXPECT_EQ(m_posted, 0);
    // The answer arrives: the menus are told to rebuild, and the rebuilt entry checks.
    ASSERT_TRUE(foundation::BackgroundWork::shared().waitUntilIdle(10));
    EXPECT_EQ(m_posted, 1);
    EXPECT_EQ(requests(), 0);
    auto second = check(address());
    EXPECT_FALSE(second->isInvalid());
    EXPECT_EQ(stored(), true);
    EXPECT_EQ(requests(), 1);
}

// A bundle whose catalogue holds one plain and one remotely switched entry.
class MenuValidationTest : public ValidationTest {
protected:
    void SetUp() override {
        ValidationTest::SetUp();
        auto bundle = dir() / "bundle";
        std::filesystem::copy(shelltest::sourceResources(), bundle, std::filesystem::copy_options::recursive);
        Dictionary catalogue{{"Categories", foundation::Array{Dictionary{{"Title", "c_create_ringtone"}},
                                                              foundation::Value(entry(address()))}}};
        ASSERT_TRUE(foundation::writePropertyListAtomically(foundation::Value(catalogue), bundle / "Categories.plist").ok());
        foundation::Bundle::setMainBundlePath(bundle);
    }
    std::vector<std::string> listed(const MasterViewControllerBase& menu) const {
        std::vector<std::string> keys;
        for (const auto& c : menu.categories()) keys.push_back(c->localizationKey());
        return keys;
    }
    // Waits until no check is left running and every answer has reached the menus.
    void settle(int count) {
        ASSERT_TRUE(foundation::BackgroundWork::shared().waitUntilIdle(10));
        EXPECT_EQ(requests(), count);
    }
};

TEST_F(MenuValidationTest, EachChangeCostsExactlyOneRebuild) {
    answer(200, "1");
    // The menu rebuilds on validations once its view is loaded.
    auto menu = MasterViewControllerBase::initWithDeviceSensitiveNib<MasterViewController>();
    menu->view();
    EXPECT_EQ(listed(*menu), std::vector<std::string>{"c_create_ringtone"});
    // The first check finds the entry valid: one rebuild, whose own check agrees.
    settle(2);
    EXPECT_EQ(menu->rebuildCount(), 2);
    EXPECT_EQ(listed(*menu), (std::vector<std::string>{"c_create_ringtone", "c_tone_contest"}));

    // A later launch lists it at once; when the server says "0" it goes, again with one rebuild.
    answer(200, "0");
    menu.reset();
    auto next = MasterViewControllerBase::initWithDeviceSensitiveNib<MasterViewController>();
    next->view();
    EXPECT_EQ(listed(*next), (std::vector<std::string>{"c_create_ringtone", "c_tone_contest"}));
    settle(4);
    EXPECT_EQ(next->rebuildCount(), 2);
    EXPECT_EQ(listed(*next), std::vector<std::string>{"c_create_ringtone"});
    // Another rebuild of the hidden entry costs one more request and nothing else.
    EXPECT_EQ(requests(), 4);
}

}  // namespace
