#pragma once
// The accessibility module's interface (libtonesmith-a11y.so, entry point tonesmith_module_a11y):
// the view tree exposed on the desktop's accessibility bus (AT-SPI) through ATK and its bridge.
// Everything runs on the main thread; the host dispatches the bridge's GLib main context from its
// own loop, never blocking on it.
#include <functional>
#include <string>

#include "platform/foundation/Result.h"
#include "platform/ui/Geometry.h"

namespace ui {

struct AccessibilityHost {
    std::string applicationName;
    // The window's title, the name of its frame.
    std::function<std::string()> windowTitle;
    // The window on the desktop, in screen pixels.
    std::function<Rect()> windowOnScreen;
    // A rectangle in window points (the device screen's coordinates) in screen pixels, through the
    // window's scaling and letterboxing.
    std::function<Rect(const Rect&)> toScreen;
};

class AccessibilityEngine {
public:
    // Joins the accessibility bus and starts answering; an error says why it could not.
    virtual foundation::Status start(const AccessibilityHost& host) = 0;
    // Waits at most `timeoutMs` for the bus or for `extraFd` (the window system's connection; -1:
    // none) to have something, then dispatches what the bus sent. 0 only dispatches.
    virtual void wait(int timeoutMs, int extraFd) = 0;
    // Ends a wait early; safe from any thread (work posted to the main loop).
    virtual void wakeUp() = 0;
    // Tells the bus what changed in the tree since it was last told (names, states, values,
    // children). Called every turn of the host's loop, `changed` when the window may show something
    // new; it looks at most a few times a second.
    virtual void refresh(bool changed) = 0;
    // Leaves the bus (at termination).
    virtual void stop() = 0;

protected:
    ~AccessibilityEngine() = default;
};

}  // namespace ui
