#pragma once
// Children started and not waited for (a URL opener) are reaped on the main loop, so they leave no
// zombie behind: a timer polls the children it watches and stops when none is left. Nothing blocks
// on a child, so one that lives for hours (a browser) holds no thread and never delays quitting.
#include <sys/types.h>

#include <cstddef>

namespace foundation {

// Safe from any thread; the polling runs on the main loop.
void reapChildWhenItExits(pid_t pid);
// Children watched and not yet reaped (tests).
std::size_t childrenAwaitingReaping();

}  // namespace foundation
