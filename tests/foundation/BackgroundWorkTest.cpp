#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>

#include "TestSupport.h"
#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URL.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MainLoop.h"
#include "tests/support/TempDir.h"

using namespace foundation;

namespace {

// Records on which thread it was destroyed.
struct Tracked {
    explicit Tracked(std::shared_ptr<std::thread::id> where) : where(std::move(where)) {}
    ~Tracked() { *where = std::this_thread::get_id(); }
    std::shared_ptr<std::thread::id> where;
};

class BackgroundWorkTest : public ::testing::Test {
protected:
    testsupport::ManualMainLoop m_mainLoop;
    // Waits (really) until `done` holds, without running the main loop.
    static bool eventually(const std::function<bool()>& done, double seconds = 5) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

TEST_F(BackgroundWorkTest, ResultsReachTheMainLoopAndIdleWaitsForTheirFollowUps) {
    BackgroundWork work(2);
    const auto mainThread = std::this_thread::get_id();
    std::atomic<bool> ranInBackground{false};
    std::vector<int> delivered;
    work.schedule(
        [&](const CancellationToken&) {
            ranInBackground = std::this_thread::get_id() != mainThread;
            return std::make_unique<int>(7);  // a result that can only be moved
        },
        [&](std::unique_ptr<int> value) {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            delivered.push_back(*value);
            // A delivery that schedules more work: idle means that work is done too.
            work.schedule([](const CancellationToken&) { return 8; }, [&](int v) { delivered.push_back(v); });
        });
    // Nothing is delivered while the main loop does not run.
    ASSERT_TRUE(eventually([&] { return work.isIdle(); }));
    EXPECT_TRUE(delivered.empty());
    EXPECT_TRUE(work.waitUntilIdle(5));
    EXPECT_TRUE(ranInBackground);
    EXPECT_EQ(delivered, (std::vector<int>{7, 8}));
}

TEST_F(BackgroundWorkTest, JobsRunSideBySideUpToThePoolSize) {
    BackgroundWork work(3);
    std::atomic<int> running{0}, most{0};
    std::atomic<bool> release{false};
    for (int i = 0; i < 6; ++i)
        work.schedule([&](const CancellationToken&) {
            int now = ++running;
            for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --running;
        });
    // Three wait for the release together; the other three queue behind them.
    ASSERT_TRUE(eventually([&] { return running == 3; }));
    EXPECT_EQ(work.threadCount(), 3u);
    release = true;
    EXPECT_TRUE(work.waitUntilIdle(5));
    EXPECT_EQ(most, 3);
}

TEST_F(BackgroundWorkTest, ShutdownCancelsRunningDropsQueuedAndReleasesOnTheMainThread) {
    BackgroundWork work(1);
    std::atomic<bool> started{false}, sawCancel{false};
    auto where = std::make_shared<std::thread::id>();
    bool delivered = false;
    // The only worker polls its token until cancelled.
    work.schedule([&](const CancellationToken& token) {
        started = true;
        while (!token.isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawCancel = true;
    });
    // Queued behind it: never runs, and what its delivery holds is released on this thread.
    std::atomic<bool> queuedRan{false};
    auto queued = work.schedule(
        [&, tracked = std::make_shared<Tracked>(where)](const CancellationToken&) {
            queuedRan = true;
            return 0;
        },
        [&](int) { delivered = true; });
    ASSERT_TRUE(eventually([&] { return started.load(); }));
    work.shutdown();
    EXPECT_TRUE(sawCancel);
    EXPECT_FALSE(queuedRan);
    EXPECT_TRUE(queued.isCancelled());
    EXPECT_EQ(*where, std::this_thread::get_id());
    EXPECT_EQ(work.threadCount(), 0u);

    // Usable again after a shutdown; a cancelled delivery is dropped on the main loop, unrun.
    *where = {};
    auto token = work.schedule(
        [&, tracked = std::make_shared<Tracked>(where)](const CancellationToken&) { return 1; },
        [&, tracked = std::make_shared<Tracked>(where)](int) { delivered = true; });
    ASSERT_TRUE(eventually([&] { return work.isIdle(); }));
    token.cancel();
    EXPECT_TRUE(work.waitUntilIdle(5));
    EXPECT_FALSE(delivered);
    EXPECT_EQ(*where, std::this_thread::get_id());

    // Closed for good: later jobs are dropped.
    work.close();
    std::atomic<bool> late{false};
    EXPECT_TRUE(work.schedule([&](const CancellationToken&) { late = true; }).isCancelled());
    EXPECT_TRUE(work.waitUntilIdle(1));
    EXPECT_FALSE(late);
}

TEST_F(BackgroundWorkTest, ShutdownDoesNotWaitForASilentServer) {
    testsupport::SilentServer server;
    BackgroundWork work(1);
    std::atomic<bool> loading{false};
    Result<URLResponse> result = Result<URLResponse>::failure("not run");
    work.schedule([&](const CancellationToken& token) {
        URLLoadOptions options;
        options.timeout = 60;
        options.cancellation = token;
        loading = true;
        result = loadURL(*URL::fromString(server.address()), options);
    });
    ASSERT_TRUE(eventually([&] { return loading.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // well inside the transfer
    auto start = std::chrono::steady_clock::now();
    work.shutdown();
    auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, kURLErrorCancelled) << result.message();
    EXPECT_LT(took, 10.0);  // far below the load's own time-out: it ended on the cancellation
}

// Work that throws fails instead of vanishing: a result that can carry an error is delivered as
// one; any other is dropped with its delivery released on the main thread, and the log says why.
TEST_F(BackgroundWorkTest, WorkThatThrowsFailsAndItsOwnerHears) {
    testsupport::LogCapture log;
    BackgroundWork work(2);
    std::optional<Result<int>> answer;
    work.schedule([](const CancellationToken&) -> Result<int> { throw std::runtime_error("boom"); },
                  [&](Result<int> r) { answer = std::move(r); });
    auto where = std::make_shared<std::thread::id>();
    bool delivered = false;
    work.schedule([](const CancellationToken&) -> bool { throw std::bad_alloc(); },
                  [&, tracked = std::make_shared<Tracked>(where)](bool) { delivered = true; });
    ASSERT_TRUE(work.waitUntilIdle(5));
    ASSERT_TRUE(answer);
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->message(), "the work stopped: boom");
    EXPECT_FALSE(delivered);
    EXPECT_EQ(*where, std::this_thread::get_id());
    EXPECT_TRUE(log.contains("a job failed: out of memory"));
}

// A job blocked in a system call (here opening a FIFO nobody writes) cannot see its token:
// shutdown stops waiting for it after its bound, and the worker ends once the call returns.
TEST_F(BackgroundWorkTest, ShutdownLeavesAJobBlockedInIOBehindAndItsWorkerEndsLater) {
    testsupport::TempDir dir;
    const std::string fifo = (dir.path() / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    BackgroundWork work(2);
    work.setShutdownTimeout(0.2);
    std::atomic<bool> opening{false}, opened{false};
    work.schedule([&, fifo](const CancellationToken&) {
        opening = true;
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        opened = true;
        if (fd >= 0) ::close(fd);
    });
    ASSERT_TRUE(eventually([&] { return opening.load(); }));
    work.shutdown();
    EXPECT_FALSE(opened);
    EXPECT_EQ(work.threadCount(), 0u);
    EXPECT_EQ(work.abandonedThreadCount(), 1u);

    // The facility works on meanwhile, with workers of its own that never pick up the old one's
    // jobs; unblocking the call lets the old worker end.
    std::atomic<int> ran{0};
    work.schedule([&](const CancellationToken&) { ++ran; });
    ASSERT_TRUE(eventually([&] { return ran.load() == 1; }));
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_TRUE(eventually([&] { return opened.load() && work.abandonedThreadCount() == 0; }));
    ::close(writer);
    work.shutdown();
    EXPECT_EQ(work.threadCount(), 0u);
    EXPECT_EQ(work.abandonedThreadCount(), 0u);
}

// --- lanes ---

TEST_F(BackgroundWorkTest, ALaneHoldsItsLimitUnderLoadWhileThePoolRunsOtherWork) {
    BackgroundWork work(4);
    BackgroundWork::Lane lane(work, "test", 2);
    std::atomic<int> running{0}, most{0}, ran{0};
    std::atomic<bool> release{false};
    for (int i = 0; i < 8; ++i)
        lane.schedule([&](const CancellationToken&) {
            int now = ++running;
            for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --running;
            ++ran;
        });
    ASSERT_TRUE(eventually([&] { return running == 2; }));
    EXPECT_EQ(lane.activeCount(), 2u);
    EXPECT_EQ(lane.waitingCount(), 6u);
    // The pool's other workers are free for work outside the lane.
    std::atomic<bool> outside{false};
    work.schedule([&](const CancellationToken&) { outside = true; });
    EXPECT_TRUE(eventually([&] { return outside.load(); }));
    // The waiting jobs start as places free up, never more than two at once.
    release = true;
    EXPECT_TRUE(eventually([&] { return ran == 8; }));
    EXPECT_TRUE(work.waitUntilIdle(5));
    EXPECT_EQ(most, 2);
    EXPECT_EQ(lane.activeCount(), 0u);
}

TEST_F(BackgroundWorkTest, ALaneJobCancelledWhileWaitingNeverRunsAndARunningOneSeesItsToken) {
    BackgroundWork work(2);
    BackgroundWork::Lane lane(work, "test", 1);
    std::atomic<bool> started{false}, sawCancel{false}, waitingRan{false}, laterRan{false};
    auto where = std::make_shared<std::thread::id>();
    auto first = lane.schedule([&](const CancellationToken& token) {
        started = true;
        while (!token.isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawCancel = true;
    });
    ASSERT_TRUE(eventually([&] { return started.load(); }));
    auto waiting = lane.schedule(
        [&, tracked = std::make_shared<Tracked>(where)](const CancellationToken&) { waitingRan = true; });
    waiting.cancel();
    first.cancel();
    lane.schedule([&](const CancellationToken&) { laterRan = true; });
    EXPECT_TRUE(work.waitUntilIdle(5));
    EXPECT_TRUE(sawCancel);
    EXPECT_FALSE(waitingRan);
    EXPECT_TRUE(laterRan);
    // What the skipped job held is released on the main thread.
    EXPECT_EQ(*where, std::this_thread::get_id());
}

TEST_F(BackgroundWorkTest, ShuttingThePoolDownCancelsALanesWaitingJobs) {
    BackgroundWork work(2);
    BackgroundWork::Lane lane(work, "test", 1);
    std::atomic<bool> started{false}, waitingRan{false};
    lane.schedule([&](const CancellationToken& token) {
        started = true;
        while (!token.isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    std::vector<CancellationToken> waiting;
    for (int i = 0; i < 3; ++i) waiting.push_back(lane.schedule([&](const CancellationToken&) { waitingRan = true; }));
    ASSERT_TRUE(eventually([&] { return started.load(); }));
    work.close();
    EXPECT_TRUE(work.waitUntilIdle(5));
    EXPECT_FALSE(waitingRan);
    for (const auto& token : waiting) EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(lane.activeCount(), 0u);
    EXPECT_EQ(lane.waitingCount(), 0u);
}

TEST_F(BackgroundWorkTest, ALaneJobRunsAtTheLanesPriorityAndItsWorkerGetsItsOwnBack) {
    const auto niceness = [] {
        errno = 0;
        return ::getpriority(PRIO_PROCESS, id_t(::gettid()));
    };
    constexpr int kLaneNiceness = 10;
    const int before = niceness();
    if (before >= kLaneNiceness) GTEST_SKIP() << "the tests already run at niceness " << before;
    // Whether this system lets a thread take back its priority: where it does not, the lane
    // leaves the job at the worker's priority rather than slow the worker for good.
    bool restorable = false;
    std::thread([&] {
        if (::setpriority(PRIO_PROCESS, id_t(::gettid()), kLaneNiceness) == 0)
            restorable = ::setpriority(PRIO_PROCESS, id_t(::gettid()), before) == 0;
    }).join();

    BackgroundWork work(1);  // one worker: the lane's job and the next one share its thread
    BackgroundWork::Lane lane(work, "test", 1, kLaneNiceness);
    std::atomic<int> inLane{-100}, after{-100};
    std::atomic<pid_t> laneThread{0}, afterThread{0};
    lane.schedule([&](const CancellationToken&) {
        inLane = niceness();
        laneThread = ::gettid();
    });
    work.schedule([&](const CancellationToken&) {
        after = niceness();
        afterThread = ::gettid();
    });
    ASSERT_TRUE(work.waitUntilIdle(5));
    ASSERT_EQ(laneThread.load(), afterThread.load());
    EXPECT_EQ(inLane, restorable ? kLaneNiceness : before);
    EXPECT_EQ(after, before);
}

}  // namespace
