#include "platform/foundation/BackgroundWork.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <new>
#include <optional>

#include "platform/foundation/Log.h"

namespace foundation {

namespace {

BackgroundWork* g_shared = nullptr;

void closeSharedAtExit() {
    if (g_shared) g_shared->close();
}

// Long enough for any job that honours its token between reads or requests; short enough that
// quitting never looks hung.
constexpr double kDefaultShutdownTimeout = 5.0;

// Whether this thread may get back a niceness of `old` after raising it: unprivileged threads can
// only lower their niceness as far as RLIMIT_NICE allows.
bool canRestoreNiceness(int old) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NICE, &limit) == 0) {
        if (limit.rlim_cur == RLIM_INFINITY || 20 - std::int64_t(limit.rlim_cur) <= old) return true;
    }
    static const bool privileged = [] {
        // CAP_SYS_NICE (bit 23) in the effective set.
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("CapEff:", 0) != 0) continue;
            try {
                return ((std::stoull(line.substr(7), nullptr, 16) >> 23) & 1) != 0;
            } catch (...) {
                return false;
            }
        }
        return false;
    }();
    return privileged;
}

// Runs a lane's job at the lane's niceness and gives the worker its own back afterwards. Where
// the system would not let it come back, the job keeps the worker's priority.
class LowerPriority {
public:
    LowerPriority(int niceness, const std::string& lane) : m_tid(::gettid()) {
        if (niceness <= 0) return;
        errno = 0;
        const int old = ::getpriority(PRIO_PROCESS, id_t(m_tid));
        if (errno != 0 || old >= niceness) return;
        if (!canRestoreNiceness(old)) {
            static std::once_flag logged;
            std::call_once(logged, [&] {
                LogString("BackgroundWork: the system does not let a thread take back its priority; " + lane +
                          " jobs run at normal priority");
            });
            return;
        }
        if (::setpriority(PRIO_PROCESS, id_t(m_tid), niceness) == 0) m_old = old;
    }
    ~LowerPriority() {
        if (m_old && ::setpriority(PRIO_PROCESS, id_t(m_tid), *m_old) != 0)
            LogString("BackgroundWork: a worker could not take back its priority");
    }
    LowerPriority(const LowerPriority&) = delete;
    LowerPriority& operator=(const LowerPriority&) = delete;

private:
    pid_t m_tid;
    std::optional<int> m_old;
};

}  // namespace

std::string currentExceptionText() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unknown error";
    }
}

struct BackgroundWork::Core {
    struct Entry {
        Job job;
        CancellationToken token;
        std::uint64_t id = 0;
    };
    struct Running {
        std::uint64_t id;
        CancellationToken token;
    };
    struct Worker {
        std::thread thread;
        std::thread::id id;
    };

    explicit Core(std::string name) : name(std::move(name)) {}

    const std::string name;
    mutable std::mutex mutex;
    std::condition_variable wake;    // workers: a job or a stop request
    std::condition_variable idle;    // waiters: the facility may have become idle
    std::condition_variable exited;  // shutdown: a worker has returned from its loop
    std::deque<Entry> queue;
    std::vector<Running> running;
    std::uint64_t lastID = 0;
    std::vector<Worker> threads;
    std::vector<std::thread::id> finished;  // workers whose loop has returned, not yet joined
    std::size_t waitingWorkers = 0;
    std::size_t abandoned = 0;
    // Workers a timed-out shutdown stopped waiting for: still owned, joined once their loop has
    // returned (by the next shutdown) and at the latest by close().
    std::vector<Worker> lingering;
    std::vector<std::thread::id> lingeringDone;
    // Workers of an earlier generation were left behind by a shutdown that timed out: they end as
    // soon as their job returns instead of taking new ones.
    std::uint64_t generation = 0;
    double shutdownTimeout = kDefaultShutdownTimeout;
    bool stopping = false;
    bool closed = false;
};

BackgroundWork::BackgroundWork(std::size_t maxThreads, std::string name)
    : m_maxThreads(std::max<std::size_t>(1, maxThreads)), m_core(std::make_shared<Core>(std::move(name))) {}

BackgroundWork::~BackgroundWork() { close(); }

BackgroundWork& BackgroundWork::shared() {
    // Jobs post to the main loop: make sure it exists before the facility, so it is still there
    // while the facility closes at exit.
    RunLoop::main();
    // Never destroyed: a late caller during exit finds a closed facility, not a dead one.
    static BackgroundWork* work = [] {
        g_shared = new BackgroundWork(4, "shared");
        return g_shared;
    }();
    return *work;
}

CancellationToken BackgroundWork::schedule(Job job) {
    CancellationToken token;
    enqueue(std::move(job), token);
    return token;
}

bool BackgroundWork::enqueue(Job job, const CancellationToken& token) {
    if (!job) {
        token.cancel();
        return false;
    }
    Core& c = *m_core;
    bool registerExit = false;
    {
        std::lock_guard lock(c.mutex);
        if (c.closed || c.stopping) {
            token.cancel();
        } else {
            c.queue.push_back(Core::Entry{std::move(job), token, ++c.lastID});
            if (c.queue.size() > c.waitingWorkers && c.threads.size() < m_maxThreads) {
                std::thread thread([core = m_core, generation = c.generation] { workerLoop(core, generation); });
                const auto id = thread.get_id();
                c.threads.push_back(Core::Worker{std::move(thread), id});
                // Exit handlers run in reverse order of registration: registered after whatever
                // the process had set up before this worker started, the close runs before
                // those objects are destroyed.
                registerExit = this == g_shared;
            }
        }
    }
    if (token.isCancelled()) {
        // The job (and what it holds) is released here, outside the lock.
        LogString("BackgroundWork: a job was scheduled while the " + c.name + " work shuts down; dropped");
        return false;
    }
    if (registerExit) std::atexit(closeSharedAtExit);
    c.wake.notify_one();
    return true;
}

void BackgroundWork::workerLoop(const std::shared_ptr<Core>& core, std::uint64_t generation) {
    Core& c = *core;
    std::unique_lock lock(c.mutex);
    auto leave = [&] {
        if (generation == c.generation) {
            c.finished.push_back(std::this_thread::get_id());
            c.exited.notify_all();
        } else {
            // Left behind by an earlier shutdown: the next one joins it.
            --c.abandoned;
            c.lingeringDone.push_back(std::this_thread::get_id());
        }
    };
    for (;;) {
        ++c.waitingWorkers;
        c.wake.wait(lock, [&] { return c.stopping || generation != c.generation || !c.queue.empty(); });
        --c.waitingWorkers;
        if (c.stopping || generation != c.generation) return leave();
        Core::Entry entry = std::move(c.queue.front());
        c.queue.pop_front();
        c.running.push_back(Core::Running{entry.id, entry.token});
        lock.unlock();
        if (entry.token.isCancelled()) {
            // What an unstarted job holds may belong to the main thread: release it there.
            RunLoop::main().post([job = std::move(entry.job)] {});
        } else {
            try {
                entry.job(entry.token);
            } catch (...) {
                LogString("BackgroundWork: a job failed: " + currentExceptionText());
            }
        }
        // Released before the job counts as finished, so an idle facility holds nothing.
        entry.job = nullptr;
        lock.lock();
        c.running.erase(std::find_if(c.running.begin(), c.running.end(),
                                     [&](const Core::Running& r) { return r.id == entry.id; }));
        if (c.queue.empty() && c.running.empty()) c.idle.notify_all();
        if (generation != c.generation) return leave();
    }
}

bool BackgroundWork::isIdle() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->queue.empty() && m_core->running.empty();
}

bool BackgroundWork::waitUntilIdle(double timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(std::max(timeout, 0.0)));
    if (RunLoop::isMainThread()) {
        auto& loop = RunLoop::main();
        for (;;) {
            double left = std::chrono::duration<double>(deadline - Clock::now()).count();
            if (!loop.runUntil([this] { return isIdle(); }, std::max(left, 0.0))) return false;
            // Deliveries of the last jobs are posted by now; running them may schedule more.
            bool ranSomething = false;
            while (loop.runOnce() > 0) ranSomething = true;
            if (!ranSomething && isIdle()) return true;
            if (Clock::now() >= deadline) return isIdle();
        }
    }
    Core& c = *m_core;
    std::unique_lock lock(c.mutex);
    return c.idle.wait_until(lock, deadline, [&] { return c.queue.empty() && c.running.empty(); });
}

void BackgroundWork::shutdown() {
    using Clock = std::chrono::steady_clock;
    Core& c = *m_core;
    std::deque<Core::Entry> dropped;
    std::vector<Core::Worker> threads;
    const auto self = std::this_thread::get_id();
    std::unique_lock lock(c.mutex);
    if (std::any_of(c.threads.begin(), c.threads.end(), [&](const Core::Worker& w) { return w.id == self; })) {
        // A job cannot join its own worker: cancel what there is and leave the joining to a
        // later shutdown from outside.
        lock.unlock();
        LogString("BackgroundWork: shutdown from one of its own jobs only cancels");
        lock.lock();
        for (auto& running : c.running) running.token.cancel();
        for (auto& entry : c.queue) entry.token.cancel();
        return;
    }
    c.stopping = true;
    // Workers an earlier shutdown left behind whose loop has returned since: joined below.
    std::vector<Core::Worker> returned;
    std::erase_if(c.lingering, [&](Core::Worker& w) {
        auto done = std::find(c.lingeringDone.begin(), c.lingeringDone.end(), w.id);
        if (done == c.lingeringDone.end()) return false;
        c.lingeringDone.erase(done);
        returned.push_back(std::move(w));
        return true;
    });
    for (auto& running : c.running) running.token.cancel();
    for (auto& entry : c.queue) entry.token.cancel();
    dropped.swap(c.queue);
    threads.swap(c.threads);
    c.wake.notify_all();

    // Jobs see their token between steps; one blocked in a system call does not, and quitting
    // must not wait for it.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(std::max(c.shutdownTimeout, 0.0)));
    auto allFinished = [&] {
        return std::all_of(threads.begin(), threads.end(), [&](const Core::Worker& w) {
            return std::find(c.finished.begin(), c.finished.end(), w.id) != c.finished.end();
        });
    };
    c.exited.wait_until(lock, deadline, allFinished);
    std::vector<Core::Worker> stuck;
    for (auto& worker : threads) {
        auto done = std::find(c.finished.begin(), c.finished.end(), worker.id);
        if (done != c.finished.end())
            c.finished.erase(done);
        else
            stuck.push_back(std::move(worker));
    }
    std::erase_if(threads, [](const Core::Worker& w) { return !w.thread.joinable(); });
    if (!stuck.empty()) {
        // They end by themselves once their job returns (a later generation never takes work).
        ++c.generation;
        c.abandoned += stuck.size();
        for (auto& worker : stuck) c.lingering.push_back(std::move(worker));
    }
    lock.unlock();

    if (!stuck.empty())
        LogString("BackgroundWork: " + std::to_string(stuck.size()) + " job(s) of the " + c.name +
                  " work did not stop in time; not waiting for them");
    for (auto& worker : threads) worker.thread.join();
    for (auto& worker : returned) worker.thread.join();
    dropped.clear();
    lock.lock();
    c.stopping = c.closed;
    lock.unlock();
    c.idle.notify_all();
}

void BackgroundWork::close() {
    {
        std::lock_guard lock(m_core->mutex);
        m_core->closed = true;
    }
    shutdown();
    // The facility goes away: what it left behind is joined now, however long that takes.
    std::vector<Core::Worker> lingering;
    {
        std::lock_guard lock(m_core->mutex);
        lingering.swap(m_core->lingering);
        m_core->lingeringDone.clear();
    }
    if (!lingering.empty())
        LogString("BackgroundWork: waiting for " + std::to_string(lingering.size()) + " job(s) of the " +
                  m_core->name + " work left behind earlier");
    for (auto& worker : lingering) worker.thread.join();
}

bool BackgroundWork::isClosed() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->closed;
}

std::size_t BackgroundWork::threadCount() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->threads.size();
}

void BackgroundWork::setShutdownTimeout(double seconds) {
    std::lock_guard lock(m_core->mutex);
    m_core->shutdownTimeout = seconds;
}

std::size_t BackgroundWork::abandonedThreadCount() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->abandoned;
}

// --- lanes ---

struct BackgroundWork::Lane::Core {
    struct Entry {
        Job job;
        CancellationToken token;
    };
    Core(BackgroundWork& work, std::string name, std::size_t maxJobs, int niceness)
        : work(work), name(std::move(name)), maxJobs(maxJobs), niceness(niceness) {}

    BackgroundWork& work;
    const std::string name;
    const std::size_t maxJobs;
    const int niceness;
    mutable std::mutex mutex;
    std::size_t active = 0;
    std::deque<Entry> waiting;
    // One thread at a time hands waiting jobs to the pool; a place freed meanwhile is seen by it.
    bool pumping = false;
};

// A job's place in its lane, held by the job from its start on the pool until the pool releases
// it, run or not.
struct BackgroundWork::Lane::Slot {
    explicit Slot(std::shared_ptr<Core> core) : core(std::move(core)) {}
    ~Slot() {
        {
            std::lock_guard lock(core->mutex);
            --core->active;
        }
        pump(core);
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    std::shared_ptr<Core> core;
};

BackgroundWork::Lane::Lane(BackgroundWork& work, std::string name, std::size_t maxJobs, int niceness)
    : m_core(std::make_shared<Core>(work, std::move(name), std::max<std::size_t>(1, maxJobs), niceness)) {}

CancellationToken BackgroundWork::Lane::schedule(Job job) {
    CancellationToken token;
    if (!job) {
        token.cancel();
        return token;
    }
    {
        std::lock_guard lock(m_core->mutex);
        m_core->waiting.push_back(Core::Entry{std::move(job), token});
    }
    pump(m_core);
    return token;
}

void BackgroundWork::Lane::pump(const std::shared_ptr<Core>& core) {
    std::unique_lock lock(core->mutex);
    if (core->pumping) return;
    core->pumping = true;
    while (core->active < core->maxJobs && !core->waiting.empty()) {
        Core::Entry entry = std::move(core->waiting.front());
        core->waiting.pop_front();
        if (entry.token.isCancelled()) {
            lock.unlock();
            // As the pool does with an unstarted job: what it holds is released on the main thread.
            RunLoop::main().post([job = std::move(entry.job)] {});
            lock.lock();
            continue;
        }
        ++core->active;
        lock.unlock();
        auto slot = std::make_shared<Slot>(core);
        // A job the pool drops releases its slot inside this call; `pumping` keeps that from
        // recursing, and the loop below hands on the next one.
        core->work.enqueue(
            [slot = std::move(slot), job = std::move(entry.job)](const CancellationToken& token) {
                LowerPriority lowered(slot->core->niceness, slot->core->name);
                job(token);
            },
            entry.token);
        lock.lock();
    }
    core->pumping = false;
}

const std::string& BackgroundWork::Lane::name() const { return m_core->name; }
std::size_t BackgroundWork::Lane::maxJobs() const { return m_core->maxJobs; }
int BackgroundWork::Lane::niceness() const { return m_core->niceness; }

std::size_t BackgroundWork::Lane::activeCount() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->active;
}

std::size_t BackgroundWork::Lane::waitingCount() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->waiting.size();
}

}  // namespace foundation
