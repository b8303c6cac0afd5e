// The info page from the root controller's side: the launch run installs the server's content,
// the More button presents the page once, Done closes it; and the whole binary, driven by a
// headless script, opens the page from the menu and records the link of a tapped entry.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

#include <nlohmann/json.hpp>

#include "BuildFolders.h"
#include "app/AppController.h"
#include "infopages/DynamicInfoPageViewController.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/Tools.h"

namespace {

namespace fs = std::filesystem;
using foundation::Value;

const fs::path kDemoContent = fs::path(TONESMITH_SOURCE_DIR) / "tools/content-server/demo";

class InfoPageFlowTest : public shelltest::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        fs::copy(kDemoContent, contentDir(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    std::shared_ptr<ui::ViewController> presented() const {
        return m_delegate->navController()->presentedViewController();
    }
    // Runs what launch started in the background, and what it handed back.
    void settle() {
        ASSERT_TRUE(foundation::BackgroundWork::shared().waitUntilIdle(20));
        for (int i = 0; i < 10; ++i) foundation::RunLoop::main().runOnce();
    }
    // The binary on a script in real time, against this test's content server (for every service
    // it stands in for, as scripts/run sets them): downloads run on real threads while the script
    // waits.
    testsupport::ToolResult runScript(const fs::path& script, std::vector<std::string> extra = {"--real-time"}) {
        std::vector<std::string> argv = {"env", "SDL_VIDEODRIVER=dummy", "TONESMITH_AUDIO=null",
                                         "TONESMITH_RESOURCES=" + shelltest::sourceResources().string(),
                                         "TONESMITH_CONTENTSERVER=" + m_contentServer->url(""),
                                         "TONESMITH_ADSERVER=" + m_contentServer->url("/ads"),
                                         "TONESMITH_VIDEOSERVER=" + m_contentServer->url(""),
                                         "TONESMITH_INSTRUCTIONVIDEO=" + m_contentServer->url("/embed/tonesmith-howto?rel=0"),
                                         (fs::path(TONESMITH_BINARY_DIR) / "tonesmith").string(), "--headless", "--home",
                                         (dir() / "script-home").string(), "--script", script.string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return testsupport::runTool(argv);
    }
    // A first launch that waits for the content, goes where `toTheMore` leads, opens the info page
    // with More, taps an entry (its link is recorded, not opened) and comes back with Done.
    void openThePageTapAnEntryAndReturn(const std::string& toTheMore, const std::string& backOn) {
        const fs::path dump = dir() / "infopage.json";
        const fs::path script = dir() / "infopage.script";
        std::ofstream(script) << "launch --device iphone-4in\n"
                                 "expect-alert Welcome to Tonesmith\n"
                                 "alert-button Later\n"
                                 "wait 5\n"
                              << toTheMore
                              << "tap More\n"
                                 "expect-screen DynamicInfoPageViewController\n"
                                 "tap Soft fades\n"
                                 "dump " << dump.string() << "\n"
                                 "tap Done\n"
                                 "wait 1\n"
                                 "expect-screen " << backOn << "\n";
        auto run = runScript(script);
        ASSERT_EQ(run.status, 0) << run.err;
        std::ifstream in(dump);
        auto tree = nlohmann::json::parse(in, nullptr, false);
        ASSERT_FALSE(tree.is_discarded());
        EXPECT_EQ(tree["screen"], "DynamicInfoPageViewController");
        EXPECT_EQ(tree["openedURLs"], nlohmann::json::array({"https://tonesmith.example/en/fades"}));
    }
};

TEST_F(InfoPageFlowTest, LaunchInstallsTheContentAndMoreOpensOnePageThatDoneCloses) {
    launch();
    settle();
    // The server's nag came with its answer; the root controller turned it into analytics.
    auto& alerts = ui::Application::sharedApplication().visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "Welcome to Tonesmith");
    alerts[0]->tapButtonAtIndex(0);
    auto root = AppController::get();
    EXPECT_TRUE(root->didShowNag());

    root->didHitMoreButton();
    auto page = std::dynamic_pointer_cast<DynamicInfoPageViewController>(presented());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->delegate(), std::static_pointer_cast<InfoPageDelegate>(root));
    ASSERT_TRUE(page->infoContent());
    EXPECT_EQ(page->infoContent()->entries().size(), 14u);
    std::shared_ptr<ui::NavigationBar> bar;
    for (auto& sub : page->view()->subviews())
        if (auto b = std::dynamic_pointer_cast<ui::NavigationBar>(sub)) bar = b;
    ASSERT_TRUE(bar && bar->topItem());
    EXPECT_EQ(bar->topItem()->title(), "More Apps");
    ASSERT_TRUE(bar->topItem()->rightBarButtonItem());
    EXPECT_EQ(bar->barStyle(), ui::BarStyle::Black);

    // The page was read once, when it opened; the install came before.
    // A second More while the page is up opens nothing more.
    root->didHitMoreButton();
    EXPECT_EQ(presented(), page);
    EXPECT_EQ(page->presentedViewController(), nullptr);

    bar->topItem()->rightBarButtonItem()->sendAction();
    foundation::RunLoop::main().advance(1);
    EXPECT_EQ(presented(), nullptr);
    auto names = eventNames();
    auto at = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); };
    EXPECT_EQ(std::count(names.begin(), names.end(), "[All] Info Page"), 1);
    EXPECT_TRUE(at("Info Page: Done Button - Selected"));
}

TEST_F(InfoPageFlowTest, HeadlessScriptOpensTheInfoPageFromTheMenuAndRecordsTheTappedLink) {
    openThePageTapAnEntryAndReturn("expect-screen MasterViewController\n", "MasterViewController");
}

// The nag is a one-time message: the next launch (on another device, too) does not show it again;
// a new nag does show.
TEST_F(InfoPageFlowTest, EachNagIsShownOnceAcrossLaunches) {
    const fs::path script = dir() / "nag.script", dump = dir() / "nag.json";
    auto launchOn = [&](const std::string& device, const std::string& expect = "") {
        std::ofstream(script, std::ios::trunc) << "launch --device " << device << "\n"
                                               << (expect.empty() ? "" : "expect-alert " + expect + "\nalert-button Later\n")
                                               << "wait 6\n"
                                                  "dump " << dump.string() << "\n";
        auto r = runScript(script);
        EXPECT_EQ(r.status, 0) << r.err;
        std::ifstream in(dump);
        std::vector<std::string> titles;
        const auto tree = nlohmann::json::parse(in);
        for (const auto& a : tree["alerts"]) titles.push_back(a["title"]);
        return titles;
    };
    // (Three launches: the fourth would bring the rate prompt.)
    // A launch whose expect-alert finds no such alert fails its script.
    EXPECT_TRUE(launchOn("iphone-4in", "Welcome to Tonesmith").empty());
    EXPECT_TRUE(launchOn("ipad").empty());
    // The server's next content brings another nag.
    for (const char* list : {"default.plist", "de.plist"}) {
        const fs::path file = contentDir() / "lists" / list;
        auto content = foundation::readPropertyList(file);
        ASSERT_TRUE(content) << list;
        auto top = content->asDictionary();
        auto nag = top["NagScreen"].asDictionary();
        nag["Title"] = Value(std::string("Fades are here"));
        top["NagScreen"] = Value(nag);
        top["TimeStamp"] = Value(static_cast<long long>(top["TimeStamp"].asInteger() + 1));
        ASSERT_TRUE(foundation::writePropertyListAtomically(Value(top), file)) << list;
    }
    EXPECT_TRUE(launchOn("iphone-4in", "Fades are here").empty());
}

// The editor's More button opens the same page, and Done returns to the editor.
TEST_F(InfoPageFlowTest, HeadlessScriptOpensTheInfoPageFromTheEditorsMoreButton) {
    openThePageTapAnEntryAndReturn("tap Create Ringtone\n"
                                   "expect-screen KTCreateRingtoneViewController\n"
                                   "expect-alert How it works\n"
                                   "alert-button OK\n",
                                   "KTCreateRingtoneViewController");
}

// On a pad the rows come from the pad's own pictures, as wide as the page.
TEST_F(InfoPageFlowTest, OnAPadTheRowsUseThePadsPictures) {
    const fs::path dump = dir() / "infopage-pad.json";
    const fs::path script = dir() / "infopage-pad.script";
    std::ofstream(script) << "launch --device ipad\n"
                             "expect-alert Welcome to Tonesmith\n"
                             "alert-button Later\n"
                             "wait 5\n"
                             "tap More\n"
                             "expect-screen DynamicInfoPageViewController\n"
                             "expect-text Soft fades\n"
                             "wait 1\n"
                             "dump " << dump.string() << "\n";
    auto run = runScript(script);
    ASSERT_EQ(run.status, 0) << run.err;
    std::ifstream in(dump);
    auto tree = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(tree.is_discarded());
    std::map<std::string, int> rowPictures;
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& node) {
        if (node.is_object() && node.contains("image") && node["image"].is_string()) {
            const std::string image = node["image"];
            if (image.rfind("DIP_", 0) == 0) ++rowPictures[image];
        }
        if (node.is_structured())
            for (const auto& child : node) walk(child);
    };
    walk(tree);
    ASSERT_FALSE(rowPictures.empty()) << "no rows on the page";
    for (const auto& [name, count] : rowPictures)
        EXPECT_NE(name.find("-iPad."), std::string::npos) << name << " shown " << count << " times";
    EXPECT_GT(rowPictures["DIP_tvc_backgroundDark-iPad.png"], 0);
    EXPECT_GT(rowPictures["DIP_iconMaskLight-iPad.png"], 0);
}

// The README's demo as a new user runs it: the demo library, the demo content, a first launch; it
// walks every screen, so a change that breaks any of them shows here.
TEST_F(InfoPageFlowTest, TheDemoScriptRunsToTheEnd) {
    const fs::path music = dir() / "demo-music";
    auto made = testsupport::runTool({(fs::path(TONESMITH_BINARY_DIR) / "tools/demomusic/demomusic").string(), music.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    const fs::path shots = dir() / "shots";
    fs::create_directories(shots);
    const fs::path cwd = fs::current_path();
    fs::current_path(shots);
    auto run = runScript(fs::path(TONESMITH_SOURCE_DIR) / "resources/demo.script", {"--music-dir", music.string()});
    fs::current_path(cwd);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    for (const char* shot : {"menu.png", "create.png", "saved.png", "record-done.png", "help.png", "infopage.png"})
        EXPECT_TRUE(fs::exists(shots / shot)) << shot;
    EXPECT_FALSE(fs::is_empty(dir() / "script-home/Documents"));
}

}  // namespace
