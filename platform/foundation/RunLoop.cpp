#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <set>
#include <vector>

namespace foundation {

namespace {

// Fire dates accumulate rounding from many small clock steps; a timer this close to due is due.
constexpr double kDueSlack = 1e-9;
// Shortest repeating interval, so a zero interval cannot spin the loop.
constexpr double kMinimumInterval = 0.0001;

}  // namespace

struct RunLoop::Impl {
    mutable std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> posted;
    // Ordered by fire date, then by scheduling order.
    struct Order {
        bool operator()(const std::shared_ptr<Timer>& a, const std::shared_ptr<Timer>& b) const;
    };
    std::set<std::shared_ptr<Timer>, Order> timers;
    std::uint64_t nextSequence = 1;
    bool stopRequested = false;
    bool wakeRequested = false;
    // Told of every post, from the posting thread (a host waiting on its own event queue).
    std::function<void()> postHook;
    // Delayed requests by target (main thread only, like the targets themselves).
    std::multimap<const void*, std::shared_ptr<Timer>> performs;

    double nextTimerDelayLocked(double now) const {
        for (const auto& t : timers) {
            if (t->isValid()) return std::max(0.0, t->fireDate() - now);
        }
        return -1;
    }
};

// Timer's fields are private; RunLoop is its friend, so the ordering lives here.
bool RunLoop::Impl::Order::operator()(const std::shared_ptr<Timer>& a, const std::shared_ptr<Timer>& b) const {
    if (a->fireDate() != b->fireDate()) return a->fireDate() < b->fireDate();
    return RunLoop::timerSequence(*a) < RunLoop::timerSequence(*b);
}

std::uint64_t RunLoop::timerSequence(const Timer& timer) { return timer.m_sequence; }

// ---- Timer

void Timer::invalidate() { m_valid.store(false); }

bool Timer::isValid() const { return m_valid.load(); }

void Timer::fire() {
    if (!isValid()) return;
    auto keepAlive = shared_from_this();
    m_block(*this);
    if (!m_repeats) invalidate();
}

// ---- RunLoop

namespace {

std::mutex& mainMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<RunLoop>& mainLoopSlot() {
    static std::shared_ptr<RunLoop> loop;
    return loop;
}

// Loops replaced by setMain stay alive: callers may still hold references to them.
std::vector<std::shared_ptr<RunLoop>>& retiredLoops() {
    static std::vector<std::shared_ptr<RunLoop>> loops;
    return loops;
}

}  // namespace

RunLoop::RunLoop(std::shared_ptr<Clock> clock)
    : m_impl(std::make_unique<Impl>()),
      m_clock(clock ? std::move(clock) : std::make_shared<RealClock>()),
      m_thread(std::this_thread::get_id()) {}

RunLoop::~RunLoop() {
    std::deque<std::function<void()>> posted;
    std::set<std::shared_ptr<Timer>, Impl::Order> timers;
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        posted.swap(m_impl->posted);
        timers.swap(m_impl->timers);
    }
    for (auto& t : timers) t->invalidate();
    // Dropping the blocks here releases any postAndWait callers still waiting on them.
}

RunLoop& RunLoop::main() {
    std::lock_guard<std::mutex> lock(mainMutex());
    auto& slot = mainLoopSlot();
    if (!slot) slot = std::make_shared<RunLoop>(std::make_shared<RealClock>());
    return *slot;
}

void RunLoop::setMain(std::shared_ptr<RunLoop> loop) {
    std::lock_guard<std::mutex> lock(mainMutex());
    auto& slot = mainLoopSlot();
    if (slot) retiredLoops().push_back(std::move(slot));
    slot = std::move(loop);
}

bool RunLoop::isMainThread() { return main().thread() == std::this_thread::get_id(); }

void RunLoop::adoptCurrentThread() { m_thread.store(std::this_thread::get_id()); }

void RunLoop::post(std::function<void()> block) {
    if (!block) return;
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        m_impl->posted.push_back(std::move(block));
        hook = m_impl->postHook;
    }
    m_impl->cv.notify_all();
    if (hook) hook();
}

void RunLoop::setPostHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->postHook = std::move(hook);
}

void RunLoop::postAndWait(std::function<void()> block) {
    if (!block) return;
    if (std::this_thread::get_id() == m_thread.load()) {
        block();
        return;
    }
    struct Waiter {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        void signal() {
            {
                std::lock_guard<std::mutex> lock(mutex);
                done = true;
            }
            cv.notify_all();
        }
    };
    // Signals when the posted block has run or has been dropped unrun, whichever comes first.
    struct Signal {
        std::shared_ptr<Waiter> waiter;
        ~Signal() { waiter->signal(); }
    };
    auto waiter = std::make_shared<Waiter>();
    auto signal = std::make_shared<Signal>();
    signal->waiter = waiter;
    post([signal, block = std::move(block)]() mutable {
        block();
        signal->waiter->signal();
    });
    signal.reset();
    std::unique_lock<std::mutex> lock(waiter->mutex);
    waiter->cv.wait(lock, [&] { return waiter->done; });
}

std::shared_ptr<Timer> RunLoop::scheduleTimer(double interval, bool repeats, std::function<void(Timer&)> block) {
    if (repeats) interval = std::max(interval, kMinimumInterval);
    else interval = std::max(interval, 0.0);
    std::shared_ptr<Timer> timer(new Timer(interval, repeats, std::move(block)));
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        timer->m_fireDate = m_clock->now() + interval;
        timer->m_sequence = m_impl->nextSequence++;
        m_impl->timers.insert(timer);
    }
    m_impl->cv.notify_all();
    return timer;
}

std::shared_ptr<Timer> RunLoop::after(double delay, std::function<void()> block) {
    return scheduleTimer(delay, false, [block = std::move(block)](Timer&) {
        if (block) block();
    });
}

void RunLoop::performAfterDelay(const std::shared_ptr<const void>& target, double delay, std::function<void()> block) {
    if (!target || !block) return;
    const void* key = target.get();
    std::weak_ptr<const void> weak = target;
    auto holder = std::make_shared<std::weak_ptr<Timer>>();
    auto timer = scheduleTimer(delay, false, [this, key, weak, holder, block = std::move(block)](Timer&) {
        // Forget the request before running it, so the block may schedule or cancel others.
        auto range = m_impl->performs.equal_range(key);
        auto self = holder->lock();
        for (auto it = range.first; it != range.second; ++it)
            if (it->second == self) {
                m_impl->performs.erase(it);
                break;
            }
        if (weak.lock()) block();
    });
    *holder = timer;
    m_impl->performs.emplace(key, timer);
}

void RunLoop::cancelPreviousPerformRequests(const void* target) {
    auto range = m_impl->performs.equal_range(target);
    for (auto it = range.first; it != range.second; ++it) it->second->invalidate();
    m_impl->performs.erase(range.first, range.second);
}

int RunLoop::pendingPerformRequests(const void* target) const {
    return int(m_impl->performs.count(target));
}

int RunLoop::runOnce() {
    int ran = 0;

    std::deque<std::function<void()>> posted;
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        posted.swap(m_impl->posted);
    }
    while (!posted.empty()) {
        auto block = std::move(posted.front());
        posted.pop_front();
        block();
        ++ran;
    }

    // Timers due now, in order. Timers scheduled by these callbacks wait for the next pass.
    std::vector<std::shared_ptr<Timer>> due;
    std::vector<std::shared_ptr<Timer>> dead;
    const double now = m_clock->now();
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        for (auto it = m_impl->timers.begin(); it != m_impl->timers.end();) {
            if (!(*it)->isValid()) {
                dead.push_back(*it);
                it = m_impl->timers.erase(it);
                continue;
            }
            if ((*it)->fireDate() > now + kDueSlack) break;
            due.push_back(*it);
            ++it;
        }
    }
    dead.clear();

    for (auto& timer : due) {
        // An earlier callback may have invalidated this one.
        if (!timer->isValid()) continue;
        {
            std::lock_guard<std::mutex> lock(m_impl->mutex);
            auto it = m_impl->timers.find(timer);
            if (it == m_impl->timers.end() || *it != timer) continue;
            m_impl->timers.erase(it);
            if (timer->m_repeats) {
                // Next date counts from the previous one, so the schedule does not drift; missed
                // intervals are skipped rather than fired in a burst.
                double next = timer->m_fireDate + timer->m_interval;
                if (next <= now + kDueSlack) {
                    double missed = std::floor((now + kDueSlack - timer->m_fireDate) / timer->m_interval);
                    next = timer->m_fireDate + (missed + 1) * timer->m_interval;
                }
                timer->m_fireDate = next;
                m_impl->timers.insert(timer);
            }
        }
        timer->m_block(*timer);
        if (!timer->m_repeats) timer->invalidate();
        ++ran;
    }
    return ran;
}

void RunLoop::run() {
    adoptCurrentThread();
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_impl->mutex);
            if (m_impl->stopRequested) {
                m_impl->stopRequested = false;
                return;
            }
        }
        if (runOnce() > 0) continue;

        std::unique_lock<std::mutex> lock(m_impl->mutex);
        auto ready = [&] { return !m_impl->posted.empty() || m_impl->stopRequested || m_impl->wakeRequested; };
        if (ready()) {
            m_impl->wakeRequested = false;
            continue;
        }
        double delay = m_impl->nextTimerDelayLocked(m_clock->now());
        if (delay < 0) {
            m_impl->cv.wait(lock, ready);
        } else if (m_clock->isManual()) {
            // Only someone advancing the clock makes the timer due; look again shortly.
            m_impl->cv.wait_for(lock, std::chrono::milliseconds(10), ready);
        } else {
            m_impl->cv.wait_for(lock, std::chrono::duration<double>(delay), ready);
        }
        m_impl->wakeRequested = false;
    }
}

void RunLoop::stop() {
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        m_impl->stopRequested = true;
    }
    m_impl->cv.notify_all();
}

bool RunLoop::runUntil(const std::function<bool()>& predicate, double timeout) {
    using SteadyClock = std::chrono::steady_clock;
    const auto deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                                     std::chrono::duration<double>(std::max(timeout, 0.0)));
    for (;;) {
        if (predicate && predicate()) return true;
        int ran = runOnce();
        if (predicate && predicate()) return true;
        auto left = deadline - SteadyClock::now();
        if (left <= SteadyClock::duration::zero()) return predicate ? predicate() : false;
        if (ran > 0) continue;

        // The predicate may depend on other threads that never post, so wait only briefly.
        auto wait = std::min<SteadyClock::duration>(left, std::chrono::milliseconds(5));
        std::unique_lock<std::mutex> lock(m_impl->mutex);
        if (!m_impl->posted.empty()) continue;
        if (!m_clock->isManual()) {
            double delay = m_impl->nextTimerDelayLocked(m_clock->now());
            if (delay >= 0) {
                wait = std::min(wait, std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(delay)));
            }
        }
        m_impl->cv.wait_for(lock, wait, [&] { return !m_impl->posted.empty() || m_impl->wakeRequested; });
        m_impl->wakeRequested = false;
    }
}

void RunLoop::advance(double seconds, double step) {
    auto* manual = dynamic_cast<ManualClock*>(m_clock.get());
    auto drain = [this] {
        // Work posted by timers runs in the same step; a block that keeps re-posting itself is
        // cut off so a step always ends.
        for (int i = 0; i < 64 && runOnce() > 0; ++i) {
        }
    };
    if (!manual) {
        runUntil([] { return false; }, seconds);
        return;
    }
    if (!(seconds > 0)) {
        drain();
        return;
    }
    if (!(step > 0)) step = seconds;
    const double start = manual->now();
    // Steps are counted, not summed: a sum stops growing once the step falls below its precision.
    const double steps = std::ceil(seconds / step);
    double i = 0;
    while (i < steps) {
        i += 1;
        // Steps in which nothing is due are skipped: the clock moves on to the step holding the
        // next timer, where stepping one by one would have fired it too.
        bool idle = false;
        double next = -1;
        {
            std::lock_guard<std::mutex> lock(m_impl->mutex);
            idle = m_impl->posted.empty();
            next = m_impl->nextTimerDelayLocked(manual->now());
        }
        if (idle) {
            double dueStep = next < 0 ? steps : std::ceil((manual->now() + next - start) / step - 1e-6);
            i = std::max(i, std::min(steps, dueStep));
        }
        // Set rather than add, so many small steps do not accumulate rounding.
        manual->set(start + std::min(seconds, i * step));
        drain();
    }
}

double RunLoop::nextTimerDelay() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->nextTimerDelayLocked(m_clock->now());
}

void RunLoop::wakeUp() {
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        m_impl->wakeRequested = true;
    }
    m_impl->cv.notify_all();
}

}  // namespace foundation
