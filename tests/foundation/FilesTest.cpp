/*
 * Exercises reading, atomic replacing and appending of files on a real file system. The write
 * cases check the content and then list the folder, because a leftover temporary file would show
 * only there. Other cases provoke failure through a missing file, a size limit, competing threads
 * and paths that are not regular files.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "platform/foundation/Files.h"

using namespace foundation;

namespace {

// Directory iteration has no fixed order, so comparing the result with a list is dependable only
// for folders with a single entry, as in these cases.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
}

}  // namespace

TEST(Files, RoundTripKeepsEveryByteAndMakesTheFolder) {
    testsupport::TempDir dir;
    auto file = dir / "a" / "b" / "blob";
    // The length is given because the text starts with a NUL, which would otherwise end it at once
    // and leave an empty string.
    std::string bytes("\0\x01\xFF\r\nend", 8);
    ASSERT_TRUE(writeFileAtomically(file, bytes).ok());
    ASSERT_TRUE(writeFileAtomically(file, bytes + bytes).ok());  // replaces, never appends
    auto back = readFile(file);
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(*back, bytes + bytes);
    EXPECT_EQ(namesIn(file.parent_path()), std::vector<std::string>{"blob"});
    // The mask keeps only the nine read, write and execute bits, which then have to match 0644
    // exactly.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0644));
}

TEST(Files, MissingFileIsAnErrorNamingTheFile) {
    testsupport::TempDir dir;
    auto missing = readFile(dir / "nothing-here");
    ASSERT_FALSE(missing.ok());
    // The error code is the plain errno value.
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_EQ(missing.message(), (dir / "nothing-here").string() + ": No such file or directory");
}

TEST(Files, FailedWriteLeavesTheOldFileAndNoTemporary) {
    testsupport::TempDir dir;
    auto file = dir / "prefs";
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error instead.
    ASSERT_TRUE(writeFileAtomically(file, "old").ok());
    // A file-size limit makes the write itself fail half-way, after the temporary exists.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    rlimit small = previous;
    // Only the soft limit is lowered, so the old value can be put back without privileges. The
    // 65536 bytes written below go well past 4096.
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto written = writeFileAtomically(file, std::string(64 * 1024, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    // Limit and handler belong to the whole process, so both are restored before any check runs.
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(written.ok());
    EXPECT_EQ(readFile(file).valueOr(""), "old");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"prefs"});
}

TEST(Files, TwoWritersOnOnePathLeaveOneWholeFile) {
    testsupport::TempDir dir;
    auto file = dir / "picture.png";
    // The two contents differ in letter and in length, so a mixture or a cut-off file equals
    // neither.
    const std::string a(256 * 1024, 'a'), b(128 * 1024, 'b');
    std::atomic<int> failures{0};
    auto writer = [&](const std::string& bytes) {
        for (int i = 0; i < 40; ++i)
            if (!writeFileAtomically(file, bytes).ok()) ++failures;
    };
    // std::thread copies its arguments, so std::cref passes the large strings by reference. Both
    // outlive the threads, which are joined below.
    std::thread first(writer, std::cref(a)), second(writer, std::cref(b));
    // A reader meanwhile only ever sees one writer's whole file.
    int torn = 0;
    for (int i = 0; i < 200; ++i) {
        auto seen = readFile(file);
        // A failed read is not counted as torn; only content that matches neither writer is.
        if (seen && *seen != a && *seen != b) ++torn;
    }
    first.join();
    second.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(torn, 0);
    auto last = readFile(file);
    ASSERT_TRUE(last.ok());
    EXPECT_TRUE(*last == a || *last == b);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"picture.png"});
}

// Opening a FIFO to read can block until a writer comes, and /dev/zero never ends, so a plain read
// of either could hang the test.
TEST(Files, AnythingButARegularFileIsRefusedWithoutWaiting) {
    testsupport::TempDir dir;
    auto fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    struct Case {
        std::filesystem::path file;
        const char* reason;
    };
    for (const Case& c : {Case{fifo, "not a regular file"}, Case{"/dev/zero", "not a regular file"},
                          Case{dir / "folder", "is a folder"}}) {
        SCOPED_TRACE(c.file);
        auto read = readFile(c.file);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.message(), c.file.string() + ": " + c.reason);
        EXPECT_FALSE(checkRegularFile(c.file).ok());
    }
    // Appending to a FIFO would wait for a reader.
    EXPECT_FALSE(appendToFile(fifo, "line\n").ok());
    // The first append also creates the file.
    ASSERT_TRUE(appendToFile(dir / "log", "one\n").ok());
    ASSERT_TRUE(appendToFile(dir / "log", "two\n").ok());
    EXPECT_EQ(readFile(dir / "log").valueOr(""), "one\ntwo\n");
}
