// The content store and its launch run against the development server's handler on loopback:
// what is fetched, what is installed, where the slot ends, and what never leaves the folders.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "infopages/DynamicInfoPage.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Screen.h"
#include "tests/infopages/InfoPageTestSupport.h"
#include "tests/support/SilentServer.h"

namespace {

using namespace infopagetest;

// Holds requests of one kind until released (a slow server).
class Gate {
public:
    // The predicate covers both a gate opened before the wait began and a spurious wake-up.
    void wait() {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_open; });
    }
    // Nothing closes the gate again, so one call lets through the waiting requests and later ones
    // alike, and a second call is harmless. The lock is released before notifying, so a woken
    // thread does not run straight into a held mutex.
    void open() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    // Read and written under m_mutex.
    bool m_open = false;
};

class UpdaterTest : public InfoPageTest {
protected:
    // A case that installs a bundle of its own does not leave it as the main one.
    void TearDown() override {
        // The base class comes first because it shuts down the background work; the bundle path
        // then changes with no run still using it.
        InfoPageTest::TearDown();
        foundation::Bundle::setMainBundlePath(testsupport::sourceResources());
    }
};

// Covers two launches. The first has no stored region or language and nothing installed, so it
// fetches all three pictures; the second finds timestamp 100 on both sides and must ask for none.
TEST_F(UpdaterTest, FirstLaunchInstallsEverythingAndTheNextWithTheSameTimestampFetchesNothing) {
    // Stays in force for both launches, so the second one sees the same region and reports no
    // change. The lower-case value also shows that the region is stored and sent as "DE".
    testsupport::ScopedEnv country("TONESMITH_COUNTRY", "de");
    // A language value that would add a key of its own if it went in unescaped.
    foundation::UserDefaults::standardUserDefaults().setObject(Value(Array{"en&aid=evil x"}), "AppleLanguages");
    serveList(list(100, {entry("a.png", 100, "A"), entry("b.png", 100, "B"), entry("banner_c.png", 100)}, nag("Hello")));
    for (auto name : {"a.png", "b.png", "banner_c.png"}) servePicture(name);
    startServer();

    auto updater = launchRun();
    finishRun();
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    EXPECT_EQ(defaults.stringForKey("_DIP_regionIdentifier"), "DE");
    EXPECT_EQ(defaults.stringForKey("_DIP_languageIdentifier"), "en&aid=evil x");
    EXPECT_TRUE(updater->languageOrRegionChanged());
    auto requests = contentRequests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& params = requests[0].params;
    // Left unescaped, the "&aid=evil" inside the language value would arrive as a second aid
    // parameter and make this count 2.
    EXPECT_EQ(params.count("aid"), 1u);
    EXPECT_EQ(requests[0].get_param_value("aid"), foundation::Bundle::mainBundle().bundleIdentifier());
    EXPECT_EQ(requests[0].get_param_value("lid"), "en&aid=evil x");
    EXPECT_EQ(requests[0].get_param_value("rid"), "DE");
    EXPECT_EQ(requests[0].get_param_value("scaleFactor"), "2");
    EXPECT_EQ(requests[0].get_param_value("ios"), "7.0");
    EXPECT_EQ(requestedPictures(), (std::vector<std::string>{"a.png", "b.png", "banner_c.png"}));
    EXPECT_EQ(installedPictures(), (std::vector<std::string>{"a.png", "b.png", "banner_c.png"}));
    EXPECT_EQ(installedTimeStamp(), 100);
    // The temporary folder is gone and the slot is empty once an install has completed.
    EXPECT_FALSE(fs::exists(tempFolder()));
    EXPECT_EQ(DynamicInfoPage::sharedUpdater(), nullptr);
    // The answer came first: its nag is on screen and the time-out later changes nothing.
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Hello"});
    m_loop->advance(5);
    EXPECT_EQ(alertTitles().size(), 1u);
    EXPECT_EQ(m_delegate->calls, std::vector<std::string>{"show"});
    // Closes the alert before relaunch, which empties the call list but does not touch visible
    // alerts.
    ui::Application::sharedApplication().visibleAlerts().front()->tapButtonAtIndex(0);

    relaunch();
    auto second = launchRun();
    finishRun();
    EXPECT_FALSE(second->languageOrRegionChanged());
    EXPECT_EQ(second->newestLocation(), DynamicInfoPage::kUpdateFolder);
    EXPECT_TRUE(requestedPictures().empty());
    EXPECT_FALSE(fs::exists(tempFolder()));
    EXPECT_EQ(DynamicInfoPage::sharedUpdater(), nullptr);
}

// The installed timestamp is 100 when the second list arrives. A picture is fetched if its
// Filechange exceeds that or is 0: changed.png (200), new.png (150) and zero.png qualify, while
// keep.png (100) is carried over from the old install and old.png disappears because the new list
// lacks it.
TEST_F(UpdaterTest, NewerTimestampFetchesOnlyChangedPicturesAndDropsOnesNoLongerNamed) {
    serveList(list(100, {entry("keep.png", 100), entry("zero.png", 100), entry("changed.png", 100), entry("old.png", 100)}));
    for (auto name : {"keep.png", "zero.png", "changed.png", "old.png"}) servePicture(name, 10);
    startServer();
    launchRun();
    relaunch();

    // keep: not newer than the installed content; zero: fetched at every install; changed: newer.
    serveList(list(200, {entry("keep.png", 100), entry("zero.png", 0), entry("changed.png", 200), entry("new.png", 150)}));
    // The server now offers width 20 for keep.png too, so a width of 10 after the install proves
    // that the old file was reused.
    for (auto name : {"keep.png", "zero.png", "changed.png", "new.png"}) servePicture(name, 20);
    launchRun();
    finishRun();
    // Requests follow the order of the list, whereas installedPictures returns its names sorted.
    EXPECT_EQ(requestedPictures(), (std::vector<std::string>{"zero.png", "changed.png", "new.png"}));
    EXPECT_EQ(installedPictures(), (std::vector<std::string>{"changed.png", "keep.png", "new.png", "zero.png"}));
    EXPECT_EQ(installedWidth("keep.png"), 10);
    EXPECT_EQ(installedWidth("zero.png"), 20);
    EXPECT_EQ(installedWidth("changed.png"), 20);
    EXPECT_EQ(installedTimeStamp(), 200);
    EXPECT_FALSE(fs::exists(tempFolder()));

    // Timestamps and versions given as numeric strings count by their leading integer.
    EXPECT_EQ(DynamicInfoPage::integerValue(Value("300abc")), 300);
    EXPECT_EQ(DynamicInfoPage::integerValue(Value(" -7")), -7);
    EXPECT_EQ(DynamicInfoPage::integerValue(Value("x1")), 0);
    // A number too large for 32 bits is clamped to the maximum instead of wrapping. The lines
    // above show that leading blanks and a sign are accepted and that text without a leading
    // number gives 0.
    EXPECT_EQ(DynamicInfoPage::integerValue(Value("99999999999")), INT32_MAX);
}

// An install is all or nothing: a.png arrives both times, yet it may not replace or create
// anything once b.png fails. Whether content was installed before decides the slot, which is
// emptied with local content and stays set without it.
TEST_F(UpdaterTest, PictureFailingMidListLeavesTheInstallAlone) {
    struct Case {
        const char* what;
        bool installedBefore;
        bool slotLeftSet;
    };
    for (const Case& c : {Case{"local content", true, false}, Case{"nothing local", false, true}}) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // Filechange 0 makes the second run ask for a.png again, so the failure happens after a
        // successful download.
        serveList(list(100, {entry("a.png", 0)}));
        servePicture("a.png");
        startServer();
        if (c.installedBefore) {
            launchRun();
            relaunch();
        }
        // b.png is missing on the server: the run stops there and c.png is never asked for.
        serveList(list(200, {entry("a.png", 0), entry("b.png", 0), entry("c.png", 0)}));
        // c.png does exist on the server, so its absence from the requests comes from the run
        // stopping and not from a missing file.
        servePicture("c.png");
        launchRun();
        finishRun();
        EXPECT_EQ(requestedPictures(), (std::vector<std::string>{"a.png", "b.png"}));
        // installedTimeStamp gives -1 when there is no content file to read.
        EXPECT_EQ(installedTimeStamp(), c.installedBefore ? 100 : -1);
        EXPECT_EQ(installedPictures(), c.installedBefore ? std::vector<std::string>{"a.png"} : std::vector<std::string>{});
        EXPECT_EQ(DynamicInfoPage::sharedUpdater() != nullptr, c.slotLeftSet);
    }
}

// Separates an unusable body from no body. Text or an array on top counts as an answer, so the run
// goes on to its end and empties the slot; an oversized body or an error status counts as none and
// leaves the slot set.
TEST_F(UpdaterTest, AnswersThatAreNoContentChangeNothing) {
    struct Case {
        const char* what;
        std::string body;
        bool slotLeftSet;  // no body at all and no bundle content: the run stops early
    };
    // Longer than the limit by itself, before the opening tags are put in front of it. Those tags
    // carry a plausible timestamp of 9, which must not be picked up from the start of the text.
    const std::string huge(DynamicInfoPage::kMaxContentSize + 4096, 'x');
    for (const Case& c : {Case{"not a property list", "<html>busy</html>", false},
                          Case{"an array on top", "<plist><array><string>x</string></array></plist>", false},
                          Case{"far larger than any content", "<plist><dict><key>TimeStamp</key><integer>9</integer>" + huge, true},
                          Case{"an error status", "", true}}) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        const std::string body = c.body;
        // The handler captures a copy because it stays registered until the next TearDown, after
        // this iteration's string is gone. An empty body selects the 503 status.
        m_server->server().Get("/newinfos/output/data.php", [body](const httplib::Request&, httplib::Response& res) {
            if (body.empty()) res.status = 503;
            else res.set_content(body, "text/plain");
        });
        startServer();
        auto updater = launchRun();
        finishRun();
        // The updater is held here, so it can still be asked after the slot has let go of it.
        EXPECT_EQ(updater->downloadedPlist(), nullptr);
        EXPECT_FALSE(fs::exists(updateFolder()));
        EXPECT_FALSE(fs::exists(tempFolder()));
        EXPECT_EQ(DynamicInfoPage::sharedUpdater() != nullptr, c.slotLeftSet);
        // Nothing to show: the flow ends once, without an alert, at the answer or the time-out.
        m_loop->advance(4.1);
        EXPECT_TRUE(alertTitles().empty());
        EXPECT_EQ(m_delegate->calls, (std::vector<std::string>{"dismiss", "notification"}));
    }
}

TEST_F(UpdaterTest, FileNamesFromTheServerNeverLeaveTheImagesFolder) {
    // Lies directly beside the update and temporary folders, so a "../victim.png" resolved from
    // either one would hit it.
    const fs::path outside = foundation::Container::temporary() / "victim.png";
    EXPECT_TRUE(ui::Image::blank(3, 3)->writePNG(outside.string()));
    serveList(list(100, {entry("../victim.png", 0), entry("/tmp/abs.png", 0), entry("sub/x.png", 0), entry("..", 0),
                         entry("ok.png", 0, "OK")}));
    servePicture("ok.png");
    startServer();
    launchRun();
    finishRun();
    // The other four names are refused before a request is made, not just before a file is
    // written.
    EXPECT_EQ(requestedPictures(), std::vector<std::string>{"ok.png"});
    EXPECT_EQ(installedPictures(), std::vector<std::string>{"ok.png"});
    EXPECT_TRUE(fs::exists(outside));
    // Rows and images stay aligned: the skipped entries show no picture.
    auto display = DynamicInfoPage::source()->content();
    ASSERT_TRUE(display);
    // Five entries give five images, with null for a skipped one; leaving those out would put the
    // picture of ok.png beside the first row.
    ASSERT_EQ(display->images.size(), 5u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(display->images[i], nullptr) << i;
    EXPECT_NE(display->images[4], nullptr);

    for (const char* name : {"a.png", "banner_b.png", "x@2x.png"}) EXPECT_TRUE(DynamicInfoPage::isSafeFileName(name)) << name;
    // "a..b" has no separator and is refused all the same, because two dots in a row are not
    // accepted at any place in a name.
    for (const char* name : {"", ".", "..", "../a", "/a", "a/b", "a..b"}) EXPECT_FALSE(DynamicInfoPage::isSafeFileName(name)) << name;
}

// Content 100 is installed first, then an update to 200 is held at its first picture while the
// main thread keeps reading. The reader must see list and pictures of 100 together until the gate
// opens, and those of 200 together afterwards.
TEST_F(UpdaterTest, MainThreadReaderSeesTheOldOrTheNewContentWhole) {
    serveList(list(100, {entry("a.png", 0, "A")}));
    servePicture("a.png");
    startServer();
    launchRun();
    relaunch();

    // A server whose pictures come only when the test lets them.
    serveList(list(200, {entry("b.png", 0, "B"), entry("c.png", 0, "C")}));
    servePicture("b.png");
    servePicture("c.png");
    auto gate = std::make_shared<Gate>();
    // A second server is needed because the first is already running with picture handlers that do
    // not wait.
    testsupport::LoopbackServer slow;
    const fs::path media = contentDir() / "media";
    // Registered before installHandlers so that it takes precedence for pictures; the list itself
    // is still answered at once by the real handler.
    slow.server().Get(R"(/newinfos/media/([^/]+))", [gate, media](const httplib::Request& req, httplib::Response& res) {
        gate->wait();
        auto bytes = foundation::readFile(media / std::string(req.matches[1]));
        if (bytes) res.set_content(*bytes, "image/png");
        else res.status = 404;
    });
    contentserver::installHandlers(slow.server(), contentDir());
    slow.start();
    // Opens the gate on every way out, including a failed assertion in the loop. Being declared
    // after the server, it is destroyed before it, so no handler is still waiting when the server
    // goes away.
    struct Opener {
        std::shared_ptr<Gate> gate;
        ~Opener() { gate->open(); }
    } opener{gate};
    DynamicInfoPage::updateWithDelegate(m_delegate, std::nullopt, slow.url("/newinfos/output/data.php"),
                                        slow.url("/newinfos/media"), 4.0f);
    auto reader = DynamicInfoPage::source();
    // Twenty reads with 5 ms between them span at least 100 ms, which gives the run time to fetch
    // the new list and get stuck at the gate.
    for (int i = 0; i < 20; ++i) {
        m_loop->loop()->runOnce();
        auto seen = reader->content();
        ASSERT_TRUE(seen && seen->content);
        EXPECT_EQ(DynamicInfoPage::timeStampOf(seen->content), 100);
        ASSERT_EQ(seen->images.size(), 1u);
        EXPECT_NE(seen->images[0], nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    gate->open();
    finishRun();
    auto seen = reader->content();
    ASSERT_TRUE(seen && seen->content);
    EXPECT_EQ(DynamicInfoPage::timeStampOf(seen->content), 200);
    ASSERT_EQ(seen->images.size(), 2u);
    EXPECT_NE(seen->images[0], nullptr);
    EXPECT_NE(seen->images[1], nullptr);
    // a.png is gone as well, since the new list does not name it.
    EXPECT_EQ(installedPictures(), (std::vector<std::string>{"b.png", "c.png"}));
}

TEST_F(UpdaterTest, ASecondRegistrationReturnsTheRunningUpdater) {
    testsupport::SilentServer silent;
    auto first = DynamicInfoPage::updateWithDelegate(m_delegate, std::nullopt, silent.address("/list"), silent.address("/media"), 4);
    auto other = std::make_shared<RecordingDelegate>();
    // Each argument differs from the first call, so the checks below show that the later
    // registration changes neither the delegate nor the list nor the time-out of the running
    // updater.
    auto second = DynamicInfoPage::updateWithDelegate(other, std::string("Local.plist"), "http://127.0.0.1:1/x", "", 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->delegate(), m_delegate);
    // This is the value that passing no local list produced in the first call.
    EXPECT_EQ(second->localList(), DynamicInfoPage::kNoBundleFile);
    EXPECT_EQ(second->nagTimeout(), 4.0f);
}

// The suffix needs both conditions: a pad without the flag and a phone with it send the plain
// identifier.
TEST_F(UpdaterTest, PadVariantOnlyOnAPadWithTheFlag) {
    const std::string aid = foundation::Bundle::mainBundle().bundleIdentifier();
    struct Case {
        const char* device;
        bool flag;
        std::string expected;
    };
    for (const Case& c : {Case{"ipad", false, aid}, Case{"iphone-4in", true, aid}, Case{"ipad", true, aid + ".ipad"}}) {
        SCOPED_TRACE(std::string(c.device) + (c.flag ? " with flag" : ""));
        // Clears the flag and the updater left by the previous case; the device has to be set
        // before the new updater builds its address.
        DynamicInfoPage::resetProcessState();
        setDevice(c.device);
        if (c.flag) DynamicInfoPage::sendIPadBundle();
        auto updater = DynamicInfoPage::source();
        updater->setRemoteList("http://127.0.0.1:1/newinfos/output/data.php");
        auto request = updater->_requestURL();
        ASSERT_TRUE(request);
        // The closing "&" makes the match exact. Without it the plain identifier would also be
        // found inside the one ending in ".ipad".
        EXPECT_NE(request->query().find("aid=" + foundation::URL::percentEncode(c.expected) + "&"), std::string::npos)
            << request->absoluteString();
    }
}

TEST_F(UpdaterTest, ServerThatNeverAnswersHoldsUpNeitherTheNagNorTermination) {
    testsupport::SilentServer silent;
    DynamicInfoPage::updateWithDelegate(m_delegate, std::nullopt, silent.address("/newinfos/output/data.php"),
                                        silent.address("/newinfos/media"), 4);
    // The two steps bracket the 4-second limit: nothing at 3.9, the end of the flow at 4.1. With
    // no local content there is no nag to show, so the flow ends without a "show".
    m_loop->advance(3.9);
    EXPECT_TRUE(m_delegate->calls.empty());
    m_loop->advance(0.2);
    EXPECT_EQ(m_delegate->calls, (std::vector<std::string>{"dismiss", "notification"}));
    // The nag flow is over while the request still waits in the background, so the shutdown below
    // really has something to cancel.
    EXPECT_FALSE(foundation::BackgroundWork::shared().isIdle());
    // Termination cancels the waiting request long before its own time limit.
    auto start = std::chrono::steady_clock::now();
    // Measured with the real clock, because the manual loop's time does not move while shutdown
    // blocks.
    foundation::BackgroundWork::shared().shutdown();
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(foundation::BackgroundWork::shared().isIdle());
    // Staying under half the load limit tells a cancelled request from one that simply ran out of
    // time.
    EXPECT_LT(took, DynamicInfoPage::kLoadTimeout / 2);
    EXPECT_FALSE(fs::exists(updateFolder()));
}

// With the server refusing connections, the bundle is the sole source. The first launch copies its
// content into the update folder; the second finds timestamp 50 in both places and reads from the
// bundle without copying.
TEST_F(UpdaterTest, BundleContentIsCopiedWithHighResolutionNames) {
    // A bundle of its own with a content file and its pictures.
    const fs::path bundle = dir() / "bundle";
    fs::create_directories(bundle);
    // The widths mark the variants, 20 pixels for the "@2x" files and 10 for the plain ones, so
    // later checks can tell which one was used.
    for (auto name : {"icon.png", "icon@2x.png", "noext.png", "noext@2x.png"})
        EXPECT_TRUE(ui::Image::blank(std::string(name).find("@2x") != std::string::npos ? 20 : 10, 4)->writePNG((bundle / name).string()));
    EXPECT_TRUE(foundation::writePropertyListAtomically(Value(list(50, {entry("icon.png", 50), entry("noext", 50)})), bundle / "Local.plist"));
    foundation::Bundle::setMainBundlePath(bundle);
    const int closed = testsupport::closedPort();
    const std::string server = "http://127.0.0.1:" + std::to_string(closed);

    auto updater = DynamicInfoPage::updateWithDelegate(m_delegate, std::string("Local.plist"), server + "/list", server + "/media", 4);
    finishRun();
    // The suffix goes between name and extension. "noext" has no extension, so its copy ends in a
    // bare dot, although the picture was found in the bundle under its .png name.
    EXPECT_EQ(installedPictures(), (std::vector<std::string>{"icon@2x.png", "noext@2x."}));
    EXPECT_EQ(installedWidth("icon@2x.png"), 20);
    EXPECT_EQ(installedTimeStamp(), 50);
    // The bundle's content is at hand, so the nag flow ended with the (refused) answer.
    EXPECT_EQ(m_delegate->calls, (std::vector<std::string>{"dismiss", "notification"}));
    EXPECT_EQ(DynamicInfoPage::sharedUpdater(), nullptr);

    // Equal timestamps: the bundle's content and pictures are shown; nothing is copied again.
    fs::remove(updateImages() / "icon@2x.png");
    relaunch();
    updater = DynamicInfoPage::updateWithDelegate(m_delegate, std::string("Local.plist"), server + "/list", server + "/media", 4);
    finishRun();
    // The file was removed before this launch, so a repeated copy would have brought it back.
    EXPECT_FALSE(fs::exists(updateImages() / "icon@2x.png"));
    auto display = updater->content();
    ASSERT_TRUE(display && display->content);
    EXPECT_EQ(Value(*display->content)["ImageLinks"].at(0)["Filename"].asString(), "icon.png");
    ASSERT_EQ(display->images.size(), 2u);
    ASSERT_TRUE(display->images[0]);
    // Width 10 identifies the plain file in the bundle; the copied variant was 20 wide.
    EXPECT_EQ(display->images[0]->pixelWidth(), 10);
}

// Goes through three states of the folder with one reader, so each call to content must reflect
// what is on disk at that moment.
TEST_F(UpdaterTest, DisplayContentOfTheUpdateFolder) {
    auto reader = DynamicInfoPage::source();
    // With no content file at all the result itself is empty, unlike the timestamp 0 case below,
    // which returns an object without content.
    EXPECT_FALSE(reader->content());
    fs::create_directories(updateImages());
    // Timestamp 0 and no bundle content: only an empty picture list.
    EXPECT_TRUE(foundation::writePropertyListAtomically(Value(list(0, {entry("a.png", 0)})), updateFolder() / "_DIP_Content.plist"));
    auto display = reader->content();
    ASSERT_TRUE(display);
    EXPECT_FALSE(display->content);
    EXPECT_TRUE(display->images.empty());
    // A picture missing on disk keeps its place as an empty image.
    EXPECT_TRUE(ui::Image::blank(5, 5)->writePNG((updateImages() / "b.png").string()));
    EXPECT_TRUE(foundation::writePropertyListAtomically(Value(list(3, {entry("a.png", 0), entry("b.png", 0)}, nag("N", "https://example.org/n?x=1"))),
                                            updateFolder() / "_DIP_Content.plist"));
    display = reader->content();
    ASSERT_TRUE(display && display->content);
    ASSERT_EQ(display->images.size(), 2u);
    // a.png was never written, so its place holds null and b.png stays at index 1, matching its
    // row.
    EXPECT_EQ(display->images[0], nullptr);
    EXPECT_NE(display->images[1], nullptr);
    ASSERT_TRUE(reader->nagURL());
    EXPECT_EQ(reader->nagURL()->absoluteString(), "https://example.org/n?x=1");
}

// The list holds 120 rows: 60 that share big.png, then 60 different pictures. At 1136 by 284 a
// picture takes 322,624 pixels, so the different ones alone would need about 19.4 million, more
// than the budget allows.
TEST_F(UpdaterTest, PicturesAreReadOncePerFileReducedToARowAndBoundedTogether) {
    // The phone's screen: rows up to 568 x 142 points, at two pixels a point.
    const int maxWidth = 1136, maxHeight = 284;
    fs::create_directories(updateImages());
    ASSERT_TRUE(ui::Image::blank(3000, 1500)->writePNG((updateImages() / "big.png").string()));
    Array entries;
    for (int i = 0; i < 60; ++i) entries.push_back(entry("big.png", 0));
    // More different pictures, each as large as a row shows, than the budget holds.
    for (int i = 0; i < 60; ++i) {
        // The 4:1 shape matches the row's own, so after reduction each of these can fill the whole
        // 1136 by 284 area.
        const std::string name = "p" + std::to_string(i) + ".png";
        ASSERT_TRUE(ui::Image::blank(1200, 300)->writePNG((updateImages() / name).string()));
        entries.push_back(entry(name, 0));
    }
    EXPECT_TRUE(foundation::writePropertyListAtomically(Value(list(3, entries)), updateFolder() / "_DIP_Content.plist"));
    auto display = DynamicInfoPage::source()->content();
    ASSERT_TRUE(display && display->content);
    ASSERT_EQ(display->images.size(), 120u);

    auto big = display->images[0];
    ASSERT_TRUE(big);
    // Compares pointers, not pixels: the rows must share one image object, so a repeated name
    // costs its memory once.
    for (int i = 1; i < 60; ++i) EXPECT_EQ(display->images[i], big) << i;
    EXPECT_LE(big->pixelWidth(), maxWidth);
    EXPECT_LE(big->pixelHeight(), maxHeight);
    // Only the detail is reduced: the picture keeps its place and size in the row.
    EXPECT_NEAR(big->size().width, 3000, 3);
    EXPECT_NEAR(big->size().height, 1500, 3);

    // The shared picture is counted once although 60 rows show it; rows left without a picture add
    // nothing to the sum.
    long long pixels = (long long)big->pixelWidth() * big->pixelHeight();
    for (int i = 60; i < 120; ++i)
        if (auto& image = display->images[size_t(i)]) pixels += (long long)image->pixelWidth() * image->pixelHeight();
    EXPECT_LE(pixels, DynamicInfoPage::kRowPicturesPixelBudget);
    // The first different picture still gets its image and the last one does not, so rows early in
    // the list are served before the budget runs out.
    EXPECT_TRUE(display->images[60]);
    EXPECT_FALSE(display->images[119]);
}

}  // namespace
