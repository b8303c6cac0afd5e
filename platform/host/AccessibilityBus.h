#pragma once
// Whether an assistive technology wants the window's controls: an accessibility bus is there and
// turned on (a screen reader running, or the desktop's accessibility switch). Asked on a
// background worker after the first frame, so a desktop without one pays nothing at launch.
struct SDL_Window;

namespace host {

// Blocking (D-Bus calls of at most a second): never on the main thread. NO_AT_BRIDGE=1 says no;
// AT_SPI_BUS_ADDRESS names the bus itself; else the session bus is asked whether the bus launcher
// runs and says the bus is enabled.
bool accessibilityBusWanted();

// The window system's connection the window's events come on (X11), for waiting on it beside the
// accessibility bus; -1 when it cannot be had (the wait then wakes at the loop's usual pace).
int windowSystemFd(SDL_Window* window);

}  // namespace host
