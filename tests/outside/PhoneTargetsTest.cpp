#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/URL.h"
#include "platform/outside/PhoneTargets.h"
#include "tests/support/DesktopBus.h"
#include "tests/support/Env.h"
#include "tests/support/MainLoop.h"
#include "tests/support/PhoneBus.h"
#include "tests/support/Platform.h"

namespace {

namespace fs = std::filesystem;
using outside::PhoneSendReport;
using outside::PhoneTarget;
using outside::PhoneTargets;
using outside::PhoneToneKind;

// Leaves out mounted phones, so a device plugged into the machine that runs the tests cannot
// change the expected counts. The order of the remaining targets is kept.
std::vector<PhoneTarget> paired(std::vector<PhoneTarget> targets) {
    targets.erase(std::remove_if(targets.begin(), targets.end(), [](const PhoneTarget& t) { return t.kind == PhoneTarget::Kind::Mounted; }),
                  targets.end());
    return targets;
}

class PhoneTargetsTest : public testsupport::PlatformTest {
protected:
    // The base comes first because the tone is written below dir(). The temporary stream closes at
    // the end of its statement, so all 300,000 bytes are on disk before a test compares sizes.
    void SetUp() override {
        PlatformTest::SetUp();
        // A name with a space and a non-ASCII letter: the shared URI must be escaped.
        m_tone = dir() / "Documents" / "Été-Band.ogg";
        fs::create_directories(m_tone.parent_path());
        std::ofstream(m_tone) << std::string(300000, 'x');
    }

    // The wait is checked with EXPECT because ASSERT cannot be used in a function that returns a
    // value. The callback fills a local variable, so the wait must come before the return.
    std::vector<PhoneTarget> find() {
        std::optional<std::vector<PhoneTarget>> found;
        PhoneTargets::find([&](std::vector<PhoneTarget> t) { found = std::move(t); });
        EXPECT_TRUE(foundation::BackgroundWork::shared().waitUntilIdle(15));
        return found.value_or(std::vector<PhoneTarget>{});
    }
    // Progress is collected just when the caller passes a vector; the null check lets the other
    // tests leave it out. If no result arrives, the failure "nothing delivered" is returned, so a
    // lost callback fails the callers' checks of the result or its message.
    foundation::Result<PhoneSendReport> send(const PhoneTarget& target, const fs::path& file,
                                             PhoneToneKind kind = PhoneToneKind::Ringtone, std::vector<double>* progress = nullptr) {
        std::optional<foundation::Result<PhoneSendReport>> result;
        PhoneTargets::send(
            target, file, kind, [&](double f) { if (progress) progress->push_back(f); },
            [&](foundation::Result<PhoneSendReport> r) { result = std::move(r); });
        EXPECT_TRUE(foundation::BackgroundWork::shared().waitUntilIdle(15));
        if (!result) return foundation::Result<PhoneSendReport>::failure("nothing delivered");
        return *result;
    }
    // A mounted phone is described by nothing more than the file URI of its storage, so a plain
    // folder will do. The folder need not exist: SendFailuresSayWhy uses a missing one as the
    // unplugged phone.
    PhoneTarget folderPhone(const fs::path& storage) {
        PhoneTarget t;
        t.kind = PhoneTarget::Kind::Mounted;
        t.name = "Pixel 7";
        t.address = foundation::URL::fileURL(storage.string()).absoluteString();
        return t;
    }

    testsupport::RealMainLoop m_loop;
    fs::path m_tone;
};

// Two paired KDE Connect phones (one out of reach) and a GSConnect one: all listed, the reachable
// ones take the tone's file URI, the other refuses without a call.
TEST_F(PhoneTargetsTest, PairedPhonesAreListedAndGetTheFile) {
    testsupport::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    testsupport::ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", bus.address());
    // Each entry gives an id, a name and whether the phone is in reach. The first list belongs to
    // KDE Connect, the second to GSConnect.
    testsupport::PhoneDaemonStandIn daemons(bus.address(), {{"a1b2", "Pixel 7", true}, {"c3d4", "Old Galaxy", false}},
                                            {{"e5f6", "Fairphone", true}});
    ASSERT_TRUE(daemons.ready());

    const auto targets = paired(find());
    ASSERT_EQ(targets.size(), 3u);
    // The lower-case "pixel 7" has to find "Pixel 7", so the lookup by name ignores case.
    const PhoneTarget* pixel = PhoneTargets::named(targets, "pixel 7");
    const PhoneTarget* galaxy = PhoneTargets::named(targets, "Old Galaxy");
    const PhoneTarget* fairphone = PhoneTargets::named(targets, "Fairphone");
    // A name that is not found gives a null pointer; stopping here keeps the checks below from
    // dereferencing it.
    ASSERT_TRUE(pixel && galaxy && fairphone);
    EXPECT_EQ(pixel->kind, PhoneTarget::Kind::KDEConnect);
    EXPECT_TRUE(pixel->canReceive());
    EXPECT_FALSE(galaxy->canReceive());
    EXPECT_EQ(fairphone->kind, PhoneTarget::Kind::GSConnect);
    EXPECT_TRUE(fairphone->canReceive());

    const std::string uri = foundation::URL::fileURL(m_tone.string()).absoluteString();
    // In UTF-8 "É" is the bytes C3 89 and "é" is C3 A9, so "Été" must appear as "%C3%89t%C3%A9".
    // This checks the expected URI itself before it is compared with what the daemons received.
    ASSERT_NE(uri.find("%C3%89t%C3%A9"), std::string::npos) << uri;
    auto sent = send(*pixel, m_tone);
    ASSERT_TRUE(sent.ok()) << sent.message();
    EXPECT_EQ(sent->fileName, "Été-Band.ogg");
    auto refused = send(*galaxy, m_tone);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.message().find("not reachable"), std::string::npos) << refused.message();
    ASSERT_TRUE(send(*fairphone, m_tone).ok());

    const auto shared = daemons.shared();
    // Three sends but two calls: the refused one left no trace, and the entry after the Pixel's is
    // already the Fairphone's.
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(shared[0].device, "a1b2");
    EXPECT_EQ(shared[0].uri, uri);
    // The two daemons name a device differently: KDE Connect's call is recorded under the bare id,
    // GSConnect's under an object path built from it.
    EXPECT_EQ(shared[1].device, testsupport::PhoneDaemonStandIn::gsconnectPath("e5f6"));
    EXPECT_EQ(shared[1].uri, uri);
    EXPECT_NE(PhoneTargets::advice(*pixel, PhoneToneKind::Ringtone).find("download folder"), std::string::npos);
}

// No bus, a dead address, a bus without the daemons: nothing paired, nothing launched, no wait.
TEST_F(PhoneTargetsTest, WithoutDaemonsNothingIsPaired) {
    testsupport::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().empty());
    const std::string nowhere = "unix:path=" + (dir() / "no-bus").string();
    for (const char* address : {"", nowhere.c_str(), bus.address().c_str()}) {
        SCOPED_TRACE(address);
        testsupport::ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", address);
        // Hides the default bus socket of the real session, where the tester's own paired phones
        // could otherwise be found.
        testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", dir().string());
        EXPECT_TRUE(paired(find()).empty());
    }
}

// A phone's storage as a folder tree: the tone lands in Ringtones/ (a text tone in Notifications/,
// made when missing) under its own name, then the next free one; nothing hidden is left over.
TEST_F(PhoneTargetsTest, MountedPhoneGetsTheToneInItsToneFolder) {
    const fs::path storage = dir() / "phone" / "Internal shared storage";
    // Ringtones/ is made here but Notifications/ is not, so the text tone further down shows that
    // a missing tone folder gets created.
    fs::create_directories(storage / "Ringtones");
    const PhoneTarget phone = folderPhone(storage);

    std::vector<double> progress;
    auto first = send(phone, m_tone, PhoneToneKind::Ringtone, &progress);
    ASSERT_TRUE(first.ok()) << first.message();
    EXPECT_EQ(first->fileName, "Été-Band.ogg");
    EXPECT_EQ(fs::file_size(storage / "Ringtones" / "Été-Band.ogg"), fs::file_size(m_tone));
    // The copy's progress reaches the main loop as fractions.
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::all_of(progress.begin(), progress.end(), [](double f) { return f >= 0 && f <= 1; }));
    // The same tone again: the name is taken, so the number goes before the extension and
    // "Été-Band.ogg" becomes "Été-Band-1.ogg" instead of replacing the first copy.
    auto second = send(phone, m_tone);
    ASSERT_TRUE(second.ok()) << second.message();
    EXPECT_EQ(second->fileName, "Été-Band-1.ogg");
    EXPECT_TRUE(fs::exists(storage / "Ringtones" / "Été-Band-1.ogg"));

    // Free names are looked for within the target folder, so the two copies in Ringtones/ do not
    // matter here and the tone keeps its plain name.
    auto text = send(phone, m_tone, PhoneToneKind::TextTone);
    ASSERT_TRUE(text.ok()) << text.message();
    EXPECT_TRUE(fs::is_regular_file(storage / "Notifications" / "Été-Band.ogg"));
    EXPECT_EQ(text->destinationURI,
              foundation::URL::fileURL((storage / "Notifications" / "Été-Band.ogg").string()).absoluteString());

    std::vector<std::string> names;
    // The walk goes into both tone folders and lists hidden entries too, so a temporary file left
    // by a copy would show up as an extra name.
    for (const auto& e : fs::recursive_directory_iterator(storage)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Two folders and three files, with "Été-Band.ogg" once in each folder. Strings sort by byte:
    // "É" begins with C3 and comes after the ASCII names, and "-" (2D) comes before "." (2E),
    // which puts the numbered copy first.
    EXPECT_EQ(names, (std::vector<std::string>{"Notifications", "Ringtones", "Été-Band-1.ogg", "Été-Band.ogg", "Été-Band.ogg"}));
}

// A phone unplugged before the copy, a tone file that is gone, an iPhone: each a clear failure.
// The phone's storage goes away while the tone is on its way: the failure says it was unplugged.
TEST_F(PhoneTargetsTest, UnpluggedDuringTheCopyIsSaidSo) {
    const fs::path storage = dir() / "phone";
    fs::create_directories(storage / "Ringtones");
    const fs::path big = dir() / "Big-Band.ogg";
    // 8 << 20 is 8,388,608 bytes, far more than the usual tone, to leave copying still to do when
    // the first progress report arrives.
    std::ofstream(big) << std::string(8 << 20, 'x');
    bool pulled = false;
    auto result = PhoneTargets::sendNow(
        folderPhone(storage), big, PhoneToneKind::Ringtone,
        [&](std::uint64_t, std::uint64_t) {
            // Removes the storage at the first progress report, a fixed point inside the copy that
            // needs no timing. On POSIX systems an open file can be removed and still be written
            // to, so the writes may go on succeeding and the loss has to be noticed in another
            // way.
            if (!pulled) fs::remove_all(storage);
            pulled = true;
        },
        foundation::CancellationToken());
    // Without a progress report the storage would never have been removed, and the checks below
    // would say nothing about unplugging.
    ASSERT_TRUE(pulled);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.message().find("Pixel 7 was unplugged during the copy"), std::string::npos) << result.message();
    // The failed send must not build the folder anew while it cleans up.
    EXPECT_FALSE(fs::exists(storage));
}

TEST_F(PhoneTargetsTest, SendFailuresSayWhy) {
    PhoneTarget iphone;
    iphone.kind = PhoneTarget::Kind::IPhone;
    iphone.name = "iPhone";
    // Each case has a single fault: the unplugged phone is sent an existing tone, the missing tone
    // goes to a storage that exists, and the iPhone is refused for its kind, with no address set.
    const struct {
        const char* what;
        PhoneTarget target;
        fs::path file;
        const char* says;
    } cases[] = {
        {"unplugged", folderPhone(dir() / "gone"), m_tone, "not plugged in"},
        {"no tone", folderPhone(dir()), dir() / "missing.ogg", "no such tone file"},
        {"iPhone", iphone, m_tone, "Apple's own sync software"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = send(c.target, c.file);
        ASSERT_FALSE(result.ok());
        EXPECT_NE(result.message().find(c.says), std::string::npos) << result.message();
    }
    // Creating the missing folders would put the tone on the local disk and look like a success,
    // so the storage path must still be absent.
    EXPECT_FALSE(fs::exists(dir() / "gone"));
}

}  // namespace
