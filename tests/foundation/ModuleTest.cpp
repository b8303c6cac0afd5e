// Loading our modules: every way a module can be unusable is an error naming it, never a crash,
// and the answer is kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/Module.h"
#include "tests/support/Env.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tools.h"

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

// A module is code run as the user: one that another user could have written is refused before it
// is loaded, and one built for another interface before its entry point is called.
TEST(Module, UntrustedOrForeignModulesAreRefusedBeforeTheirCodeRuns) {
    testsupport::TempDir dir{"modules"};
    const fs::path marker = dir / "ran";
    // A module whose loading leaves a mark, with the right entry point and a chosen interface report.
    auto build = [&](const fs::path& folder, const std::string& name, const std::string& report) {
        fs::create_directories(folder);
        const fs::path source = dir / (name + ".c");
        std::ofstream(source) << "#include <stdio.h>\n"
                                 "__attribute__((constructor)) static void ran(void) { FILE* f = fopen(\""
                              << marker.string() << "\", \"a\"); if (f) { fputs(\"" << name << "\\n\", f); fclose(f); } }\n"
                              << "static int face;\nvoid* tonesmith_module_" << name << "(void) { return &face; }\n" << report;
        const fs::path library = folder / ("libtonesmith-" + name + ".so");
        auto r = testsupport::runTool({"cc", "-shared", "-fPIC", "-o", library.string(), source.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        return library;
    };
    auto reportFor = [&](const std::string& name, unsigned version) {
        return "unsigned tonesmith_module_" + name + "_interface(void) { return " + std::to_string(version) + "; }\n";
    };
    const fs::path shared = dir / "shared";
    build(shared, "open", reportFor("open", foundation::kModuleInterfaceVersion));
    fs::permissions(shared, fs::perms::all);  // 0777, as /tmp without its sticky bit
    const fs::path mine = dir / "mine";
    const fs::path writable = build(mine, "writable", reportFor("writable", foundation::kModuleInterfaceVersion));
    fs::permissions(writable, fs::perms::others_write, fs::perm_options::add);
    build(mine, "old", reportFor("old", foundation::kModuleInterfaceVersion + 1));
    build(mine, "silent", "");
    build(mine, "good", reportFor("good", foundation::kModuleInterfaceVersion));

    struct Case {
        const char* module;
        fs::path folder;
        const char* why;  // empty: loads
    };
    for (const Case& c : {Case{"open", shared, "the folder can be written by every user"},
                          Case{"writable", mine, "the file can be written by every user"},
                          Case{"old", mine, "built for interface version"},
                          Case{"silent", mine, "reports no interface version"}, Case{"good", mine, ""}}) {
        SCOPED_TRACE(c.module);
        testsupport::ScopedEnv folder("TONESMITH_MODULES", c.folder.string());
        auto entry = foundation::moduleEntry(c.module);
        if (!*c.why) {
            EXPECT_TRUE(entry) << entry.message();
            continue;
        }
        ASSERT_FALSE(entry);
        EXPECT_NE(entry.message().find(c.why), std::string::npos) << entry.message();
    }
    // Only the trusted modules' code ran.
    std::ifstream in(marker);
    std::string ran{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(ran.find("open"), std::string::npos) << ran;
    EXPECT_EQ(ran.find("writable"), std::string::npos) << ran;
    EXPECT_NE(ran.find("good"), std::string::npos) << ran;
}

}  // namespace
