// The front ends of the tonesmith binary answer help, version and usage errors alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "BuildFolders.h"
#include "tests/support/Tools.h"

namespace {

namespace fs = std::filesystem;

using CommandRun = testsupport::ToolResult;

class CommandLineTest : public ::testing::Test {
protected:
    // Runs the real binary with `args` (words split at spaces) and no window.
    static CommandRun tonesmith(const std::string& args) {
        // `env` sets the video driver for the child process alone, leaving the test's own
        // environment as it was.
        std::vector<std::string> argv = {"env", "SDL_VIDEODRIVER=dummy",
                                         (fs::path(TONESMITH_BINARY_DIR) / "tonesmith").string()};
        // Splits at whitespace with no regard for quotes, so an argument can't contain a space or
        // be empty. Leading spaces vanish, which lets the tests append " --help" to empty `args`.
        std::istringstream words(args);
        for (std::string word; words >> word;) argv.push_back(word);
        return testsupport::runTool(argv);
    }
};

TEST_F(CommandLineTest, EveryCommandAnswersHelpAndUsageErrorsAlike) {
    struct Case {
        const char* command;  // as it names itself
        const char* args;
    };
    // make's own arguments are given, so that the wrong option is the only error.
    for (const Case& c : {Case{"tonesmith", ""}, Case{"tonesmith make", "make song.mp3 --from 0 --to 1"},
                          Case{"tonesmith library", "library"}}) {
        const CommandRun help = tonesmith(std::string(c.args) + " --help");
        EXPECT_EQ(help.status, 0) << c.command << "\n" << help.err;
        EXPECT_TRUE(help.err.empty()) << help.err;
        // The usage line must carry the full command name, for example "tonesmith make [OPTIONS]",
        // not just the binary's.
        EXPECT_NE(help.out.find(std::string(c.command) + " [OPTIONS]"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("--home"), std::string::npos) << help.out;

        // A usage error exits with 2 and writes to the error stream only, so that a caller reading
        // the output gets nothing to misread.
        const CommandRun wrong = tonesmith(std::string(c.args) + " --bogus");
        EXPECT_EQ(wrong.status, 2) << c.command;
        EXPECT_TRUE(wrong.out.empty()) << wrong.out;
        // Compares the whole text, so an extra "did you mean" for a word as far off as --bogus
        // would fail here.
        EXPECT_EQ(wrong.err, std::string(c.command) + ": unknown option --bogus\n" +
                                 "Run '" + c.command + " --help' for more information.\n");

        // Here --home is the last word and has no value. Only the start of the message is fixed:
        // "tonesmith library: --home" for the third case.
        const CommandRun missing = tonesmith(std::string(c.args) + " --home");
        EXPECT_EQ(missing.status, 2) << c.command << "\n" << missing.err;
        EXPECT_EQ(missing.err.rfind(std::string(c.command) + ": --home", 0), 0u) << missing.err;
    }
}

TEST_F(CommandLineTest, VersionAndChecksAfterParsing) {
    const CommandRun version = tonesmith("--version");
    EXPECT_EQ(version.status, 0);
    // rfind with position 0 can match only at the very start, which makes it a "starts with" test.
    // The number itself isn't pinned beyond containing a dot, so a new version needs no change
    // here.
    EXPECT_EQ(version.out.rfind("Tonesmith ", 0), 0u) << version.out;
    EXPECT_NE(version.out.find('.'), std::string::npos) << version.out;

    struct Case {
        const char* args;
        const char* error;
    };
    // Several cases parse well and fail on a value or a combination: 3 and 2 are both good times,
    // but the end comes before the start. The test creates neither song.mp3 nor x.script, so these
    // errors must not depend on the files being there.
    for (const Case& c : {Case{"--device nokia", "tonesmith: --device: unknown device \"nokia\""},
                          Case{"--system-version 0", "tonesmith: --system-version"},
                          Case{"--script x.script", "tonesmith: --script requires --headless"},
                          Case{"--headless", "tonesmith: --headless needs --script FILE"},
                          Case{"make song.mp3 --from 3 --to 2", "tonesmith make: --to must come after --from"},
                          Case{"make song.mp3 --from x --to 2", "tonesmith make: --from: bad time \"x\""},
                          Case{"make --from 1 --to 2", "tonesmith make: SONG is required"},
                          // The mistyped option, not the option it leaves missing.
                          Case{"make song.mp3 --frm 3", "tonesmith make: unknown option --frm (did you mean --from?)"},
                          Case{"library --music-dri x", "tonesmith library: unknown option --music-dri (did you mean --music-dir?)"},
                          Case{"--headless --scrpt x", "tonesmith: unknown option --scrpt (did you mean --script?)"}}) {
        const CommandRun r = tonesmith(c.args);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.err;
        // Each expected text is a prefix, so "tonesmith: --system-version" leaves the rest of that
        // message free. The arguments are printed on failure to tell which case it was.
        EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << c.args << "\n" << r.err;
    }
}

}  // namespace
