#pragma once
// The process's one owner of background threads. Jobs run on a small pool of worker threads; each
// sees a cancellation token; results go back to the main run loop with ownership moved into the
// posted block. shutdown() cancels everything and joins the workers, so no thread outlives the
// objects it uses at termination.
//
// A job must never wait for the main thread (postAndWait): the main thread may be the one joining
// it. Post instead.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/foundation/Cancellation.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/RunLoop.h"

namespace foundation {

// What the exception being handled says ("out of memory" for std::bad_alloc).
std::string currentExceptionText();

class BackgroundWork {
public:
    using Job = std::function<void(const CancellationToken&)>;

    explicit BackgroundWork(std::size_t maxThreads = 4, std::string name = "background");
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // The process's facility. It is shut down when the application terminates and, at the latest,
    // when the process exits.
    static BackgroundWork& shared();

    // Queues a job; a worker runs it as soon as one is free. Returns the job's token: cancelling it
    // skips a job that has not started and asks a running one to stop. After close() the job is
    // dropped and the token comes back cancelled.
    CancellationToken schedule(Job job);

    // Runs `work(token)` on a worker, then `deliver(result)` on the main loop with the result moved
    // into the posted block. A cancelled job delivers nothing; `deliver` (and whatever it holds) is
    // still released on the main loop, never on the worker.
    template <class Work, class Deliver>
    CancellationToken schedule(Work work, Deliver deliver);

    // True when no job is queued or running.
    bool isIdle() const;
    // Waits until idle or `timeout` seconds pass; on the main thread it runs the main loop's posted
    // work meanwhile (so deliveries happen, and jobs they schedule are waited for too). Returns
    // whether the facility became idle.
    bool waitUntilIdle(double timeout = 30);

    // Cancels every queued and running job and joins the workers. Later jobs start new workers.
    void shutdown();
    // shutdown() for good: later jobs are dropped (the process is ending).
    void close();
    bool isClosed() const;

    std::size_t maxThreads() const { return m_maxThreads; }
    // Workers alive now (for tests of the pool's bounds).
    std::size_t threadCount() const;

    // How long shutdown() waits for a running job to return. A job still running after that
    // (blocked in I/O that cancellation cannot reach) is left to finish on its own thread, which
    // then ends; shutdown never hangs on it.
    void setShutdownTimeout(double seconds);
    // Workers left running by a shutdown that timed out, not yet ended (still owned: the next
    // shutdown joins them once they have, close() in any case).
    std::size_t abandonedThreadCount() const;

    class Lane;

private:
    struct Core;
    // Queues a job that runs under `token` (a lane hands on the token it gave out). Returns false
    // when the job was dropped; the token is then cancelled.
    bool enqueue(Job job, const CancellationToken& token);
    static void workerLoop(const std::shared_ptr<Core>& core, std::uint64_t generation);

    const std::size_t m_maxThreads;
    // Shared with the workers, so one left running by a timed-out shutdown never outlives what it
    // uses.
    std::shared_ptr<Core> m_core;
};

// A named share of a pool: at most `maxJobs` of its jobs run at once, the others wait in the lane in
// order and start as its running ones end (or are dropped unrun). With a niceness above 0 a job runs
// at that lower scheduling priority and its worker gets its own back afterwards; where the system
// would not give it back, the job keeps the worker's priority rather than leave it slowed for good.
// The pool must outlive the lane's jobs.
class BackgroundWork::Lane {
public:
    Lane(BackgroundWork& work, std::string name, std::size_t maxJobs, int niceness = 0);
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    // As BackgroundWork::schedule; the token covers the job's wait in the lane too (a cancelled
    // job that has not started never does).
    CancellationToken schedule(Job job);

    const std::string& name() const;
    std::size_t maxJobs() const;
    int niceness() const;
    // Jobs holding one of the lane's places (scheduled on the pool or running), and jobs waiting
    // for one.
    std::size_t activeCount() const;
    std::size_t waitingCount() const;

private:
    struct Core;
    struct Slot;
    static void pump(const std::shared_ptr<Core>& core);
    // Shared with its jobs, which give their place back when they end.
    std::shared_ptr<Core> m_core;
};

template <class Work, class Deliver>
CancellationToken BackgroundWork::schedule(Work work, Deliver deliver) {
    using Result = std::decay_t<std::invoke_result_t<Work&, const CancellationToken&>>;
    // Shared so the closures stay copyable (std::function) whatever the result and the
    // delivery hold; only one block at a time owns it.
    struct Payload {
        Work work;
        Deliver deliver;
    };
    auto payload = std::make_shared<Payload>(Payload{std::move(work), std::move(deliver)});
    return schedule([payload](const CancellationToken& token) mutable {
        if (token.isCancelled()) {
            RunLoop::main().post([payload = std::move(payload)] {});
            return;
        }
        std::shared_ptr<Result> result;
        try {
            result = std::make_shared<Result>(payload->work(token));
        } catch (...) {
            // Work that throws fails: a result that can carry an error delivers it; any other is
            // dropped (and logged by the worker) with its delivery released on the main loop.
            if constexpr (std::is_constructible_v<Result, Error>) {
                result = std::make_shared<Result>(Error{"the work stopped: " + currentExceptionText(), 0});
            } else {
                RunLoop::main().post([payload = std::move(payload)] {});
                throw;
            }
        }
        RunLoop::main().post([payload = std::move(payload), result = std::move(result), token] {
            if (!token.isCancelled()) payload->deliver(std::move(*result));
        });
    });
}

}  // namespace foundation
