#include "platform/foundation/BackgroundWork.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>

#include "platform/foundation/Log.h"

namespace foundation {

namespace {

BackgroundWork* g_shared = nullptr;

void closeSharedAtExit() {
    if (g_shared) g_shared->close();
}

}  // namespace

BackgroundWork::BackgroundWork(std::size_t maxThreads, std::string name)
    : m_maxThreads(std::max<std::size_t>(1, maxThreads)), m_name(std::move(name)) {}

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
    if (!job) {
        token.cancel();
        return token;
    }
    bool registerExit = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed || m_stopping) {
            token.cancel();
        } else {
            m_queue.push_back(Entry{std::move(job), token, ++m_lastID});
            if (m_queue.size() > m_waitingWorkers && m_threads.size() < m_maxThreads) {
                m_threads.emplace_back([this] { workerLoop(); });
                // Exit handlers run in reverse order of registration: registered after whatever
                // the process had set up before this worker started, the close runs before
                // those objects are destroyed.
                registerExit = this == g_shared;
            }
        }
    }
    if (token.isCancelled()) {
        // The job (and what it holds) is released here, outside the lock.
        LogString("BackgroundWork: a job was scheduled while the " + m_name + " work shuts down; dropped");
        return token;
    }
    if (registerExit) std::atexit(closeSharedAtExit);
    m_wake.notify_one();
    return token;
}

void BackgroundWork::workerLoop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_waitingWorkers;
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        --m_waitingWorkers;
        if (m_stopping) return;
        Entry entry = std::move(m_queue.front());
        m_queue.pop_front();
        m_running.push_back(Running{entry.id, entry.token});
        lock.unlock();
        if (entry.token.isCancelled()) {
            // What an unstarted job holds may belong to the main thread: release it there.
            RunLoop::main().post([job = std::move(entry.job)] {});
        } else {
            try {
                entry.job(entry.token);
            } catch (const std::exception& e) {
                LogString("BackgroundWork: a job failed: " + std::string(e.what()));
            } catch (...) {
                LogString("BackgroundWork: a job failed");
            }
        }
        // Released before the job counts as finished, so an idle facility holds nothing.
        entry.job = nullptr;
        lock.lock();
        m_running.erase(std::find_if(m_running.begin(), m_running.end(),
                                     [&](const Running& r) { return r.id == entry.id; }));
        if (m_queue.empty() && m_running.empty()) m_idle.notify_all();
    }
}

bool BackgroundWork::isIdle() const {
    std::lock_guard lock(m_mutex);
    return m_queue.empty() && m_running.empty();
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
    std::unique_lock lock(m_mutex);
    return m_idle.wait_until(lock, deadline, [this] { return m_queue.empty() && m_running.empty(); });
}

void BackgroundWork::shutdown() {
    std::deque<Entry> dropped;
    std::vector<std::thread> threads;
    const auto self = std::this_thread::get_id();
    {
        std::lock_guard lock(m_mutex);
        if (std::any_of(m_threads.begin(), m_threads.end(), [&](const std::thread& t) { return t.get_id() == self; })) {
            // A job cannot join its own worker: cancel what there is and leave the joining to a
            // later shutdown from outside.
            LogString("BackgroundWork: shutdown from one of its own jobs only cancels");
            for (auto& running : m_running) running.token.cancel();
            for (auto& entry : m_queue) entry.token.cancel();
            return;
        }
        m_stopping = true;
        for (auto& running : m_running) running.token.cancel();
        for (auto& entry : m_queue) entry.token.cancel();
        dropped.swap(m_queue);
        threads.swap(m_threads);
    }
    m_wake.notify_all();
    for (auto& thread : threads) thread.join();
    dropped.clear();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = m_closed;
    }
    m_idle.notify_all();
}

void BackgroundWork::close() {
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    shutdown();
}

bool BackgroundWork::isClosed() const {
    std::lock_guard lock(m_mutex);
    return m_closed;
}

std::size_t BackgroundWork::threadCount() const {
    std::lock_guard lock(m_mutex);
    return m_threads.size();
}

}  // namespace foundation
