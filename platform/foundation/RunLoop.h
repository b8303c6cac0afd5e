#pragma once
// The main run loop: posted work and timers, all run on the thread that runs the loop.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/foundation/Clock.h"

namespace foundation {

class RunLoop;

// A single-shot or repeating timer on a run loop. Invalidate to stop; a timer whose owner is gone
// must be invalidated by that owner (or capture a weak reference).
class Timer : public std::enable_shared_from_this<Timer> {
public:
    void invalidate();
    bool isValid() const;
    double interval() const { return m_interval; }
    bool repeats() const { return m_repeats; }
    double fireDate() const { return m_fireDate; }
    // Runs the block now (repeating timers keep their schedule).
    void fire();

private:
    friend class RunLoop;
    Timer(double interval, bool repeats, std::function<void(Timer&)> block)
        : m_interval(interval), m_repeats(repeats), m_block(std::move(block)) {}
    double m_interval;
    bool m_repeats;
    double m_fireDate = 0;
    std::uint64_t m_sequence = 0;
    std::atomic<bool> m_valid{true};
    std::function<void(Timer&)> m_block;
};

// Owns a timer and invalidates it when dropped, reset or replaced, so a timer never outlives the
// object that holds the handle. Move-only.
class ScopedTimer {
public:
    ScopedTimer() = default;
    explicit ScopedTimer(std::shared_ptr<Timer> timer) : m_timer(std::move(timer)) {}
    ~ScopedTimer() { invalidate(); }
    ScopedTimer(ScopedTimer&& other) noexcept : m_timer(std::move(other.m_timer)) {}
    ScopedTimer& operator=(ScopedTimer&& other) noexcept {
        if (this != &other) {
            invalidate();
            m_timer = std::move(other.m_timer);
        }
        return *this;
    }
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;
    ScopedTimer& operator=(std::shared_ptr<Timer> timer) { return *this = ScopedTimer(std::move(timer)); }

    void invalidate() {
        if (m_timer) m_timer->invalidate();
        m_timer.reset();
    }
    bool isValid() const { return m_timer && m_timer->isValid(); }
    Timer* get() const { return m_timer.get(); }
    explicit operator bool() const { return isValid(); }

private:
    std::shared_ptr<Timer> m_timer;
};

class RunLoop {
public:
    explicit RunLoop(std::shared_ptr<Clock> clock = std::make_shared<RealClock>());
    ~RunLoop();

    // The process's main loop. The first call (or setMain) fixes it; its thread is the main thread.
    static RunLoop& main();
    // Replaces the main loop (tests and the headless host install one with a manual clock).
    static void setMain(std::shared_ptr<RunLoop> loop);
    static bool isMainThread();

    Clock& clock() const { return *m_clock; }
    std::shared_ptr<Clock> sharedClock() const { return m_clock; }
    // The thread that runs this loop (the one that created it until run() is called elsewhere).
    std::thread::id thread() const { return m_thread.load(); }
    void adoptCurrentThread();

    // Queues a block to run on the loop's thread; never waits. Safe from any thread.
    void post(std::function<void()> block);
    // Called after every post, on the posting thread: a host that waits on its own event queue
    // wakes itself with it. Empty to remove.
    void setPostHook(std::function<void()> hook);
    // Runs the block on the loop's thread and waits for it. From the loop's own thread it runs at once.
    // The loop must be pumped meanwhile (run, runUntil, advance or runOnce on its thread); a block
    // dropped by a destroyed loop releases the waiter without running.
    void postAndWait(std::function<void()> block);

    std::shared_ptr<Timer> scheduleTimer(double interval, bool repeats, std::function<void(Timer&)> block);
    std::shared_ptr<Timer> after(double delay, std::function<void()> block);

    // Runs `block` after `delay` seconds on behalf of `target`, which is not kept alive: the
    // block is skipped if the target has gone by then, so it may use a plain pointer to it.
    // Requests of one target run in the order of their due times.
    void performAfterDelay(const std::shared_ptr<const void>& target, double delay, std::function<void()> block);
    // Cancels every request of `target` that has not run yet.
    void cancelPreviousPerformRequests(const void* target);
    // How many requests of `target` are waiting (tests).
    int pendingPerformRequests(const void* target) const;

    // Runs posted blocks and due timers once; returns how many things ran.
    int runOnce();
    // Runs until stop() (blocking on the next timer or post with a real clock).
    void run();
    void stop();
    // Runs posted work and timers until the predicate holds or `timeout` seconds of real time pass.
    // With a manual clock, time does not advance by itself. Returns the predicate's last answer.
    bool runUntil(const std::function<bool()>& predicate, double timeout);
    // Manual clock: advances time by `seconds` in steps of at most `step`, firing due timers and
    // running posted work after each step.
    void advance(double seconds, double step = 0.010);
    // Seconds until the earliest timer fires (negative when none).
    double nextTimerDelay() const;
    // Wakes a loop that is waiting in run().
    void wakeUp();

private:
    struct Impl;
    static std::uint64_t timerSequence(const Timer& timer);
    std::unique_ptr<Impl> m_impl;
    std::shared_ptr<Clock> m_clock;
    std::atomic<std::thread::id> m_thread;
};

// Posts `block` to the main loop on behalf of `receiver`, which is not kept alive meanwhile: the
// block runs only if the receiver still lives by then. It gets the receiver as `T&`, or as a
// `std::shared_ptr<T>` if it takes one.
template <class T, class Block>
void postToMainIfAlive(std::weak_ptr<T> receiver, Block block) {
    RunLoop::main().post([receiver = std::move(receiver), block = std::move(block)]() mutable {
        auto alive = receiver.lock();
        if (!alive) return;
        if constexpr (std::is_invocable_v<Block&, std::shared_ptr<T>&>)
            block(alive);
        else
            block(*alive);
    });
}

template <class T, class Block>
void postToMainIfAlive(const std::shared_ptr<T>& receiver, Block block) {
    postToMainIfAlive(std::weak_ptr<T>(receiver), std::move(block));
}

}  // namespace foundation
