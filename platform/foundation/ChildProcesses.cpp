#include "platform/foundation/ChildProcesses.h"

#include <sys/wait.h>

#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/RunLoop.h"

namespace foundation {

namespace {

// Often enough that no zombie lingers noticeably, rarely enough to cost nothing.
constexpr double kPollInterval = 0.05;

std::mutex g_mutex;
std::vector<pid_t> g_children;
// The running poller; it ends (and its loop lets it go) once no child is left.
std::weak_ptr<Timer> g_poller;

}  // namespace

void reapChildWhenItExits(pid_t pid) {
    std::lock_guard lock(g_mutex);
    g_children.push_back(pid);
    if (auto poller = g_poller.lock(); poller && poller->isValid()) return;
    g_poller = RunLoop::main().scheduleTimer(kPollInterval, true, [](Timer& timer) {
        std::lock_guard lock(g_mutex);
        // Reaped, or not ours to wait for (someone else reaped it): either way it is gone.
        std::erase_if(g_children, [](pid_t child) { return ::waitpid(child, nullptr, WNOHANG) != 0; });
        if (g_children.empty()) timer.invalidate();
    });
}

std::size_t childrenAwaitingReaping() {
    std::lock_guard lock(g_mutex);
    return g_children.size();
}

}  // namespace foundation
