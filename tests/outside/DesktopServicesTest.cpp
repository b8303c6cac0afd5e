#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/URL.h"
#include "platform/outside/DesktopServices.h"
#include "platform/ui/Application.h"
#include "tests/support/DesktopBus.h"
#include "tests/support/Env.h"
#include "tests/support/MainLoop.h"
#include "tests/support/Platform.h"

namespace {

using outside::DesktopServices;

class DesktopServicesTest : public testsupport::PlatformTest {
protected:
    // The base class is set up first and torn down last, so dir() is ready when the song is
    // written and both resets of the shown items run inside its environment.
    void SetUp() override {
        PlatformTest::SetUp();
        DesktopServices::resetShownItems();
        // A name with a space and a non-ASCII letter: the URI must be escaped, the path given back whole.
        m_song = dir() / "Mes chansons" / "Été 1.flac";
        std::filesystem::create_directories(m_song.parent_path());
        std::ofstream(m_song) << "x";
    }
    void TearDown() override {
        DesktopServices::resetShownItems();
        PlatformTest::TearDown();
    }
    // ASSERT_TRUE returns from settle() alone, not from its caller: after a time-out the test is
    // marked as failed, but the helper that called it still runs on to its return value. The macro
    // needs a function returning void, which the two helpers below are not.
    static void settle() { ASSERT_TRUE(foundation::BackgroundWork::shared().waitUntilIdle(15)); }

    // Keeps three outcomes apart: true for the file manager, false for the other way of showing,
    // and no value when the callback never ran. The callback writes into a local variable, so
    // settle() has to come before the return.
    std::optional<bool> showInFolder() {
        std::optional<bool> byFileManager;
        DesktopServices::showInFolder(m_song, [&](DesktopServices::ShownBy by) { byFileManager = by == DesktopServices::ShownBy::FileManager; });
        settle();
        return byFileManager;
    }
    foundation::Result<DesktopServices::ChooserAnswer> choose() {
        DesktopServices::ChooserRequest request{"Open a file", dir(), "Audio", {"mp3", "flac"}};
        std::optional<foundation::Result<DesktopServices::ChooserAnswer>> answer;
        DesktopServices::chooseFile(request, [&](foundation::Result<DesktopServices::ChooserAnswer> a) { answer = std::move(a); });
        settle();
        // The wording serves as a marker: NoPortalIsAFailureSoTheCallerFallsBack compares against
        // it to tell a failure that was delivered from a callback that never came.
        if (!answer) return foundation::Result<DesktopServices::ChooserAnswer>::failure("no answer delivered");
        return *answer;
    }

    testsupport::RealMainLoop m_loop;
    std::filesystem::path m_song;
};

TEST_F(DesktopServicesTest, FileManagerShowsTheSavedFile) {
    testsupport::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    testsupport::ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", bus.address());
    testsupport::DesktopStandIn desktop(bus.address());
    ASSERT_TRUE(desktop.ready());

    EXPECT_EQ(showInFolder(), std::optional<bool>(true));
    // The expected URI comes from the same URL class, so comparing with it would not show a
    // missing escape; the search for "%20" pins that down separately.
    const std::string uri = foundation::URL::fileURL(m_song.string()).absoluteString();
    EXPECT_NE(uri.find("Mes%20chansons"), std::string::npos) << uri;
    EXPECT_EQ(desktop.calls().shownItems, std::vector<std::string>{uri});
    EXPECT_EQ(DesktopServices::shownItems(), std::vector<std::string>{uri});
    EXPECT_TRUE(ui::Application::sharedApplication().openedURLs().empty());
}

// Without a file manager the folder opens with the URL opener: no bus at all, a bus address that
// leads nowhere, and a bus on which nobody shows files.
TEST_F(DesktopServicesTest, WithoutAFileManagerTheFolderIsOpened) {
    testsupport::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().empty());
    // The two flags turn on the portal and the file manager; here the bus is alive and has a
    // portal, but nobody on it shows files.
    testsupport::DesktopStandIn portalOnly(bus.address(), true, false);
    const std::string nowhere = "unix:path=" + (dir() / "no-bus").string();
    struct Case {
        const char* what;
        const char* address;
    } cases[] = {{"no bus", ""}, {"a dead address", nowhere.c_str()}, {"no file manager on the bus", bus.address().c_str()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The application object is shared by the cases. Without the reset the second case would
        // find two opened URLs where exactly one is expected.
        ui::Application::sharedApplication().reset();
        ui::Application::sharedApplication().setURLOpenerProgram("");
        testsupport::ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", c.address);
        // A D-Bus client can look for its socket in the runtime folder when it has no address.
        // Pointing that at the test's folder keeps the "no bus" case from finding the session of
        // whoever runs the tests.
        testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", dir().string());
        EXPECT_EQ(showInFolder(), std::optional<bool>(false));
        const auto& opened = ui::Application::sharedApplication().openedURLs();
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].path(), m_song.parent_path().string());
        EXPECT_TRUE(DesktopServices::shownItems().empty());
    }
}

TEST_F(DesktopServicesTest, PortalChooserAnswersWithTheFileOrACancel) {
    testsupport::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().empty());
    testsupport::ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", bus.address());
    testsupport::DesktopStandIn desktop(bus.address());
    ASSERT_TRUE(desktop.ready());

    // The portal answers with an escaped URI, while the result carries a plain path, so comparing
    // it with m_song also checks the unescaping of the space and the accents.
    desktop.answerWith(foundation::URL::fileURL(m_song.string()).absoluteString());
    auto picked = choose();
    ASSERT_TRUE(picked.ok()) << picked.message();
    EXPECT_FALSE(picked.value().cancelled);
    EXPECT_EQ(picked.value().file, m_song);
    // Taken before the next choose(), so the lists hold the first request alone.
    auto calls = desktop.calls();
    EXPECT_EQ(calls.chooserTitles, std::vector<std::string>{"Open a file"});
    EXPECT_EQ(calls.chooserFolders, std::vector<std::string>{dir().string()});
    // Each extension becomes a lower-case and an upper-case pattern, in the order of the request:
    // "mp3" gives "*.mp3" and "*.MP3", then "flac" follows.
    EXPECT_EQ(calls.chooserPatterns, (std::vector<std::string>{"*.mp3", "*.MP3", "*.flac", "*.FLAC"}));

    // Another machine's file is no local path, whatever follows its host.
    desktop.answerWith("file://otherhost" + m_song.string());
    auto remote = choose();
    ASSERT_FALSE(remote.ok());
    EXPECT_NE(remote.message().find("not local"), std::string::npos) << remote.message();

    // An empty answer plays the user closing the chooser. It comes back as a success with
    // cancelled set, so a caller can tell it from a failure and need not fall back to another
    // chooser.
    desktop.answerWith("");
    auto cancelled = choose();
    ASSERT_TRUE(cancelled.ok()) << cancelled.message();
    EXPECT_TRUE(cancelled.value().cancelled);
}

TEST_F(DesktopServicesTest, NoPortalIsAFailureSoTheCallerFallsBack) {
    testsupport::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().empty());
    testsupport::DesktopStandIn fileManagerOnly(bus.address(), false, true);
    for (const char* address : {"", bus.address().c_str()}) {
        SCOPED_TRACE(address);
        testsupport::ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", address);
        testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", dir().string());
        auto answer = choose();
        EXPECT_FALSE(answer.ok());
        EXPECT_NE(answer.message(), "no answer delivered");
    }
}

// A desktop that never replies, or a portal that takes the request and never answers it: the
// application's end cancels the wait at once, and no worker is left behind by the shutdown.
TEST_F(DesktopServicesTest, ShutdownNeverWaitsOnASilentDesktop) {
    testsupport::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().empty());
    testsupport::ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", bus.address());
    testsupport::DesktopStandIn desktop(bus.address());
    ASSERT_TRUE(desktop.ready());
    auto& work = foundation::BackgroundWork::shared();
    for (auto manner : {testsupport::DesktopStandIn::Manner::NeverReplies, testsupport::DesktopStandIn::Manner::AcknowledgesOnly}) {
        SCOPED_TRACE(int(manner));
        desktop.behave(manner);
        std::optional<DesktopServices::ShownBy> shown;
        bool chooserAnswered = false;
        DesktopServices::chooseFile({"Open a file", dir(), "Audio", {"mp3"}}, [&](auto) { chooserAnswered = true; });
        if (manner == testsupport::DesktopStandIn::Manner::NeverReplies)
            DesktopServices::showInFolder(m_song, [&](DesktopServices::ShownBy by) { shown = by; });
        // The requests reach the desktop before the application ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Far less than the calls' own time-outs (10 s and 8 s).
        work.setShutdownTimeout(2);
        work.shutdown();
        // A zero count means the worker ended by itself within the limit of 2 rather than being
        // given up on when the limit ran out.
        EXPECT_EQ(work.abandonedThreadCount(), 0u);
        EXPECT_FALSE(chooserAnswered);
    }
    // The background work outlives this test, so the short limit must not stay in force for the
    // tests that run after it.
    work.setShutdownTimeout(5);
}

}  // namespace
