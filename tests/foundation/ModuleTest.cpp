// Loading our modules: every way a module can be unusable is an error naming it, never a crash,
// and the answer is kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/Module.h"
#include "tests/support/Env.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(Module, UnusableModulesAreErrorsThatNameTheModuleAndWhy) {
    testsupport::TempDir dir{"modules"};
    testsupport::ScopedEnv folder("TONESMITH_MODULES", dir.path().string());
    // Not an object file at all (long enough for the loader to read a header from).
    std::ofstream(dir / "libtonesmith-garbage.so") << std::string(512, 'x');
    // A real shared object that is not one of ours: it loads, but has no entry point.
    fs::copy_file("/lib/x86_64-linux-gnu/libz.so.1", dir / "libtonesmith-stranger.so");

    struct Case {
        const char* module;
        const char* why;
    };
    for (const Case& c : {Case{"absent", "not found"}, Case{"garbage", "invalid ELF header"},
                          Case{"stranger", "no entry point tonesmith_module_stranger"}}) {
        auto entry = foundation::moduleEntry(c.module);
        ASSERT_FALSE(entry) << c.module;
        EXPECT_NE(entry.message().find(std::string("libtonesmith-") + c.module + ".so"), std::string::npos)
            << entry.message();
        EXPECT_NE(entry.message().find(c.why), std::string::npos) << entry.message();
        EXPECT_FALSE(foundation::isModuleLoaded(c.module));
    }

    // The answer is kept: a module that appears later is not picked up halfway through a run.
    fs::copy_file("/lib/x86_64-linux-gnu/libz.so.1", dir / "libtonesmith-absent.so");
    auto again = foundation::moduleEntry("absent");
    ASSERT_FALSE(again);
    EXPECT_NE(again.message().find("not found"), std::string::npos) << again.message();
}

}  // namespace
