#include "platform/foundation/ChildProcesses.h"

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/BackgroundWork.h"

namespace foundation {

namespace {

std::mutex g_mutex;
std::vector<pid_t> g_children;
bool g_reaping = false;
// The running poller's token: a cancelled poller (shut down) no longer counts as running.
CancellationToken g_reaper;

}  // namespace

void reapChildWhenItExits(pid_t pid) {
    {
        std::lock_guard lock(g_mutex);
        g_children.push_back(pid);
        if (g_reaping && !g_reaper.isCancelled()) return;
        g_reaping = true;
    }
    // Polled rather than waited for: a child may live for hours (a browser), and termination must
    // not wait for it.
    auto token = BackgroundWork::shared().schedule([](const CancellationToken& cancellation) {
        for (;;) {
            {
                std::lock_guard lock(g_mutex);
                std::erase_if(g_children, [](pid_t child) { return ::waitpid(child, nullptr, WNOHANG) != 0; });
                if (g_children.empty() || cancellation.isCancelled()) {
                    g_reaping = false;
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    std::lock_guard lock(g_mutex);
    g_reaper = token;
}

}  // namespace foundation
