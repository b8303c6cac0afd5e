// Apart from the rest: the window system's headers define names (None, Status, Bool) that clash
// with ours.
#include <SDL.h>
#include <SDL_syswm.h>

#include "platform/host/AccessibilityBus.h"

namespace host {

int windowSystemFd(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
        return ConnectionNumber(info.info.x11.display);
#else
    (void)window;
#endif
    return -1;
}

}  // namespace host
