// tonesmith send and make --send against real targets: a private session bus with a stand-in KDE
// Connect daemon, and for a plugged-in phone a loop-mounted image laid out like a phone's storage
// (PhoneImage.h). What landed on the "phone" is read back from the image with debugfs and ffprobe.
#include <fstream>
#include <string>
#include <vector>

#include "SoundTestSupport.h"
#include "platform/foundation/URL.h"
#include "platform/outside/PhoneTargets.h"
#include "tests/support/DesktopBus.h"
#include "tests/support/PhoneBus.h"
#include "tests/support/PhoneImage.h"
#include "tests/support/TempDir.h"

using namespace soundtest;

namespace {

constexpr const char* kMountName = "Moto G";

class SendCommandTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        m_userHome = home() / "user";
        fs::create_directories(m_userHome / kMountName);
    }

    static bool canMount() { return testsupport::PhoneImage::canMount(); }
    testsupport::PhoneImage phoneImage(int kilobytes) {
        testsupport::PhoneImage image(home() / "phone.img", kilobytes);
        EXPECT_EQ(image.error(), "");
        return image;
    }

    // `tonesmith ARGS --home HOME` with the user's $HOME, the bus given (none: "") and, with an
    // image, that image mounted (read-only when asked) as the user's "Moto G" for the command's life.
    testsupport::ToolResult tonesmith(std::vector<std::string> args, const std::string& bus,
                                      const testsupport::PhoneImage* image = nullptr, bool readOnly = false) {
        std::vector<std::string> command = {(fs::path(TONESMITH_BINARY_DIR) / "tonesmith").string()};
        command.insert(command.end(), args.begin(), args.end());
        command.push_back("--home");
        command.push_back(home().string());
        if (image) command = image->mountedFor(m_userHome / kMountName, command, readOnly);
        std::vector<std::string> argv = {"env", "HOME=" + m_userHome.string(), "DBUS_SESSION_BUS_ADDRESS=" + bus,
                                         "XDG_RUNTIME_DIR=" + home().string(), "TONESMITH_AUDIO=null"};
        argv.insert(argv.end(), command.begin(), command.end());
        return runTool(argv);
    }

    // A 3-second m4r made by tonesmith make, as the user would have it.
    fs::path madeTone() {
        auto made = tonesmith({"make", fixture("Song-Band.mp3").string(), "--from", "0", "--to", "3"}, "");
        EXPECT_EQ(made.status, 0) << made.err;
        return foundation::Container::documents() / "Song-Band.m4r";
    }

    fs::path m_userHome;
};

}  // namespace

// A plugged-in phone and two KDE Connect phones (one out of reach): the list names all three; the
// m4r reaches the plugged-in one converted to Ogg, in Ringtones/, and the paired one as a shared
// file; the unreachable one and an unknown name fail with their exit statuses.
TEST_F(SendCommandTest, SendReachesEveryKindOfPhone) {
    if (!canMount()) GTEST_SKIP() << "this machine does not let a test loop-mount an image";
    testsupport::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    testsupport::PhoneDaemonStandIn kdeConnect(bus.address(), {{"a1b2", "Pixel 7", true}, {"c3d4", "Old Galaxy", false}});
    ASSERT_TRUE(kdeConnect.ready());
    const fs::path tone = madeTone();
    const auto image = phoneImage(1024);

    auto listed = tonesmith({"send", tone.string()}, bus.address(), &image);
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("Moto G\tremovable drive\tringtones go to Ringtones/; sent converted (it does not play .m4r)"),
              std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("Pixel 7\tKDE Connect\tringtones go to the download folder; sent converted"), std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("Old Galaxy\tKDE Connect\tpaired, not reachable now"), std::string::npos) << listed.out;

    auto copied = tonesmith({"send", tone.string(), "--to", "moto g"}, bus.address(), &image);
    ASSERT_EQ(copied.status, 0) << copied.err;
    EXPECT_NE(copied.out.find("Sent Song-Band.ogg to Moto G (removable drive): Ringtones/Song-Band.ogg"), std::string::npos)
        << copied.out;
    EXPECT_EQ(image.folder("/Ringtones"), std::vector<std::string>{"Song-Band.ogg"});
    const fs::path landed = image.file("/Ringtones/Song-Band.ogg", home() / "landed.ogg");
    EXPECT_EQ(probe(landed)["codec_name"], "vorbis");
    EXPECT_EQ(probe(landed, "stream_tags=artist")["TAG:artist"], "Band");
    EXPECT_NEAR(probedDuration(landed), 3.0, 0.05);

    auto shared = tonesmith({"send", tone.string(), "--to", "Pixel 7", "--format", "mp3"}, bus.address());
    ASSERT_EQ(shared.status, 0) << shared.err;
    EXPECT_NE(shared.out.find("download folder"), std::string::npos) << shared.out;
    const auto calls = kdeConnect.shared();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].device, "a1b2");
    const fs::path sentFile = fs::path(foundation::URL::fromString(calls[0].uri).value().path());
    EXPECT_EQ(sentFile.extension(), ".mp3");
    EXPECT_EQ(probe(sentFile)["codec_name"], "mp3");

    auto unreachable = tonesmith({"send", tone.string(), "--to", "Old Galaxy"}, bus.address());
    EXPECT_EQ(unreachable.status, 1);
    EXPECT_NE(unreachable.err.find("not reachable"), std::string::npos) << unreachable.err;
    auto unknown = tonesmith({"send", tone.string(), "--to", "Nokia"}, bus.address());
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("no phone named \"Nokia\" (found: \"Pixel 7\", \"Old Galaxy\")"), std::string::npos)
        << unknown.err;
    EXPECT_EQ(kdeConnect.shared().size(), 1u);
}

// A text tone goes to Notifications/ (made for it); a full phone and a read-only one fail with the
// reason and exit status 1, and leave no part of the tone behind.
TEST_F(SendCommandTest, TextToneLandsInNotificationsAndAFullPhoneKeepsNothing) {
    if (!canMount()) GTEST_SKIP() << "this machine does not let a test loop-mount an image";
    const fs::path text = foundation::Container::documents() / "Ping-Band (Text Tone).ogg";
    fs::create_directories(text.parent_path());
    fs::copy_file(fixture("Song-only.ogg"), text);
    const auto image = phoneImage(256);

    // No bus: the mount table is read as the desktop's local volume monitor reads it.
    auto sent = tonesmith({"send", text.string(), "--to", kMountName}, "", &image);
    ASSERT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(image.folder("/Notifications"), std::vector<std::string>{"Ping-Band (Text Tone).ogg"});
    EXPECT_EQ(fs::file_size(image.file("/Notifications/Ping-Band (Text Tone).ogg", home() / "landed.ogg")), fs::file_size(text));

    const fs::path big = foundation::Container::documents() / "Big-Band.ogg";
    std::ofstream(big) << std::string(600 * 1024, 'x');
    struct Case {
        const char* what;
        bool readOnly;
        const char* says;
    } cases[] = {{"full", false, "Moto G is full"}, {"read-only", true, "read-only"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto failed = tonesmith({"send", big.string(), "--to", kMountName}, "", &image, c.readOnly);
        EXPECT_EQ(failed.status, 1);
        EXPECT_NE(failed.err.find(c.says), std::string::npos) << failed.err;
        EXPECT_EQ(image.folder("/Ringtones"), std::vector<std::string>{});
        EXPECT_EQ(image.folder("/Notifications"), std::vector<std::string>{"Ping-Band (Text Tone).ogg"});
    }
}

// make --send: the phone is checked before anything is made, and the tone reaches it after saving.
TEST_F(SendCommandTest, MakeSendsAfterSaving) {
    testsupport::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    testsupport::PhoneDaemonStandIn kdeConnect(bus.address(), {{"a1b2", "Pixel 7", true}});
    ASSERT_TRUE(kdeConnect.ready());
    const std::vector<std::string> make = {"make", fixture("Song-Band.mp3").string(), "--from", "0", "--to", "3", "--send"};

    auto unknown = tonesmith({make.begin(), make.end()}, bus.address());
    EXPECT_EQ(unknown.status, 2);  // --send without a name
    std::vector<std::string> toNokia = make;
    toNokia.push_back("Nokia");
    auto noPhone = tonesmith(toNokia, "");
    EXPECT_EQ(noPhone.status, 2);
    EXPECT_NE(noPhone.err.find(outside::PhoneTargets::kNoPhoneFound), std::string::npos) << noPhone.err;
    EXPECT_FALSE(fs::exists(foundation::Container::documents() / "Song-Band.m4r"));

    std::vector<std::string> toPixel = make;
    toPixel.push_back("Pixel 7");
    toPixel.push_back("--format");
    toPixel.push_back("ogg");
    auto sent = tonesmith(toPixel, bus.address());
    ASSERT_EQ(sent.status, 0) << sent.err;
    const fs::path saved = foundation::Container::documents() / "Song-Band.ogg";
    EXPECT_EQ(sent.out.substr(0, sent.out.find('\n')), saved.string());
    const auto calls = kdeConnect.shared();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].uri, foundation::URL::fileURL(saved.string()).absoluteString());
}

// Nothing plugged in, no bus: the list says what to do.
TEST_F(SendCommandTest, NoPhoneSaysWhatToDo) {
    const fs::path tone = foundation::Container::documents() / "Song-Band.ogg";
    fs::create_directories(tone.parent_path());
    fs::copy_file(fixture("Song-only.ogg"), tone);
    auto listed = tonesmith({"send", tone.string()}, "");
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, std::string(outside::PhoneTargets::kNoPhoneFound) + "\n");
}
