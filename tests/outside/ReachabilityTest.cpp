/*
 * Tests how reachability is decided: by a timed connection attempt to a host and port, by an
 * override from the settings or from code, or by the route table when no content server is set.
 * Asking returns at once with what is known, while the probe runs in the background, stores its
 * answer for later objects with the same host and port, and posts a notification when reachability
 * changes. The fixture clears the stored answers and gathers the notifications, so a test can
 * check both the answers and what was announced.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <vector>

#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/outside/Reachability.h"
#include "tests/support/Env.h"
#include "tests/support/MainLoop.h"
#include "tests/support/SilentServer.h"
#include "tests/support/TempDir.h"

using outside::Reachability;
using testsupport::SilentServer;
using testsupport::closedPort;

namespace {

class ReachabilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The cache outlives a test, and the system may hand out the same port again, so an old
        // answer could otherwise pass for a new one.
        Reachability::resetCache();
        m_observation = foundation::NotificationCenter::defaultCenter().addObserver(
            outside::kReachabilityChangedNotification, nullptr,
            [this](const foundation::Notification& n) { m_changes.push_back(n.userInfo.at("reachable").asBool()); });
    }
    void TearDown() override {
        // TearDown runs before the members are destroyed, so the main loop and m_changes still
        // exist while the background work is shut down.
        foundation::BackgroundWork::shared().shutdown();
        // The forced answer is static. One test ends with it set to false, and an assertion that
        // stops a test early could also leave it behind.
        Reachability::setForcedAnswer(std::nullopt);
    }
    // Neither setting is taken from the caller's environment; both are put back after.
    testsupport::ScopedEnv m_noMode{"TONESMITH_REACHABILITY", nullptr};
    testsupport::ScopedEnv m_noServer{"TONESMITH_CONTENTSERVER", nullptr};
    testsupport::RealMainLoop m_mainLoop;
    std::vector<bool> m_changes;
    // Declared last and so destroyed first, before the m_changes vector that its handler writes
    // to.
    foundation::Observation m_observation;
};

TEST_F(ReachabilityTest, ProbeConnectsWithinItsLimit) {
    SilentServer open;
    EXPECT_TRUE(Reachability::probe("127.0.0.1", open.port(), 0.5));
    EXPECT_TRUE(Reachability::probe("localhost", open.port(), 0.5));
    // Nobody listens on this port, so the connection fails; unlike the full queue below, this case
    // does not depend on the limit running out.
    EXPECT_FALSE(Reachability::probe("127.0.0.1", closedPort(), 0.5));
    // Connections to a full accept queue never complete: the limit answers.
    SilentServer full(true);
    EXPECT_FALSE(Reachability::probe("127.0.0.1", full.port(), 0.3));
    // An empty host gives false even though the port has a listener, and so does port 0 on a valid
    // host.
    EXPECT_FALSE(Reachability::probe("", open.port(), 0.5));
    EXPECT_FALSE(Reachability::probe("127.0.0.1", 0, 0.5));
}

TEST_F(ReachabilityTest, AskingNeverWaitsAndANewAnswerIsAnnounced) {
    // A probe that takes its whole two-second limit: the question returns before it ends.
    SilentServer full(true);
    auto hanging = Reachability::reachabilityWithHost("127.0.0.1", full.port(), 2);
    // isReachable() starts the probe and reports "unknown" as false. knownAnswer() keeps the two
    // apart: it stays empty until the probe has ended.
    EXPECT_FALSE(hanging->isReachable());
    EXPECT_FALSE(hanging->knownAnswer().has_value());

    SilentServer open;
    auto reachable = Reachability::reachabilityWithHost("127.0.0.1", open.port());
    EXPECT_FALSE(reachable->isReachable());  // not known yet
    EXPECT_FALSE(reachable->isReachable());  // still one probe under way, not two
    ASSERT_TRUE(foundation::BackgroundWork::shared().waitUntilIdle(10));
    EXPECT_EQ(reachable->knownAnswer(), true);
    // An empty optional does not equal false, so this holds only if the probe really ended with a
    // negative answer.
    EXPECT_EQ(hanging->knownAnswer(), false);
    // One change announced: the open server became reachable; "unknown" to "not reachable" is none.
    EXPECT_EQ(m_changes, std::vector<bool>{true});
    // The answer is cached: asking again starts nothing.
    EXPECT_TRUE(reachable->isReachable());
    // Checked right after the question: a second probe would still be counted as work under way.
    EXPECT_TRUE(foundation::BackgroundWork::shared().isIdle());
}

TEST_F(ReachabilityTest, TheInternetTestProbesTheContentServerUnlessTheSettingsFixIt) {
    SilentServer open;
    // Optional guards let the test change a variable midway. emplace() destroys the old guard
    // before it builds the new one, and reset() brings back the fixture's state, in which the
    // variable is unset.
    std::optional<testsupport::ScopedEnv> server, mode;
    server.emplace("TONESMITH_CONTENTSERVER", open.address("/x"));
    auto internet = Reachability::reachabilityForInternetConnection();
    EXPECT_EQ(internet->host(), "127.0.0.1");
    EXPECT_EQ(internet->port(), open.port());
    // probeNow() answers within the call and stores the result. That is why the next line, and
    // later the explicit host with the same port, see true without waiting for background work.
    EXPECT_TRUE(internet->probeNow());
    EXPECT_TRUE(internet->isReachable());

    // The setting wins over the positive answer just stored for the same server.
    mode.emplace("TONESMITH_REACHABILITY", "unreachable");
    EXPECT_FALSE(Reachability::reachabilityForInternetConnection()->isReachable());
    // A probe of an explicit host ignores the setting.
    EXPECT_TRUE(Reachability::reachabilityWithHost("127.0.0.1", open.port())->isReachable());
    mode.emplace("TONESMITH_REACHABILITY", "reachable");
    // The server is now a closed port, so true can only come from the setting. Once the setting is
    // gone, probeNow() finds the port closed.
    server.emplace("TONESMITH_CONTENTSERVER", "http://127.0.0.1:" + std::to_string(closedPort()));
    EXPECT_TRUE(Reachability::reachabilityForInternetConnection()->isReachable());
    mode.reset();
    EXPECT_FALSE(Reachability::reachabilityForInternetConnection()->probeNow());

    // The content server is still the closed port, so this true comes from the forced answer.
    Reachability::setForcedAnswer(true);
    EXPECT_TRUE(Reachability::reachabilityForInternetConnection()->isReachable());
    Reachability::setForcedAnswer(std::nullopt);

    // A URL's test goes to its own host and port (or its scheme's).
    struct Case {
        const char* url;
        int port;
    };
    // Without a port in the URL the scheme supplies it, 80 or 443; an explicit 81 is kept. Only
    // the port is read and no answer is asked for, so these hosts need not exist.
    for (const Case& c : {Case{"http://127.0.0.1", 80}, Case{"https://example.com/a", 443}, Case{"http://h:81/v", 81}}) {
        auto test = Reachability::reachabilityForURL(*foundation::URL::fromString(c.url));
        EXPECT_EQ(test->port(), c.port) << c.url;
    }
}

TEST_F(ReachabilityTest, WaitingForAnAnswerGetsTheProbesAnswerNotAGuess) {
    SilentServer open;
    std::vector<bool> answers;
    // The calls below drop the returned pointer at the end of the statement. The callback must
    // still arrive, so waiting does not oblige the caller to keep the object.
    auto record = [&](bool reachable) { answers.push_back(reachable); };
    // Nobody has asked yet: the answer comes once the probe has answered, not "no" at once.
    Reachability::reachabilityWithHost("127.0.0.1", open.port())->whenKnown(record);
    Reachability::reachabilityWithHost("127.0.0.1", closedPort())->whenKnown(record);
    EXPECT_TRUE(answers.empty());
    ASSERT_TRUE(foundation::BackgroundWork::shared().waitUntilIdle(10));
    // The two probes run side by side: the refused one may well answer first.
    EXPECT_EQ(std::multiset<bool>(answers.begin(), answers.end()), (std::multiset<bool>{true, false}));
    EXPECT_EQ(m_changes, std::vector<bool>{true});
    // A known answer is given within the call.
    Reachability::reachabilityWithHost("127.0.0.1", open.port())->whenKnown(record);
    EXPECT_EQ(answers.size(), 3u);
    EXPECT_TRUE(answers.back());
    // The forced answer is given instead of the stored true, again within the call. TearDown
    // clears it.
    Reachability::setForcedAnswer(false);
    Reachability::reachabilityWithHost("127.0.0.1", open.port())->whenKnown(record);
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_FALSE(answers.back());
}

TEST_F(ReachabilityTest, WithoutAContentServerTheRouteTableAnswersAndNothingIsContacted) {
    testsupport::TempDir proc("reachability-proc");
    const std::string v4Header = "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\n";
    // The start of an ipv6_route line: an all-zero destination with prefix length 00, then a
    // source of the same form. The cases append next hop, metric, counters, flags and interface.
    const std::string v6Default = std::string(32, '0') + " 00 " + std::string(32, '0') + " 00 ";
    struct Case {
        const char* name;
        std::string route, ipv6Route;
        bool reachable;
    };
    // In the IPv4 rows a zero Destination and Mask make a default route, and the lowest bit of
    // Flags says that it is up: 0003 has it, 0002 does not. The IPv6 row on lo also looks like a
    // default route, but its flags 00200200 lack that bit, which 00000003 has.
    const Case cases[] = {
        {"IPv4 default route", v4Header + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\n", "", true},
        {"only a local network", v4Header + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\n", "", false},
        {"default route that is down", v4Header + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\n", "", false},
        {"IPv6 default route", v4Header, v6Default + "fd000000000000000000000000000001 00000400 00000002 00000000 00000003 eth0\n", true},
        {"IPv6 unreachable default on lo", v4Header, v6Default + std::string(32, '0') + " ffffffff 00000001 00000000 00200200 lo\n", false},
        {"no tables at all", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the tables of the case before; a leftover route file would answer for the next
        // one.
        std::filesystem::remove_all(proc.path() / "net");
        std::filesystem::create_directories(proc.path() / "net");
        // An empty text means that no file is written, so these cases also cover a table that is
        // absent, not merely empty.
        if (!c.route.empty()) std::ofstream(proc.path() / "net" / "route") << c.route;
        if (!c.ipv6Route.empty()) std::ofstream(proc.path() / "net" / "ipv6_route") << c.ipv6Route;
        EXPECT_EQ(Reachability::hasDefaultRoute((proc.path() / "net").string()), c.reachable);
    }

    testsupport::ScopedEnv none("TONESMITH_CONTENTSERVER", "");
    auto internet = Reachability::reachabilityForInternetConnection();
    // The machine running the test may or may not have a default route, so the expected value is
    // read from the same table instead of being fixed.
    EXPECT_EQ(internet->isReachable(), Reachability::hasDefaultRoute());
    EXPECT_EQ(internet->knownAnswer(), Reachability::hasDefaultRoute());
    std::optional<bool> answer;
    internet->whenKnown([&](bool reachable) { answer = reachable; });
    // Nothing waits between the call and this check, so the callback must have run inside
    // whenKnown().
    EXPECT_EQ(answer, Reachability::hasDefaultRoute());
    EXPECT_TRUE(foundation::BackgroundWork::shared().isIdle());  // no probe was started
}

}  // namespace
