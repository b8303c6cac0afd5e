#include "platform/foundation/ScreenWork.h"

#include <atomic>
#include <chrono>

#include "platform/foundation/RunLoop.h"

namespace foundation {

namespace {
// Atomic: a token may die with the last owner of its work, on a worker.
std::atomic<int> g_pending{0};
}

ScreenWork::Token::Token() { ++g_pending; }

ScreenWork::Token::~Token() { end(); }

void ScreenWork::Token::end() {
    if (!m_pending) return;
    m_pending = false;
    --g_pending;
}

int ScreenWork::pending() { return g_pending; }

bool ScreenWork::waitUntilDone(double timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    auto& loop = RunLoop::main();
    while (g_pending > 0) {
        if (loop.runOnce() > 0) continue;
        const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
        if (left <= 0) break;
        // Sleeps until something is posted (a delivery) or a little time has passed.
        loop.runUntil([] { return g_pending == 0; }, std::min(left, 0.05));
    }
    return g_pending == 0;
}

}  // namespace foundation
