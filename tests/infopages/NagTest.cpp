// The one-time nag: which content it comes from, which trigger wins, and what each button does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>

#include <glib.h>

#include "platform/ui/Application.h"
#include "tests/infopages/InfoPageTestSupport.h"
#include "tests/support/SilentServer.h"

namespace {

using namespace infopagetest;

// Starts a run for each scenario and judges it by the delegate's ordered call list, the visible
// alerts, the opened URLs or the installed content. With a server that stays silent no answer can
// arrive, so the content written by installLocal supplies the nag once the manual loop passes the
// time-out. The other tests let the loopback server answer and call finishRun, which brings the
// answer in before or after the time-out. Local content is written before the launch, and loops
// over cases call TearDown and then SetUp, so one case's delegate and process state do not reach
// the next.
class NagTest : public InfoPageTest {
protected:
    // Content installed by an earlier launch.
    void installLocal(const Dictionary& content) {
        // Creating the images folder also creates the update folder above it, which the property
        // list needs as its directory.
        fs::create_directories(updateImages());
        ASSERT_TRUE(foundation::writePropertyListAtomically(Value(content), updateFolder() / "_DIP_Content.plist").ok());
    }
    // A launch against a server that never answers: only the time-out can show the nag, and the
    // run keeps the slot set throughout.
    std::shared_ptr<DynamicInfoPage> silentRun() {
        // The 4-second limit is what the tests step over with advance(4.01). Passing no local list
        // leaves the update folder as the source of the nag.
        return DynamicInfoPage::updateWithDelegate(m_delegate, std::nullopt, m_silent.address("/list"),
                                                   m_silent.address("/media"), 4);
    }
    // Returns null when no alert is up, so ASSERT_TRUE(alert()) stops a test before it
    // dereferences anything.
    std::shared_ptr<ui::AlertView> alert() const {
        auto& alerts = ui::Application::sharedApplication().visibleAlerts();
        return alerts.empty() ? nullptr : alerts.front();
    }
    // Belongs to the test object rather than to SetUp, so it survives the TearDown and SetUp pairs
    // inside loops and still exists when TearDown shuts down the background work.
    testsupport::SilentServer m_silent;
};

// Button 0 is the cancel button where there is one, and button 1 confirms. The delegate writes the
// number of opened URLs into its "ok" entry, so "ok(opened 1)" proves the link was opened before
// the callback ran, and "ok(opened 0)" that a non-web link was dropped while the callback still
// came.
TEST_F(NagTest, ButtonsOpenTheLinkOnlyOnConfirmAndOnlyForWebAddresses) {
    struct Case {
        const char* what;
        Dictionary nag;
        int button;
        std::vector<std::string> calls;
        std::vector<std::string> opened;
        bool slotCleared;
    };
    // With "Cancel" erased the confirm button moves to index 0, which is why that case taps 0 and
    // expects no "ok" entry.
    Dictionary noCancel = nag("Only");
    noCancel.erase("Cancel");
    for (const Case& c : {
             Case{"cancel", nag("N"), 0, {"show", "dismiss", "notification"}, {}, false},
             Case{"confirm", nag("N", "https://example.org/go?a=1"), 1,
                  {"show", "ok(opened 1)", "dismiss", "notification"}, {"https://example.org/go?a=1"}, true},
             Case{"confirm of a script link", nag("N", "javascript:alert(1)"), 1,
                  {"show", "ok(opened 0)", "dismiss", "notification"}, {}, true},
             Case{"confirm of a file link", nag("N", "file:///etc/passwd"), 1,
                  {"show", "ok(opened 0)", "dismiss", "notification"}, {}, true},
             // Without a cancel button the confirm button is a plain dismissal.
             Case{"no cancel button", noCancel, 0, {"show", "dismiss", "notification"}, {}, false},
         }) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        installLocal(list(1, {}, c.nag));
        auto updater = silentRun();
        m_loop->advance(4.01);
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title(), c.nag.at("Title").asString());
        EXPECT_EQ(alert()->message(), "Text of " + c.nag.at("Title").asString());
        alert()->tapButtonAtIndex(c.button);
        // Gives the loop a turn after the tap, so that anything the dismissal left pending has
        // arrived before the lists are compared.
        m_loop->advance(1);
        EXPECT_EQ(m_delegate->calls, c.calls);
        std::vector<std::string> opened;
        for (const auto& url : ui::Application::sharedApplication().openedURLs()) opened.push_back(url.absoluteString());
        EXPECT_EQ(opened, c.opened);
        // Comparing two booleans checks both directions: the slot must be empty after a confirm
        // and must still be set after a plain dismissal.
        EXPECT_EQ(DynamicInfoPage::sharedUpdater() == nullptr, c.slotCleared);
        EXPECT_FALSE(updater->nagLink());
        // One alert per run: the time-out does not come back.
        m_loop->advance(10);
        EXPECT_EQ(m_delegate->calls, c.calls);
    }
}

TEST_F(NagTest, LongNagTextIsCutToWhatAnAlertShows) {
    // Two-byte letters, so a cut in the middle of one would show.
    std::string title, text;
    // Each letter is one character but two bytes, so the title has 5000 characters in 10000 bytes
    // and a limit counted in bytes would give a different length.
    for (int i = 0; i < 5000; ++i) title += "\xC3\xA9";
    // The hex escape ends at the "r" because that is no hex digit; a following letter from a to f
    // would be absorbed into it.
    for (int i = 0; i < 50000; ++i) text += "w\xC3\xB6rd ";
    Dictionary long_ = nag("N");
    long_["Title"] = title;
    long_["Content"] = text;
    installLocal(list(1, {}, long_));
    auto updater = silentRun();
    m_loop->advance(4.01);
    ASSERT_TRUE(alert());
    auto characters = [](const std::string& s) { return g_utf8_strlen(s.c_str(), -1); };
    const std::string ellipsis = "\u2026";
    // The limits are 100 and 600 characters plus one for the ellipsis. The lower bound accepts 92
    // to 101 characters for the title and 592 to 601 for the message, which leaves some room for
    // where the cut falls.
    for (const auto& [shown, original, most] : {std::tuple{alert()->title(), title, 101L}, std::tuple{alert()->message(), text, 601L}}) {
        EXPECT_TRUE(g_utf8_validate(shown.c_str(), -1, nullptr));
        EXPECT_LE(characters(shown), most);
        EXPECT_GT(characters(shown), most - 10);
        // Must stop the test here: with a shorter string the unsigned subtraction below would wrap
        // around.
        ASSERT_GT(shown.size(), ellipsis.size());
        EXPECT_EQ(shown.substr(shown.size() - ellipsis.size()), ellipsis);
        // Everything before the ellipsis has to be an unchanged prefix of the original, byte for
        // byte.
        EXPECT_EQ(original.compare(0, shown.size() - ellipsis.size(), shown, 0, shown.size() - ellipsis.size()), 0);
    }
}

TEST_F(NagTest, SlowServerNagComesFromLocalContentAndTheLateAnswerShowsNothing) {
    installLocal(list(1, {}, nag("Old")));
    // The answer waits until the test has seen the time-out.
    auto released = std::make_shared<std::atomic<bool>>(false);
    // Registered before startServer adds the real handlers, so this one is matched first. It holds
    // its own reference to the flag, which therefore stays valid for as long as the handler
    // exists.
    m_server->server().Get("/newinfos/output/data.php", [released](const httplib::Request&, httplib::Response& res) {
        while (!*released) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        res.set_content(foundation::toXMLPropertyList(Value(list(2, {}, nag("New")))), "application/x-plist");
    });
    startServer();
    launchRun();
    m_loop->advance(4.01);
    // An expectation rather than an assertion, because returning here would leave the handler
    // waiting for a flag nobody sets.
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Old"});
    *released = true;
    // Without waiting for the late answer to be processed, the unchanged alert below would prove
    // nothing.
    finishRun();
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Old"});
    EXPECT_EQ(m_delegate->calls, std::vector<std::string>{"show"});
    // Meanwhile the newer content was installed for the next launch.
    EXPECT_EQ(installedTimeStamp(), 2);
}

TEST_F(NagTest, LanguageChangeTakesTheNagFromTheAnswerButInstallsNothing) {
    // The English content is installed and the device was English at the last launch.
    serveList(list(7, {}, nag("Hello")));
    // Both lists carry timestamp 7, so the German one is not newer and the changed language is the
    // sole difference between the launches.
    serveList(list(7, {}, nag("Hallo")), "de");
    startServer();
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(Value(Array{"en"}), "AppleLanguages");
    launchRun();
    relaunch();
    // relaunch leaves alerts alone, so the "Hello" alert of the first launch has to be cleared
    // here or it would be counted below.
    ui::Application::sharedApplication().reset();
    ui::Application::sharedApplication().setURLOpenerProgram("");

    defaults.setObject(Value(Array{"de"}), "AppleLanguages");
    auto updater = launchRun();
    finishRun();
    EXPECT_TRUE(updater->languageOrRegionChanged());
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Hallo"});
    EXPECT_EQ(updater->newestLocation(), DynamicInfoPage::kUpdateFolder);
    auto installed = foundation::readPropertyList(updateFolder() / "_DIP_Content.plist");
    ASSERT_TRUE(installed);
    EXPECT_EQ((*installed)["NagScreen"]["Title"].asString(), "Hello");
}

TEST_F(NagTest, NothingToShowOrSuppressedEndsTheFlowOnceAtTheFirstTrigger) {
    for (bool suppressed : {false, true}) {
        SCOPED_TRACE(suppressed ? "suppressed" : "no nag in the content");
        TearDown();
        SetUp();
        serveList(list(3, {}, suppressed ? std::optional<Dictionary>(nag("N")) : std::nullopt));
        startServer();
        // Has to come after SetUp, which resets the process state, and before the launch that it
        // is meant to silence.
        if (suppressed) DynamicInfoPage::suppressNagScreenOnNextUpdate();
        launchRun();
        finishRun();
        // Passes the default 4-second time-out after the answer has already ended the flow; a
        // second ending would add another "dismiss" to the list.
        m_loop->advance(5);
        EXPECT_TRUE(alertTitles().empty());
        EXPECT_EQ(m_delegate->calls, (std::vector<std::string>{"dismiss", "notification"}));
    }
}

TEST_F(NagTest, ZeroTimeOutFiresAtTheNextTurnOfTheLoop) {
    installLocal(list(1, {}, nag("Now")));
    DynamicInfoPage::updateWithDelegate(m_delegate, std::nullopt, m_silent.address("/list"), m_silent.address("/media"), 0);
    // One turn without advancing the clock is enough, since a limit of 0 is already due.
    m_loop->loop()->runOnce();
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Now"});
}

}  // namespace
