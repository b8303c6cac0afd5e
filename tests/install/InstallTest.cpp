// The installed application: `cmake --install` into a temporary prefix, which is then moved
// elsewhere, and the installed binary run from there without any pointer back to the checkout.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "BuildFolders.h"
#include "tests/support/SilentServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tools.h"

namespace {

namespace fs = std::filesystem;

// The installed icons, desktop entry and metainfo file are all named after this id, and the
// desktop entry's Icon key must equal it, so a rename has to reach each of them together.
const char* const kAppId = "org.tonesmith.Tonesmith";

// A file that cannot be opened yields an empty string, not an error; callers notice through the
// text or size they then fail to find.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Width and height from a PNG's header; {0, 0} for anything else.
std::pair<std::uint32_t, std::uint32_t> pngSize(const fs::path& file) {
    const std::string data = readAll(file);
    // A PNG starts with an 8-byte signature whose bytes 1 to 3 spell "PNG", then the header
    // chunk's 4-byte length and 4-byte type. Width therefore sits at byte 16 and height at 20, and
    // 24 bytes must be present before either is read.
    if (data.size() < 24 || data.compare(1, 3, "PNG") != 0) return {0, 0};
    // PNG integers are big-endian: bytes 00 00 02 80 build up as 0, 0, 2, then 2 * 256 + 128 =
    // 640. Without the cast to unsigned char, 0x80 could be sign-extended and set the upper bits.
    auto be32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(data[at + i]);
        return v;
    };
    return {be32(16), be32(20)};
}

// Installs once for the whole suite, and the tests then share that one prefix and one user folder.
// What a test changes there stays changed for those that run after it.
class InstallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_root = std::make_unique<testsupport::TempDir>("ts-install");
        const fs::path staged = *s_root / "staged";
        // The result is kept instead of checked here, so that SetUp can show the install's own
        // output as the failure of each test.
        s_install = testsupport::runTool({"cmake", "--install", TONESMITH_BINARY_DIR, "--prefix", staged.string()});
        // A relocated prefix: nothing installed may depend on where the install first went.
        std::error_code ec;
        // The error code overload keeps a failed install, which may leave no staged folder, from
        // throwing here before SetUp can report the real cause.
        fs::rename(staged, prefix(), ec);
    }
    static void TearDownTestSuite() { s_root.reset(); }

    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to probe a
    // prefix that was not installed.
    void SetUp() override { ASSERT_EQ(s_install.status, 0) << s_install.out << s_install.err; }

    static fs::path prefix() { return *s_root / "moved"; }
    static fs::path binary() { return prefix() / "bin/tonesmith"; }

    // Runs `program` with `args` as a user of the installed copy would: no resources override,
    // a home and XDG folders of its own, no window and no sound device, and the outside services
    // pointed at a loopback port nothing listens on (or, with `bundleServers`, left as the
    // bundle names them).
    static testsupport::ToolResult run(const fs::path& program, const std::vector<std::string>& args,
                                       bool bundleServers = false) {
        // This home is deliberately different from the --home the tests pass, so files that end up
        // in the wrong one can be told apart.
        const fs::path user = *s_root / "user";
        const std::string closed = "http://127.0.0.1:" + std::to_string(testsupport::closedPort());
        // Going through env changes the variables for the child alone; the test process keeps its
        // own environment.
        std::vector<std::string> argv = {"env", "-u", "TONESMITH_RESOURCES", "-u", "XDG_MUSIC_DIR"};
        const std::vector<std::string> servers = {"TONESMITH_CONTENTSERVER", "TONESMITH_ADSERVER", "TONESMITH_VIDEOSERVER",
                                                  "TONESMITH_INSTRUCTIONVIDEO", "TONESMITH_STOREPAGE"};
        // The -u options have to come before the assignments below, because env stops reading
        // options at its first NAME=VALUE operand.
        if (bundleServers)
            for (const auto& name : servers) argv.insert(argv.end(), {"-u", name});
        argv.insert(argv.end(), {"HOME=" + user.string(),
                                 "XDG_DATA_HOME=" + (user / "data").string(),
                                 "XDG_CACHE_HOME=" + (user / "cache").string(),
                                 "XDG_CONFIG_HOME=" + (user / "config").string(),
                                 "SDL_VIDEODRIVER=dummy",
                                 "TONESMITH_AUDIO=null"});
        if (!bundleServers)
            argv.insert(argv.end(), {"TONESMITH_CONTENTSERVER=" + closed, "TONESMITH_ADSERVER=" + closed + "/ads",
                                     "TONESMITH_VIDEOSERVER=" + closed});
        // env takes the first operand without an equals sign as the command and hands it the rest
        // untouched, so the program must follow the assignments and its arguments must come last.
        argv.push_back(program.string());
        argv.insert(argv.end(), args.begin(), args.end());
        return testsupport::runTool(argv);
    }
    static testsupport::ToolResult tonesmith(const std::vector<std::string>& args) { return run(binary(), args); }

    static fs::path fixture(const std::string& name) { return fs::path(TONESMITH_FIXTURES) / "media" / name; }

    static inline std::unique_ptr<testsupport::TempDir> s_root;
    static inline testsupport::ToolResult s_install;
};

TEST_F(InstallTest, PrefixHoldsTheDesktopFilesAndTheValidatorsAcceptThem) {
    EXPECT_TRUE(fs::is_regular_file(binary()));
    EXPECT_TRUE(fs::is_regular_file(prefix() / "share/tonesmith/resources/Info.plist"));
    EXPECT_TRUE(fs::is_regular_file(prefix() / "share/tonesmith/resources/AppIcon-64.png"));
    EXPECT_TRUE(fs::is_regular_file(prefix() / "share/man/man1/tonesmith.1.gz"));
    for (std::uint32_t size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        const std::string n = std::to_string(size);
        // For 48 this is share/icons/hicolor/48x48/apps/org.tonesmith.Tonesmith.png. A missing
        // icon fails the size comparison too, since pngSize gives {0, 0} for it.
        const fs::path icon = prefix() / "share/icons/hicolor" / (n + "x" + n) / "apps" / (std::string(kAppId) + ".png");
        EXPECT_EQ(pngSize(icon), std::make_pair(size, size)) << icon;
    }

    const fs::path desktop = prefix() / "share/applications" / (std::string(kAppId) + ".desktop");
    const auto desktopCheck = testsupport::runTool({"desktop-file-validate", desktop.string()});
    EXPECT_EQ(desktopCheck.status, 0) << desktopCheck.out << desktopCheck.err;
    // The validator can print warnings and hints and still exit with 0, so the status alone would
    // let them through.
    EXPECT_EQ(desktopCheck.out + desktopCheck.err, "");  // not even a hint
    const std::string entry = readAll(desktop);
    // A file manager's "Open with" hands over files.
    EXPECT_NE(entry.find("\nExec=tonesmith %F\n"), std::string::npos) << entry;
    // The leading newline ties the key to the start of a line. The end is left open, so more types
    // may follow, but audio/mpeg has to stay first.
    EXPECT_NE(entry.find("\nMimeType=audio/mpeg;"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=" + std::string(kAppId) + "\n"), std::string::npos) << entry;

    const fs::path metainfo = prefix() / "share/metainfo" / (std::string(kAppId) + ".metainfo.xml");
    // With --no-net the validator does not try to reach the URLs in the file, so the result does
    // not depend on a network.
    const auto metainfoCheck = testsupport::runTool({"appstreamcli", "validate", "--no-net", metainfo.string()});
    EXPECT_EQ(metainfoCheck.status, 0) << metainfoCheck.out << metainfoCheck.err;
    const std::string info = readAll(metainfo);
    // This rejects a single @ anywhere in the file, so an e-mail address written into the metainfo
    // would fail here as well.
    EXPECT_EQ(info.find('@'), std::string::npos) << "a placeholder was left unfilled:\n" << info;
    EXPECT_NE(info.find("<release version=\"1.0\""), std::string::npos) << info;

    // The manual page is readable roff with the sections a user looks for.
    const auto man = testsupport::runTool({"sh", "-c", "gzip -dc \"$0\" | grep -c '^\\.SH'",
                                           (prefix() / "share/man/man1/tonesmith.1.gz").string()});
    // The pipeline's status is that of grep, which is 1 when no line matches; an unreadable
    // archive therefore fails here too. The path travels as $0, so the shell does not split or
    // expand it.
    EXPECT_EQ(man.status, 0) << man.err;
    // std::stoi throws on an empty string, hence the "0"; it ignores the newline after the count.
    EXPECT_GE(std::stoi(man.out.empty() ? "0" : man.out), 8) << man.out;
}

TEST_F(InstallTest, CommandsRunFromTheInstalledPrefix) {
    struct Case {
        std::vector<std::string> args;
        std::string outStart;
    };
    for (const Case& c : {Case{{"--version"}, "Tonesmith 1.0\n"}, Case{{"make", "--version"}, "Tonesmith 1.0\n"},
                          Case{{"library", "--version"}, "Tonesmith 1.0\n"},
                          Case{{"--help"}, "Tonesmith, the ringtone maker.\nUsage: tonesmith [OPTIONS]"},
                          Case{{"make", "--help"}, "Saves a segment"},
                          Case{{"library", "--help"}, "Lists the songs"}}) {
        const auto r = tonesmith(c.args);
        EXPECT_EQ(r.status, 0) << c.args.front() << "\n" << r.err;
        // rfind with position 0 can match only at the very start, so this is a prefix test:
        // version lines are given in full, help texts just by their opening.
        EXPECT_EQ(r.out.rfind(c.outStart, 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }

    testsupport::TempDir work("ts-install-run");
    fs::create_directories(work / "Music/Album");
    fs::copy_file(fixture("tone.mp3"), work / "Music/Album/tone.mp3");
    fs::copy_file(fixture("tone.flac"), work / "Music/tone.flac");
    const auto library = tonesmith({"library", "--music-dir", (work / "Music").string(), "--home", (work / "home").string()});
    ASSERT_EQ(library.status, 0) << library.err;
    EXPECT_EQ(library.out.rfind("TITLE\tARTIST\tALBUM\tUSABLE\n", 0), 0u) << library.out;
    // Three newlines are the header and one row for each of the two songs. One song lies in
    // Music/Album, so the count also shows that subfolders are searched.
    EXPECT_EQ(std::count(library.out.begin(), library.out.end(), '\n'), 3) << library.out;

    const auto make = tonesmith({"make", fixture("tone.mp3").string(), "--from", "0.25", "--to", "1.25", "--fade",
                                 "--home", (work / "home").string()});
    ASSERT_EQ(make.status, 0) << make.err;
    // The first line of the output is taken as the path of the saved tone; without a newline, find
    // gives npos and substr keeps the whole output.
    const fs::path tone = make.out.substr(0, make.out.find('\n'));
    EXPECT_EQ(tone.parent_path(), work / "home/Documents") << make.out;
    const auto probed = testsupport::probe(tone);
    EXPECT_EQ(probed.count("codec_name") ? probed.at("codec_name") : "", "aac");
    // From 0.25 to 1.25 is 1.0 s. The margin leaves room for AAC's whole frames: 1024 samples last
    // about 0.023 s at 44.1 kHz.
    EXPECT_NEAR(testsupport::probedDuration(tone), 1.0, 0.05);
}

TEST_F(InstallTest, HeadlessRunShowsTheInstalledBundle) {
    // A text only the installed bundle has: if it shows, the bundle came from the prefix.
    const fs::path strings = prefix() / "share/tonesmith/resources/en.lproj/Localizable.strings";
    std::string text = readAll(strings);
    const std::string original = "\"c_create_ringtone\" = \"Create Ringtone\";";
    // This has to be fatal: replace would throw std::out_of_range if the position were npos.
    ASSERT_NE(text.find(original), std::string::npos);
    text.replace(text.find(original), original.size(), "\"c_create_ringtone\" = \"Installed Ringtone\";");
    // The temporary stream is closed at the end of this statement, so the new text is in the file
    // before the program starts. The edit is not undone, and later tests in this process see the
    // changed button text.
    std::ofstream(strings, std::ios::binary | std::ios::trunc) << text;

    testsupport::TempDir work("ts-install-script");
    const fs::path shot = work / "menu.png";
    std::ofstream(work / "menu.script") << "launch --device iphone-4in\n"
                                           "expect-screen MasterViewController\n"
                                           "expect-text Installed Ringtone\n"
                                           "wait 0.5\n"
                                           "screenshot " << shot.string() << "\n";
    fs::create_directories(work / "Music");
    const auto r = tonesmith({"--headless", "--home", (work / "home").string(), "--music-dir",
                              (work / "Music").string(), "--script", (work / "menu.script").string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // A 4-inch iPhone screen is 320 x 568 points at scale 2, which makes 640 x 1136 pixels. A
    // screenshot that was never written reads as {0, 0}.
    EXPECT_EQ(pngSize(shot), std::make_pair(640u, 1136u));
    EXPECT_TRUE(fs::is_directory(work / "home/Documents"));  // the fresh home, not the user's
    // The run sets XDG_DATA_HOME to user/data, so this folder would appear if --home did not take
    // precedence over it.
    EXPECT_FALSE(fs::exists(*s_root / "user/data/tonesmith"));
}

// A listening socket on a loopback port that only counts who connected to it.
class ConnectionCounter {
public:
    explicit ConnectionCounter(int port) {
        // Non-blocking, so that accept in connections() returns -1 on an empty queue instead of
        // hanging the test; close-on-exec, so that the program under test does not inherit the
        // listener.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The chain stops at the first step that fails. A port already in use makes bind fail,
        // which leaves listening() false and lets the test skip itself.
        m_listening = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                      ::listen(m_fd, 64) == 0;
    }
    ~ConnectionCounter() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool listening() const { return m_listening; }
    // Connections made so far (the kernel completes them whether or not anyone accepts).
    int connections() {
        // Empties the queue of completed connections and closes each. With two waiting, accept
        // succeeds twice and then returns -1; the count is a member, so repeated calls give a
        // running total.
        for (int client; (client = ::accept(m_fd, nullptr, nullptr)) >= 0; ++m_count) ::close(client);
        return m_count;
    }

private:
    int m_fd = -1;
    bool m_listening = false;
    int m_count = 0;
};

TEST_F(InstallTest, WithTheBundlesDefaultsNothingAsksALocalPort) {
    // Whatever listens on the development server's usual port must not feed the installed copy its
    // info page, nag, banner or video.
    ConnectionCounter usualPort(8642);
    if (!usualPort.listening()) GTEST_SKIP() << "port 8642 is taken on this machine";
    testsupport::TempDir work("ts-install-offline");
    std::ofstream(work / "offline.script") << "launch --device iphone-4in\n"
                                              "expect-screen MasterViewController\n"
                                              "wait 2\n"
                                              "tap More\n"
                                              "expect-screen DynamicInfoPageViewController\n"
                                              "dump " << (work / "info.json").string() << "\n"
                                              "tap Done\n"
                                              "wait 1\n"
                                              "tap Help\n"
                                              "expect-screen SMMainViewController\n"
                                              "expect-text How to make a ringtone\n"
                                              "dump " << (work / "help.json").string() << "\n";
    fs::create_directories(work / "Music");
    // The final true leaves the bundle's own server settings in force. With the usual overrides
    // the program would be sent to a closed port, and a count of zero on this one would prove
    // nothing.
    const auto r = run(binary(),
                       {"--headless", "--real-time", "--home", (work / "home").string(), "--music-dir",
                        (work / "Music").string(), "--script", (work / "offline.script").string()},
                       true);
    // Fatal, because the dumps parsed below exist only if the script got as far as writing them.
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(usualPort.connections(), 0);

    // The info page opens on what is installed (nothing here); the help offers no video.
    auto texts = [](const nlohmann::json& tree) {
        std::string all;
        // Walks the tree depth first, adding a node's text, then its title, then its children, one
        // per line. It is a std::function because the lambda has to call itself by name.
        std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& v) {
            // The type check matters because get<std::string> throws on a value that is not a
            // string, such as null.
            if (v.contains("text") && v["text"].is_string()) all += v["text"].get<std::string>() + "\n";
            if (v.contains("title") && v["title"].is_string()) all += v["title"].get<std::string>() + "\n";
            if (v.contains("children"))
                for (const auto& c : v["children"]) walk(c);
        };
        // On a const tree, operator[] requires the key to exist, so a dump passed in here must
        // have a "window" entry.
        walk(tree["window"]);
        return all;
    };
    // A missing or empty dump reaches parse as an empty string, and the exception it throws fails
    // the test.
    const auto info = nlohmann::json::parse(readAll(work / "info.json"));
    EXPECT_EQ(info["screen"], "DynamicInfoPageViewController");
    const auto help = nlohmann::json::parse(readAll(work / "help.json"));
    EXPECT_EQ(texts(help).find("Watch the video"), std::string::npos) << texts(help);
    // Finding a text the help does have shows that the walk really collected the page, which gives
    // the missing video entry above its meaning.
    EXPECT_NE(texts(help).find("Tell a friend by e-mail"), std::string::npos) << texts(help);
}

TEST_F(InstallTest, BinaryWithoutItsBundleFailsVisibly) {
    // Copied out of the build tree and away from its share folder, the binary must not fall back
    // to the checkout's bundle.
    testsupport::TempDir bare("ts-install-bare");
    // The bin folder is kept because the program looks for its bundle in the share folder beside
    // it, here bare/share/tonesmith/resources, which is never created.
    fs::create_directories(bare / "bin");
    // copy_file carries the permission bits over, so the copy can be executed.
    fs::copy_file(binary(), bare / "bin/tonesmith");
    std::ofstream(bare / "menu.script") << "launch --device iphone-4in\nexpect-screen MasterViewController\n";
    // run() also removes TONESMITH_RESOURCES from the environment, so a value set on the
    // developer's machine cannot supply the bundle that is meant to be absent.
    const auto r = run(bare / "bin/tonesmith", {"--headless", "--home", (bare / "home").string(), "--script",
                                               (bare / "menu.script").string()});
    EXPECT_NE(r.status, 0) << r.out;
    // The message must name the exact folder that was tried; a non-zero status alone could come
    // from some other failure, such as a script step.
    EXPECT_NE(r.err.find("no bundle at " + (bare.path() / "share/tonesmith/resources").string()), std::string::npos)
        << r.err;
}

}  // namespace
