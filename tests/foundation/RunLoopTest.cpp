/*
 * Exercises timers, posted blocks, cross-thread waits and delayed requests of a run loop. Most
 * tests use a manual clock: they schedule work, move time forward with advance() in steps of a
 * chosen size, and check what ran and when. The thread that pumps the loop is usually the test's
 * own, so callbacks can touch local variables without locks. Tests with other threads join them
 * before reading plain variables those threads or their blocks wrote.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "tests/support/MainLoop.h"

using namespace foundation;

namespace {

// A loop whose time moves only under the test's control. The clock must be declared before the
// loop, since members are initialised in order of declaration and the loop takes the clock.
struct ManualLoop {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    RunLoop loop{clock};
};

}  // namespace

TEST(RunLoop, SingleShotTimerFiresOnceWhenDue) {
    ManualLoop m;
    int fired = 0;
    auto t = m.loop.after(0.5, [&] { ++fired; });
    m.loop.advance(0.49, 0.01);
    EXPECT_EQ(fired, 0);
    // 0.49 of the 0.5 seconds have passed, so 0.01 is left.
    EXPECT_NEAR(m.loop.nextTimerDelay(), 0.01, 1e-9);
    m.loop.advance(0.02, 0.01);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(t->isValid());
    m.loop.advance(5);
    EXPECT_EQ(fired, 1);
    // A negative delay means that no timer is waiting.
    EXPECT_LT(m.loop.nextTimerDelay(), 0);
}

TEST(RunLoop, RepeatingTimerKeepsItsScheduleWithoutDrift) {
    ManualLoop m;
    std::vector<double> times;
    // With steps of 0.03 the fire due at 0.1 comes at 0.12 and the one due at 0.2 at 0.21. Each
    // next date is counted from the schedule and not from the late fire, so after ten fires it is
    // 1.1.
    auto t = m.loop.scheduleTimer(0.1, true, [&](Timer&) { times.push_back(m.clock->now()); });
    // Steps that do not divide the interval: each fire is late, the schedule is not.
    m.loop.advance(1.0, 0.03);
    ASSERT_EQ(times.size(), 10u);
    EXPECT_NEAR(t->fireDate(), 1.1, 1e-9);
    // A long jump skips the missed intervals instead of firing them in a burst.
    m.loop.advance(1.0, 1.0);
    // The clock jumps from 1.0 to 2.0, past ten due dates, and the timer fires once. Its next date
    // stays on the 0.1 grid, at 2.1.
    EXPECT_EQ(times.size(), 11u);
    EXPECT_NEAR(t->fireDate(), 2.1, 1e-9);
    t->invalidate();
    m.loop.advance(1.0);
    EXPECT_EQ(times.size(), 11u);
}

TEST(RunLoop, TimerInvalidatedByAnotherCallbackNeverFires) {
    ManualLoop m;
    std::vector<std::string> order;
    std::shared_ptr<Timer> victim;
    // Both are due in the same step; the first (earlier fire date) stops the second.
    m.loop.scheduleTimer(0.10, false, [&](Timer&) {
        order.push_back("killer");
        victim->invalidate();
    });
    // Assigned after the first timer captured it by reference, which works because nothing fires
    // before advance(). The results of the other two calls are dropped: the loop itself keeps
    // scheduled timers alive.
    victim = m.loop.scheduleTimer(0.15, true, [&](Timer&) { order.push_back("victim"); });
    // A repeating timer may also stop itself from inside its own callback.
    int selfCount = 0;
    m.loop.scheduleTimer(0.05, true, [&](Timer& self) {
        if (++selfCount == 3) self.invalidate();
    });
    m.loop.advance(1.0, 0.5);
    EXPECT_EQ(order, std::vector<std::string>{"killer"});
    m.loop.advance(1.0, 0.01);
    EXPECT_EQ(order, std::vector<std::string>{"killer"});
    // The two coarse steps give one fire each and the third comes in the fine steps, after which
    // the timer has stopped itself.
    EXPECT_EQ(selfCount, 3);
}

TEST(RunLoop, TimersDueTogetherRunInFireDateThenSchedulingOrder) {
    ManualLoop m;
    std::string order;
    m.loop.after(0.2, [&] { order += "c"; });
    m.loop.after(0.1, [&] { order += "a"; });
    m.loop.after(0.1, [&] { order += "b"; });
    m.loop.after(0.0, [&] {
        order += "0";
        // Scheduled from a callback: waits for a later pass, even with no delay.
        m.loop.after(0.0, [&] { order += "z"; });
    });
    // A single step makes all the timers due at once, so the order comes from the loop and not
    // from the clock.
    m.loop.advance(0.3, 0.3);
    // "0" is due first, "a" and "b" share 0.1 and keep their scheduling order, and "c" follows at
    // 0.2. "z" was added during the pass, so it runs after the ones already due, yet still within
    // this advance.
    EXPECT_EQ(order, "0abcz");
}

TEST(RunLoop, AdvanceRunsWorkPostedByTimersInTheSameStep) {
    ManualLoop m;
    double ranAt = -1;
    // The block is posted from inside a timer. It must see the time 0.02; had it waited for the
    // next step, it would see 0.03.
    m.loop.after(0.02, [&] { m.loop.post([&] { ranAt = m.clock->now(); }); });
    m.loop.advance(0.05, 0.01);
    EXPECT_NEAR(ranAt, 0.02, 1e-9);
}

TEST(RunLoop, LongAdvanceSkipsIdleStepsButFiresTimersInTheirOwnStep) {
    ManualLoop m;
    std::vector<double> fired;
    double postedAt = -1;
    // A hundred million idle seconds take as long as one: stepping through them would not finish.
    m.loop.after(0.013, [&] { fired.push_back(m.clock->now()); });
    m.loop.after(1e6 + 0.004, [&] {
        fired.push_back(m.clock->now());
        m.loop.post([&] { postedAt = m.clock->now(); });
        // A repeating timer started late still fires on every step it is due.
        m.loop.scheduleTimer(0.02, true, [&](Timer& t) {
            fired.push_back(m.clock->now());
            if (fired.size() == 5) t.invalidate();
        });
    });
    m.loop.advance(1e8, 0.01);
    ASSERT_EQ(fired.size(), 5u);
    // Skipping idle time must not shift the step grid: a timer due at 0.013 fires at 0.02, the
    // first multiple of 0.01 after it.
    EXPECT_NEAR(fired[0], 0.02, 1e-9);
    EXPECT_NEAR(fired[1], 1e6 + 0.01, 1e-6);
    EXPECT_NEAR(postedAt, fired[1], 1e-9);
    // The repeating timer starts at 1e6 + 0.01 with an interval of 0.02, so it fires at 0.03, 0.05
    // and 0.07 past the million. These are entries 2 to 4, and the fifth entry stops it. The
    // tolerance is wider because doubles are coarser at this size.
    EXPECT_NEAR(fired[2], 1e6 + 0.03, 1e-6);
    EXPECT_NEAR(fired[4], 1e6 + 0.07, 1e-6);
    EXPECT_DOUBLE_EQ(m.clock->now(), 1e8);
}

TEST(RunLoop, PostAndWaitFromManyThreadsRunsEachBlockOnTheLoopThread) {
    ManualLoop m;
    const int threads = 8, perThread = 50;
    std::atomic<int> finished{0};
    int counter = 0;  // touched only on the loop thread
    std::atomic<int> wrongThread{0};
    const auto loopThread = std::this_thread::get_id();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < perThread; ++i) {
                int seen = -1;
                // The block writes to a variable on the worker's stack, which is valid only
                // because the worker stays blocked until the block has run.
                m.loop.postAndWait([&] {
                    if (std::this_thread::get_id() != loopThread) ++wrongThread;
                    seen = ++counter;
                });
                // postAndWait returned only after the block ran.
                if (seen <= 0) ++wrongThread;
                m.loop.post([&] { ++counter; });
            }
            ++finished;
        });
    }
    // The loop has to be pumped before the joins: the workers block in postAndWait until this
    // thread runs their blocks.
    bool done = m.loop.runUntil([&] { return finished == threads; }, 30);
    for (auto& w : workers) w.join();
    // A worker's last post() may still be queued when the predicate turns true. This pass runs
    // what is left, so the counter can reach 8 * 50 * 2 = 800.
    m.loop.runOnce();
    EXPECT_TRUE(done);
    EXPECT_EQ(wrongThread, 0);
    EXPECT_EQ(counter, threads * perThread * 2);
}

// Waiting for the loop from its own thread would never end, as nobody else pumps it, so the block
// has to run inside the call.
TEST(RunLoop, PostAndWaitOnTheLoopThreadRunsAtOnce) {
    ManualLoop m;
    bool ran = false;
    m.loop.postAndWait([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(RunLoop, DestroyingTheLoopReleasesWaiters) {
    auto loop = std::make_unique<RunLoop>(std::make_shared<ManualClock>());
    std::atomic<bool> posting{false}, returned{false};
    bool ran = false;
    // The waiter uses a plain pointer so that it does not read the unique_ptr while this thread
    // resets it.
    RunLoop* raw = loop.get();
    std::thread waiter([&] {
        posting = true;
        raw->postAndWait([&] { ran = true; });
        returned = true;
    });
    while (!posting) std::this_thread::yield();
    // Give the waiter time to post; then drop the loop without pumping it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);
    // Destruction wakes the blocked caller without running its block, so a return from postAndWait
    // does not prove that the block ran.
    loop.reset();
    waiter.join();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(ran);
}

TEST(RunLoop, RunOnRealClockServesTimersAndStopsFromAnotherThread) {
    RunLoop loop;
    int ticks = 0;
    std::thread stopper;
    loop.scheduleTimer(0.005, true, [&](Timer& t) {
        if (++ticks == 5) {
            t.invalidate();
            // stop() comes from a thread other than the one inside run(), started at the fifth
            // tick, after the timer has been stopped.
            stopper = std::thread([&loop] { loop.stop(); });
        }
    });
    std::thread runner([&] { loop.run(); });
    // The runner is joined first: the stopper is assigned on that thread, and joining it before it
    // has been started would throw.
    runner.join();
    stopper.join();
    EXPECT_EQ(ticks, 5);
}

TEST(RunLoop, RunUntilReportsTimeoutAndPredicate) {
    ManualLoop m;
    EXPECT_FALSE(m.loop.runUntil([] { return false; }, 0.02));
    std::atomic<bool> flag{false};
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        flag = true;  // set without posting: runUntil must still notice
    });
    // The limit of 10 seconds is far above the 20 milliseconds needed, so a slow machine does not
    // fail the test.
    EXPECT_TRUE(m.loop.runUntil([&] { return flag.load(); }, 10));
    t.join();
}

TEST(RunLoop, MainLoopCanBeReplaced) {
    testsupport::ManualMainLoop replaced(100);
    // The argument given above is the time at which the replacement clock starts.
    EXPECT_EQ(RunLoop::main().clock().now(), 100);
    EXPECT_TRUE(RunLoop::isMainThread());
    bool onMain = true;
    // Being the main thread is a property of the calling thread. The temporary thread is joined at
    // once, so the result can be read on the next line.
    std::thread([&] { onMain = RunLoop::isMainThread(); }).join();
    EXPECT_FALSE(onMain);
}

TEST(RunLoop, DelayedRequestsRunForLiveTargetsAndCancelPerTarget) {
    ManualLoop m;
    auto a = std::make_shared<int>(1), b = std::make_shared<int>(2), gone = std::make_shared<int>(3);
    std::vector<std::string> ran;
    m.loop.performAfterDelay(a, 0.5, [&] { ran.push_back("a late"); });
    m.loop.performAfterDelay(a, 0.2, [&] { ran.push_back("a early"); });
    m.loop.performAfterDelay(b, 0.3, [&] { ran.push_back("b"); });
    m.loop.performAfterDelay(gone, 0.1, [&] { ran.push_back("gone"); });
    gone.reset();  // not kept alive by its requests
    EXPECT_EQ(m.loop.pendingPerformRequests(a.get()), 2);

    // Only the request at 0.2 is due by 0.25; the one at 0.5 is still pending and is cancelled
    // next.
    m.loop.advance(0.25);
    EXPECT_EQ(ran, (std::vector<std::string>{"a early"}));
    m.loop.cancelPreviousPerformRequests(a.get());  // every pending one of a, none of b's
    EXPECT_EQ(m.loop.pendingPerformRequests(a.get()), 0);
    m.loop.advance(1);
    EXPECT_EQ(ran, (std::vector<std::string>{"a early", "b"}));
    EXPECT_EQ(m.loop.pendingPerformRequests(b.get()), 0);

    // A request may cancel and re-schedule its own target (the blinking-button pattern).
    int ticks = 0;
    // A std::function, because the lambda has to name itself to schedule the next round.
    std::function<void()> tick = [&] {
        ++ticks;
        m.loop.cancelPreviousPerformRequests(a.get());
        m.loop.performAfterDelay(a, 1.5, tick);
    };
    m.loop.performAfterDelay(a, 1.5, tick);
    // The ticks come about 1.5, 3.0 and 4.5 seconds after the start, and each leaves one new
    // request behind. The fourth would come near 6.0, within the next advance, but its target is
    // gone by then.
    m.loop.advance(4.6);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(m.loop.pendingPerformRequests(a.get()), 1);
    a.reset();
    m.loop.advance(2);
    EXPECT_EQ(ticks, 3);
}

TEST(RunLoop, ScopedTimerInvalidatesWhenDroppedResetOrReplaced) {
    ManualLoop m;
    int fired = 0;
    auto repeating = [&] { return m.loop.scheduleTimer(0.1, true, [&](Timer&) { ++fired; }); };
    {
        ScopedTimer owner(repeating());
        m.loop.advance(0.35);
        EXPECT_EQ(fired, 3);
        EXPECT_TRUE(owner);
    }
    m.loop.advance(0.5);
    EXPECT_EQ(fired, 3);  // the handle went out of scope: the timer stopped

    ScopedTimer owner(repeating());
    auto* replaced = owner.get();
    owner = repeating();  // replacing invalidates the old one
    EXPECT_FALSE(replaced->isValid());
    // Moving hands the running timer over and leaves the source empty, so dropping the source
    // later does not stop the timer.
    ScopedTimer moved(std::move(owner));
    EXPECT_FALSE(owner);
    EXPECT_TRUE(moved);
    m.loop.advance(0.25);
    // The new timer adds two fires in 0.25 seconds to the three from before. Had the replaced one
    // gone on as well, the count would be higher.
    EXPECT_EQ(fired, 5);
    moved.invalidate();
    m.loop.advance(0.5);
    EXPECT_EQ(fired, 5);
}

TEST(RunLoop, BlocksPostedForAReceiverRunOnlyWhileItLivesAndDoNotKeepItAlive) {
    testsupport::ManualMainLoop main;
    struct Receiver {
        std::vector<int> got;
    };
    auto kept = std::make_shared<Receiver>();
    auto dropped = std::make_shared<Receiver>();
    std::weak_ptr<Receiver> droppedWeak = dropped;
    bool droppedRan = false;
    // Posting from another thread and joining it at once means that the blocks are queued, but not
    // yet run, when the checks below start.
    std::thread([&] {
        // The receiver may be given as a weak or a shared pointer, and the block may take it by
        // reference or as a shared pointer.
        postToMainIfAlive(std::weak_ptr<Receiver>(kept), [](Receiver& r) { r.got.push_back(1); });
        postToMainIfAlive(kept, [](const std::shared_ptr<Receiver>& r) { r->got.push_back(2); });
        postToMainIfAlive(dropped, [&](Receiver&) { droppedRan = true; });
    }).join();
    dropped.reset();
    EXPECT_TRUE(droppedWeak.expired()) << "a posted block must not keep its receiver alive";
    EXPECT_TRUE(kept->got.empty()) << "the blocks run on the main loop, not at once";
    main.loop()->runOnce();
    // Blocks for the same receiver run in the order they were posted.
    EXPECT_EQ(kept->got, (std::vector<int>{1, 2}));
    EXPECT_FALSE(droppedRan);
}
