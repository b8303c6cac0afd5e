#pragma once
// The info pages' fixture: a fresh container, a manual main loop, and the development content
// server's handler on loopback serving a content folder the test writes. Every request the server
// sees is recorded; a test can put its own handlers in front of the real ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "infopages/DynamicInfoPage.h"
#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Image.h"
#include "tests/support/Env.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/MainLoop.h"
#include "tests/support/Platform.h"
#include "tools/content-server/ContentServer.h"

namespace infopagetest {

namespace fs = std::filesystem;
using foundation::Array;
using foundation::Dictionary;
using foundation::Value;

// Records the nag callbacks and the dismissal notification in one list.
class RecordingDelegate : public DIPUpdateDelegate {
public:
    RecordingDelegate() {
        m_observation = foundation::NotificationCenter::defaultCenter().addObserver(
            kDIPNotificationNagScreenDidDismiss, nullptr, [this](const foundation::Notification&) { calls.push_back("notification"); });
    }
    void nagScreenDidShow() override { calls.push_back("show"); }
    void nagScreenDidClickOk() override {
        calls.push_back("ok(opened " + std::to_string(ui::Application::sharedApplication().openedURLs().size()) + ")");
    }
    void nagScreenDidDismiss() override { calls.push_back("dismiss"); }
    std::vector<std::string> calls;

private:
    foundation::Observation m_observation;
};

// An entry of the content list.
inline Value entry(const std::string& file, int filechange, const std::string& name = "",
                   const std::string& link = "https://example.org/") {
    Dictionary e{{"Filename", file}, {"Filechange", filechange}, {"Link", link}};
    if (!name.empty()) {
        e["Name"] = name;
        e["Description"] = "About " + name;
    }
    return Value(e);
}

inline Dictionary nag(const std::string& title, const std::string& link = "https://example.org/nag") {
    return {{"Title", title}, {"Content", "Text of " + title}, {"Link", link}, {"Cancel", "Later"}, {"Confirm", "Go"}};
}

class InfoPageTest : public testsupport::PlatformTest {
protected:
    void SetUp() override {
        std::error_code ec;
        fs::remove_all(contentDir(), ec);
        PlatformTest::SetUp();
        fs::remove_all(updateFolder(), ec);
        fs::remove_all(tempFolder(), ec);
        DynamicInfoPage::resetProcessState();
        // Fresh per set-up, so a test that restarts the fixture starts with nothing left over.
        m_loop.emplace();
        m_server = std::make_unique<testsupport::LoopbackServer>();
        m_delegate = std::make_shared<RecordingDelegate>();
        clearRequests();
        fs::create_directories(contentDir() / "lists");
        fs::create_directories(contentDir() / "media");
        // Recorded before the answer goes out, so a run that has ended has been seen whole.
        m_server->server().set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard lock(m_requestsMutex);
            m_requests.push_back(req);
            return httplib::Server::HandlerResponse::Unhandled;
        });
    }
    void TearDown() override {
        foundation::BackgroundWork::shared().shutdown();
        m_server->stop();
        DynamicInfoPage::resetProcessState();
        m_delegate.reset();
        m_loop.reset();
        PlatformTest::TearDown();
    }

    fs::path contentDir() const { return dir() / "content"; }
    // The server's list for every request (or for one language), and its pictures: a picture's
    // pixel width tells versions apart.
    void serveList(const Dictionary& list, const std::string& name = "default") {
        ASSERT_TRUE(foundation::writePropertyListAtomically(Value(list), contentDir() / "lists" / (name + ".plist")).ok());
    }
    void servePicture(const std::string& name, int width = 10) {
        ASSERT_TRUE(ui::Image::blank(width, 8)->writePNG((contentDir() / "media" / name).string()).ok());
    }
    static Dictionary list(int timeStamp, Array entries, std::optional<Dictionary> nagScreen = std::nullopt) {
        Dictionary d{{"TimeStamp", timeStamp}, {"ImageLinks", std::move(entries)}};
        if (nagScreen) d["NagScreen"] = *nagScreen;
        return d;
    }

    void startServer() {
        contentserver::installHandlers(m_server->server(), contentDir());
        m_server->start();
    }
    std::string listURL() const { return m_server->url("/newinfos/output/data.php"); }
    std::string mediaURL() const { return m_server->url("/newinfos/media"); }

    // One launch's run against the loopback server, with the launch's 4-second time-out.
    std::shared_ptr<DynamicInfoPage> launchRun(float nagTimeout = 4.0f, std::optional<std::string> localList = std::nullopt) {
        return DynamicInfoPage::updateWithDelegate(m_delegate, localList, listURL(), mediaURL(), nagTimeout);
    }
    // Waits for the run's background part and runs what it handed to the main thread.
    void finishRun() {
        ASSERT_TRUE(foundation::BackgroundWork::shared().waitUntilIdle(20));
        while (m_loop->loop()->runOnce() > 0) {
        }
    }
    // A new launch in the same process: the slot and the flags start empty again.
    void relaunch() {
        finishRun();
        DynamicInfoPage::resetProcessState();
        clearRequests();
        m_delegate->calls.clear();
    }

    std::vector<std::string> requestedPictures() const {
        std::lock_guard lock(m_requestsMutex);
        std::vector<std::string> names;
        for (const auto& r : m_requests)
            if (r.path.rfind("/newinfos/media/", 0) == 0) names.push_back(r.path.substr(16));
        return names;
    }
    std::vector<httplib::Request> contentRequests() const {
        std::lock_guard lock(m_requestsMutex);
        std::vector<httplib::Request> out;
        for (const auto& r : m_requests)
            if (r.path == "/newinfos/output/data.php") out.push_back(r);
        return out;
    }
    void clearRequests() {
        std::lock_guard lock(m_requestsMutex);
        m_requests.clear();
    }

    fs::path updateFolder() const { return foundation::Container::temporary() / "_DIP_Update"; }
    fs::path updateImages() const { return updateFolder() / "images"; }
    fs::path tempFolder() const { return foundation::Container::temporary() / "_DIP_Temp"; }
    std::vector<std::string> installedPictures() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(updateImages(), ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    int installedWidth(const std::string& name) const {
        auto image = ui::Image::imageWithContentsOfFile((updateImages() / name).string());
        return image ? image->pixelWidth() : -1;
    }
    std::int32_t installedTimeStamp() const {
        auto plist = foundation::readPropertyList(updateFolder() / "_DIP_Content.plist");
        return plist ? DynamicInfoPage::integerValue((*plist)["TimeStamp"]) : -1;
    }
    std::vector<std::string> alertTitles() const {
        std::vector<std::string> titles;
        for (const auto& a : ui::Application::sharedApplication().visibleAlerts()) titles.push_back(a->title());
        return titles;
    }

    std::optional<testsupport::ManualMainLoop> m_loop;
    std::unique_ptr<testsupport::LoopbackServer> m_server;
    std::shared_ptr<RecordingDelegate> m_delegate;
    mutable std::mutex m_requestsMutex;
    std::vector<httplib::Request> m_requests;
};

}  // namespace infopagetest
