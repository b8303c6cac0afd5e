#pragma once
// Children started and not waited for (a URL opener) are reaped in the background, so they leave
// no zombie behind. One background job polls them all; it stops when none is left or when the
// background work shuts down.
#include <sys/types.h>

namespace foundation {

void reapChildWhenItExits(pid_t pid);

}  // namespace foundation
