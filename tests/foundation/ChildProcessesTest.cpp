#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/ChildProcesses.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/MainLoop.h"

extern char** environ;

using namespace foundation;

namespace {

pid_t spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    return pid;
}

// The process's state letter ('Z' for a zombie), or 0 once it is gone (reaped).
char stateOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    const auto close = line.rfind(") ");
    return close == std::string::npos ? '?' : line[close + 2];
}

bool becomes(pid_t pid, char state) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (stateOf(pid) != state) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(ChildProcesses, ExitedChildrenAreReapedOnTheMainLoopWithoutHoldingAWorker) {
    testsupport::ManualMainLoop loop;
    const pid_t quick = spawn({"true"});
    const pid_t slow = spawn({"sleep", "30"});
    ASSERT_TRUE(becomes(quick, 'Z'));
    reapChildWhenItExits(slow);
    // From another thread too: the polling still happens on the main loop.
    std::thread([&] { reapChildWhenItExits(quick); }).join();
    EXPECT_EQ(childrenAwaitingReaping(), 2u);
    EXPECT_TRUE(BackgroundWork::shared().isIdle());
    // Nothing is reaped until the main loop's timer fires.
    EXPECT_EQ(stateOf(quick), 'Z');

    loop.advance(0.1);
    EXPECT_EQ(stateOf(quick), 0);
    EXPECT_EQ(childrenAwaitingReaping(), 1u);
    EXPECT_GE(loop.loop()->nextTimerDelay(), 0);

    // The long-lived child is watched until it ends; then the timer stops.
    ASSERT_EQ(::kill(slow, SIGKILL), 0);
    ASSERT_TRUE(becomes(slow, 'Z'));
    loop.advance(0.1);
    EXPECT_EQ(stateOf(slow), 0);
    EXPECT_EQ(childrenAwaitingReaping(), 0u);
    EXPECT_LT(loop.loop()->nextTimerDelay(), 0);

    // A later child starts the polling again.
    const pid_t again = spawn({"true"});
    ASSERT_TRUE(becomes(again, 'Z'));
    reapChildWhenItExits(again);
    loop.advance(0.1);
    EXPECT_EQ(stateOf(again), 0);
    EXPECT_EQ(childrenAwaitingReaping(), 0u);
}

}  // namespace
