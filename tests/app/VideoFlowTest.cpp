// "Watch the video" in Help, driven through the whole binary: the first tap after launch waits for
// the reachability answer instead of calling a running server unreachable, and the development
// content server serves the video's address.
#include <gtest/gtest.h>

#include <fstream>

#include "BuildFolders.h"
#include "platform/foundation/URL.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/SilentServer.h"
#include "tests/support/Tools.h"

namespace {

namespace fs = std::filesystem;

class VideoFlowTest : public shelltest::AppTest {
protected:
    // The binary on `script` in real time, its video coming from `videoServer`.
    testsupport::ToolResult runScript(const std::string& script, const std::string& videoServer) {
        const fs::path file = dir() / "video.script";
        std::ofstream(file) << script;
        return testsupport::runTool({"env", "SDL_VIDEODRIVER=dummy", "TONESMITH_AUDIO=null",
                                     "TONESMITH_RESOURCES=" + shelltest::sourceResources().string(),
                                     "TONESMITH_CONTENTSERVER=" + m_contentServer->url(""),
                                     "TONESMITH_VIDEOSERVER=" + videoServer, "TONESMITH_REACHABILITY=probe",
                                     (fs::path(TONESMITH_BINARY_DIR) / "tonesmith").string(), "--headless",
                                     "--real-time", "--home", (dir() / "home").string(), "--script", file.string()});
    }
    static constexpr const char* kToTheVideoRow = "launch --device iphone-4in\n"
                                                  "expect-screen MasterViewController\n"
                                                  "tap Help\n"
                                                  "expect-screen SMMainViewController\n"
                                                  "tap Watch the video\n";
};

TEST_F(VideoFlowTest, TheFirstTapWaitsForTheAnswerAndOpensTheVideoWhenItsServerIsUp) {
    const auto up = runScript(std::string(kToTheVideoRow) + "expect-screen SMWebViewController\n", m_contentServer->url(""));
    EXPECT_EQ(up.status, 0) << up.out << up.err;

    // A server that is down is told as such, once its probe has answered.
    const std::string down = "http://127.0.0.1:" + std::to_string(testsupport::closedPort());
    const auto refused = runScript(std::string(kToTheVideoRow) + "expect-alert No Internet Connection\n"
                                                                 "alert-button OK\n"
                                                                 "expect-screen SMMainViewController\n",
                                   down);
    EXPECT_EQ(refused.status, 0) << refused.out << refused.err;
}

TEST_F(VideoFlowTest, TheDevelopmentServerServesTheVideoAddresses) {
    for (const std::string path : {"/embed/tonesmith-howto", "/embed/tonesmith-howto?rel=0", "/embed/a%3Cb%3E"}) {
        SCOPED_TRACE(path);
        auto url = foundation::URL::fromString(m_contentServer->url(path));
        ASSERT_TRUE(url);
        auto page = foundation::loadURL(*url, 5);
        ASSERT_TRUE(page) << page.message();
        EXPECT_EQ(page->statusCode, 200);
        EXPECT_EQ(page->headers["content-type"].rfind("text/html", 0), 0u) << page->headers["content-type"];
        EXPECT_NE(page->body.find("<html>"), std::string::npos) << page->body;
        EXPECT_EQ(page->body.find("<b>"), std::string::npos) << "the name is written as text";
    }
}

}  // namespace
