// Send to Phone end to end, headless: from the saved alert to a phone paired with KDE Connect (a
// stand-in daemon on a private session bus), and from the create screen's button to a phone
// plugged in by USB (a loop-mounted image laid out like its storage).
#include <gtest/gtest.h>

#include "BuildFolders.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/ViewDump.h"
#include "tests/support/DesktopBus.h"
#include "tests/support/PhoneBus.h"
#include "tests/support/PhoneImage.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tools.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class SendToPhoneRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_temp / "music");
        fs::create_directories(m_temp / "Moto G");
        auto r = testsupport::runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=330:duration=40",
                                       "-metadata", "title=Night Drive", "-metadata", "artist=The Testers", song().string()});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    fs::path home() const { return m_temp / "home"; }
    fs::path song() const { return m_temp / "music" / "Night Drive.mp3"; }
    std::string at(const std::string& name) const { return (m_temp / name).string(); }

    // Runs `script` on the song with HOME in the test's folder, the bus at `bus` ("" for none)
    // and, with an image, the image mounted as the user's "Moto G".
    testsupport::ToolResult run(const std::string& name, const std::string& script, const std::string& bus,
                                const testsupport::PhoneImage* image = nullptr) {
        const fs::path file = m_temp / (name + ".script");
        std::ofstream(file) << script;
        std::vector<std::string> command{(fs::path(TONESMITH_BINARY_DIR) / "tonesmith").string(), "--headless", "--script",
                                         file.string(), "--home", home().string(), song().string()};
        if (image) command = image->mountedFor(m_temp / "Moto G", command);
        std::vector<std::string> argv{"env", "SDL_VIDEODRIVER=dummy", "TONESMITH_AUDIO=null", "HOME=" + m_temp.path().string(),
                                      "XDG_RUNTIME_DIR=" + m_temp.path().string(), "DBUS_SESSION_BUS_ADDRESS=" + bus};
        argv.insert(argv.end(), command.begin(), command.end());
        return testsupport::runTool(argv);
    }
    json dump(const std::string& name) const {
        std::ifstream in(at(name));
        return json::parse(in);
    }
    static const json& sendBtn(const json& tree) {
        static const json none;
        auto* v = apptest::findOutlet(tree["window"], "sendBtn");
        EXPECT_TRUE(v);
        return v ? *v : none;
    }

    static constexpr const char* kSave =
        "expect-screen KTCreateRingtoneViewController\n"
        "alert-button Don't show again\n";

    testsupport::TempDir m_temp{"ts-send-road"};
};

// From the saved alert: the list names the reachable phone as a button and the other with why not;
// the .m4r goes to it as .ogg and the alert says where the phone keeps it and how to pick it there.
// The iPhone's button opens the help page's steps.
TEST_F(SendToPhoneRoadTest, SavedAlertSendsToAPairedPhone) {
    testsupport::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    testsupport::PhoneDaemonStandIn kdeConnect(bus.address(), {{"a1b2", "Pixel 7", true}, {"c3d4", "Old Galaxy", false}});
    ASSERT_TRUE(kdeConnect.ready());
    auto r = run("paired",
                 std::string(kSave) + "dump " + at("before.json") + "\n"
                 "tap @saveMusicBtn\n"
                 "wait 12\n"
                 "expect-alert Tone saved\n"
                 "alert-button Send to Phone\n"
                 "expect-alert Send to Phone\n"
                 "dump " + at("list.json") + "\n"
                 "alert-button \"Pixel 7 (KDE Connect)\"\n"
                 "expect-alert Sent to Phone\n"
                 "dump " + at("sent.json") + "\n"
                 "alert-button OK\n"
                 "tap @sendBtn\n"
                 "expect-alert Send to Phone\n"
                 "alert-button iPhone? How to\n"
                 "dump " + at("help.json") + "\n",
                 bus.address());
    ASSERT_EQ(r.status, 0) << r.err;

    // Nothing saved yet: the button waits and says why.
    const json before = dump("before.json");
    EXPECT_EQ(sendBtn(before)["enabled"], false);
    EXPECT_EQ(sendBtn(before)["toolTip"], "Send to Phone: save the tone first");

    const json list = dump("list.json");
    ASSERT_EQ(list["alerts"].size(), 1u);
    EXPECT_EQ(list["alerts"][0]["buttons"], json::array({"Cancel", "Pixel 7 (KDE Connect)", "iPhone? How to"}));
    const std::string listed = list["alerts"][0]["message"];
    EXPECT_NE(listed.find("Old Galaxy (KDE Connect) is paired but not reachable now."), std::string::npos) << listed;
    EXPECT_NE(listed.find("Apple's own sync software"), std::string::npos) << listed;
    EXPECT_EQ(sendBtn(list)["toolTip"], "Send \u201CNight Drive-The Testers.m4r\u201D to your phone");

    const auto shared = kdeConnect.shared();
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0].device, "a1b2");
    const fs::path ogg = home() / "Documents" / "Night Drive-The Testers.ogg";
    std::string uri = "file://";
    for (char c : ogg.string()) uri += c == ' ' ? std::string("%20") : std::string(1, c);
    EXPECT_EQ(shared[0].uri, uri);
    EXPECT_EQ(testsupport::probe(ogg)["codec_name"], "vorbis");
    EXPECT_TRUE(fs::is_regular_file(home() / "Documents" / "Night Drive-The Testers.m4r"));

    const json sent = dump("sent.json");
    ASSERT_EQ(sent["alerts"].size(), 1u);
    const std::string message = sent["alerts"][0]["message"];
    EXPECT_NE(message.find("\u201CNight Drive-The Testers.ogg\u201D is on Pixel 7: the download folder."), std::string::npos)
        << message;
    EXPECT_NE(message.find("It was sent as .ogg: Pixel 7 does not play .m4r."), std::string::npos) << message;
    EXPECT_NE(message.find("tap My sounds (or +) and pick it from Downloads"), std::string::npos) << message;
    EXPECT_EQ(sendBtn(sent)["title"], "Send to Phone");
    EXPECT_EQ(sendBtn(sent)["enabled"], true);

    const json help = dump("help.json");
    ASSERT_EQ(help["openedURLs"].size(), 1u);
    const std::string page = help["openedURLs"][0];
    EXPECT_NE(page.find("HelpSetTone.html#phone"), std::string::npos) << page;
}

// From the create screen's button: a phone plugged in by USB gets the tone in Ringtones/.
TEST_F(SendToPhoneRoadTest, SendButtonCopiesToAPluggedInPhone) {
    if (!testsupport::PhoneImage::canMount()) GTEST_SKIP() << "this machine does not let a test loop-mount an image";
    testsupport::PhoneImage image(m_temp / "phone.img", 2048);
    ASSERT_EQ(image.error(), "");
    auto r = run("usb",
                 std::string(kSave) +
                 "tap @saveMusicBtn\n"
                 "wait 12\n"
                 "expect-alert Tone saved\n"
                 "alert-button OK\n"
                 "tap @sendBtn\n"
                 "expect-alert Send to Phone\n"
                 "alert-button \"Moto G (removable drive)\"\n"
                 "expect-alert Sent to Phone\n"
                 "dump " + at("sent.json") + "\n",
                 "", &image);
    ASSERT_EQ(r.status, 0) << r.err;
    const json sent = dump("sent.json");
    const std::string message = sent["alerts"][0]["message"];
    EXPECT_NE(message.find("is on Moto G: Ringtones/Night Drive-The Testers.ogg."), std::string::npos) << message;
    EXPECT_NE(message.find("It is in the phone's ringtone list now"), std::string::npos) << message;
    EXPECT_EQ(image.folder("/Ringtones"), std::vector<std::string>{"Night Drive-The Testers.ogg"});
    const fs::path landed = image.file("/Ringtones/Night Drive-The Testers.ogg", m_temp / "landed.ogg");
    EXPECT_NEAR(testsupport::probedDuration(landed), 30.0, 0.05);
}

}  // namespace
