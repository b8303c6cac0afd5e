/*
 * Fits a device screen into a window, keeps window sizes in a property list and restarts the
 * process on another device profile. Letterbox::fit settles one scale and area, which the two
 * conversions invert to turn drawable points into device pixels. WindowMemory loads and saves
 * sizes by device name, and clampWindowSize bounds a size by the display. For a relaunch, the
 * result of ownArguments can go through relaunchArguments to reexecute, which comes back only when
 * the restart failed.
 */
#include "platform/host/WindowSupport.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/foundation/Container.h"
#include "platform/foundation/PropertyList.h"
#include "platform/host/HostOptions.h"
#include "platform/ui/Screen.h"

namespace host {

Letterbox Letterbox::fit(double contentWidth, double contentHeight, double drawableWidth, double drawableHeight) {
    Letterbox box;
    if (contentWidth <= 0 || contentHeight <= 0 || drawableWidth <= 0 || drawableHeight <= 0) return box;
    // The smaller ratio wins, so the content fits both ways. 320x480 in 1000x1000 gives min(3.125,
    // 2.083) = 2.083, an area of 667x1000 and, after floor(166.5), a left edge at 166.
    box.scale = std::min(drawableWidth / contentWidth, drawableHeight / contentHeight);
    // Whole pixels, so the picture is not blurred by a half-pixel offset.
    double w = std::round(contentWidth * box.scale), h = std::round(contentHeight * box.scale);
    box.area = ui::Rect{std::floor((drawableWidth - w) / 2), std::floor((drawableHeight - h) / 2), w, h};
    return box;
}

ui::Point Letterbox::toContentUnclamped(ui::Point drawable) const {
    // Keeps the division from a zero, negative or NaN scale. Points left of or above the area come
    // out negative.
    if (!(scale > 0)) return {};
    return ui::Point{(drawable.x - area.x()) / scale, (drawable.y - area.y()) / scale};
}

std::optional<ui::Point> Letterbox::toContent(ui::Point drawable) const {
    if (!area.contains(drawable)) return std::nullopt;
    return toContentUnclamped(drawable);
}

std::filesystem::path WindowMemory::file() { return foundation::Container::preferences() / "tonesmith.window.plist"; }

WindowMemory WindowMemory::load(const std::filesystem::path& file) {
    WindowMemory memory;
    auto read = foundation::readPropertyList(file);
    if (!read || !read->isDictionary()) return memory;
    const auto& root = *read;
    memory.device = root["Device"].asString();
    if (root["Sizes"].isDictionary())
        for (const auto& [device, size] : root["Sizes"].asDictionary()) {
            Size s{int(size["Width"].asInteger()), int(size["Height"].asInteger())};
            // A size must be positive both ways to be kept; a bad entry is skipped alone, so the
            // other devices keep theirs.
            if (s.width > 0 && s.height > 0) memory.sizes[device] = s;
        }
    return memory;
}

foundation::Status WindowMemory::save(const std::filesystem::path& file) const {
    foundation::Dictionary sizesValue;
    for (const auto& [device, size] : sizes)
        sizesValue[device] = foundation::Dictionary{{"Width", size.width}, {"Height", size.height}};
    foundation::Dictionary root{{"Sizes", sizesValue}};
    if (!device.empty()) root["Device"] = device;
    return foundation::writePropertyListAtomically(root, file);
}

WindowMemory::Size clampWindowSize(WindowMemory::Size size, int usableWidth, int usableHeight) {
    constexpr int kSmallest = 160;
    if (usableWidth > 0) size.width = std::min(size.width, usableWidth);
    if (usableHeight > 0) size.height = std::min(size.height, usableHeight);
    // The usable area beats the minimum: with 100 usable, a width of 500 becomes 100, not 160.
    // With 1000 usable, a width of 50 grows to 160. A usable extent of zero or less sets no upper
    // bound.
    size.width = std::max(size.width, std::min(kSmallest, usableWidth > 0 ? usableWidth : kSmallest));
    size.height = std::max(size.height, std::min(kSmallest, usableHeight > 0 ? usableHeight : kSmallest));
    return size;
}

std::string nextDeviceName(const std::string& current) {
    const auto& profiles = ui::deviceProfiles();
    // The modulo takes the last profile back to the first; a name not in the list falls through to
    // the default profile.
    for (size_t i = 0; i < profiles.size(); ++i)
        if (profiles[i].name == current) return profiles[(i + 1) % profiles.size()].name;
    return ui::defaultDeviceProfile().name;
}

std::string windowTitle(const std::string& device) {
    static const std::map<std::string, std::string> shown = {
        {"iphone-3.5", "iPhone 3.5-inch"}, {"iphone-3.5-retina", "iPhone 3.5-inch Retina"},
        {"iphone-4in", "iPhone 4-inch"},   {"ipad", "iPad"},
        {"ipad-retina", "iPad Retina"},
    };
    if (device == ui::defaultDeviceProfile().name) return "Tonesmith";
    auto it = shown.find(device);
    // A device without an entry in the table is shown under its raw profile name.
    return "Tonesmith \xE2\x80\x94 " + (it != shown.end() ? it->second : device);
}

std::vector<std::string> relaunchArguments(const std::vector<std::string>& args, const std::string& device) {
    std::vector<std::string> out;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--device") {
            // A trailing --device without a value just ends the loop.
            ++i;  // and its value
            continue;
        }
        // The old switch flag is dropped because a new one is appended below; otherwise each
        // relaunch would add another.
        if (args[i].rfind("--device=", 0) == 0 || args[i] == kDeviceSwitchFlag) continue;
        out.push_back(args[i]);
    }
    out.push_back("--device");
    out.push_back(device);
    // The next run is the same session on another device, not a launch by the user.
    out.push_back(kDeviceSwitchFlag);
    return out;
}

std::vector<std::string> ownArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    // Each argument ends in a NUL, so two in a row yield an empty argument, which is kept.
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    if (!args.empty()) args.erase(args.begin());
    return args;
}

std::string reexecute(const std::vector<std::string>& args) {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "cannot find the own binary: " + ec.message();
    std::vector<std::string> owned;
    owned.push_back(self.string());
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers reach into the strings of owned, which must not change or go away before
    // execv.
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Nothing this run opened (sound devices, sockets, logs) leaks into the next one.
    if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
        // Fallback when the close_range call fails: marks each open descriptor above 2 by itself.
        // Both ways set close-on-exec instead of closing, so a failed execv leaves this process
        // its descriptors.
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
            int fd = std::atoi(entry.path().filename().c_str());
            if (fd > 2) fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    // The link itself, so a binary rebuilt meanwhile is still the one that runs.
    execv("/proc/self/exe", argv.data());
    return std::string("cannot restart: ") + std::strerror(errno);
}

}  // namespace host
