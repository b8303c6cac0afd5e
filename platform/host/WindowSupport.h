#pragma once
// The window host's pieces that need no window: where the device screen lies in the window, the
// window sizes remembered between runs, and the command line of a relaunch on another device.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/ui/Geometry.h"

namespace host {

// The device screen scaled to fit the window's drawable, aspect kept, centred, bars around it.
struct Letterbox {
    ui::Rect area;       // in drawable pixels
    double scale = 1;    // drawable pixels per device pixel

    static Letterbox fit(double contentWidth, double contentHeight, double drawableWidth, double drawableHeight);
    // A drawable pixel as a device pixel; nullopt on a bar.
    std::optional<ui::Point> toContent(ui::Point drawable) const;
    // The same without the bar check, for a finger that has left the screen while down.
    ui::Point toContentUnclamped(ui::Point drawable) const;
};

// What the window host remembers between runs, in the container's Library/Preferences: the window
// size for each device (window coordinates) and the device last shown.
struct WindowMemory {
    struct Size {
        int width = 0, height = 0;
    };
    std::map<std::string, Size> sizes;
    std::string device;

    static std::filesystem::path file();
    // A missing or unreadable file is an empty memory.
    static WindowMemory load(const std::filesystem::path& file = WindowMemory::file());
    foundation::Status save(const std::filesystem::path& file = WindowMemory::file()) const;
};

// A remembered size kept inside the usable area of the display, and not smaller than a usable
// window.
WindowMemory::Size clampWindowSize(WindowMemory::Size size, int usableWidth, int usableHeight);

// The device after `current` in the list of profiles, wrapping round.
std::string nextDeviceName(const std::string& current);
// "Tonesmith" on the default device, "Tonesmith — iPad" and the like on the others.
std::string windowTitle(const std::string& device);

// The process's arguments (without the program) with --device set to `device`: an earlier
// --device NAME or --device=NAME is replaced; the device-switch flag marks the run as no launch.
std::vector<std::string> relaunchArguments(const std::vector<std::string>& args, const std::string& device);
// This process's own arguments, as the kernel holds them (without the program).
std::vector<std::string> ownArguments();
// Replaces the process with its own binary on the given arguments; no shell, descriptors other
// than the standard three are closed. Returns only on failure, with the message.
std::string reexecute(const std::vector<std::string>& args);

}  // namespace host
