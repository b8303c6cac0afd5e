/*
 * Holds the table of device profiles and the two process-wide objects, screen and device, that a
 * chosen profile is copied into. setDeviceProfile updates both, which keeps size and scale in step
 * with idiom and model; setProfile on one of them alone changes just that half.
 */
#include "platform/ui/Screen.h"

#include "platform/ui/Application.h"

namespace ui {

const std::vector<DeviceProfile>& deviceProfiles() {
    static const std::vector<DeviceProfile> profiles = {
        {"iphone-3.5", "iPhone", Size{320, 480}, 1, UserInterfaceIdiom::Phone},
        {"iphone-3.5-retina", "iPhone", Size{320, 480}, 2, UserInterfaceIdiom::Phone},
        {"iphone-4in", "iPhone", Size{320, 568}, 2, UserInterfaceIdiom::Phone},
        {"ipad", "iPad", Size{768, 1024}, 1, UserInterfaceIdiom::Pad},
        {"ipad-retina", "iPad", Size{768, 1024}, 2, UserInterfaceIdiom::Pad},
    };
    return profiles;
}

// Names must match exactly, including case. The result is a copy.
std::optional<DeviceProfile> deviceProfileNamed(const std::string& name) {
    for (const auto& p : deviceProfiles())
        if (p.name == name) return p;
    return std::nullopt;
}

// Index 2 is the third entry, iphone-4in. Inserting or moving an entry ahead of it changes the
// default.
const DeviceProfile& defaultDeviceProfile() { return deviceProfiles()[2]; }

void setDeviceProfile(const DeviceProfile& profile, int systemMajorVersion) {
    Screen::mainScreen().setProfile(profile);
    Device::currentDevice().setProfile(profile);
    Device::currentDevice().setSystemMajorVersion(systemMajorVersion);
}

Screen& Screen::mainScreen() {
    static Screen screen;
    return screen;
}

Rect Screen::bounds() const { return Rect{0, 0, m_size.width, m_size.height}; }

// The status bar takes 20 points off the top: a 320 x 568 screen gives {0, 20, 320, 548}, or the
// full bounds when it is hidden.
Rect Screen::applicationFrame() const {
    Rect r = bounds();
    if (!Application::sharedApplication().isStatusBarHidden()) {
        r.origin.y += 20;
        r.size.height -= 20;
    }
    return r;
}

void Screen::setProfile(const DeviceProfile& profile) {
    m_size = profile.bounds;
    m_scale = profile.scale;
}

Device& Device::currentDevice() {
    static Device device;
    return device;
}

std::string Device::systemVersion() const { return std::to_string(m_systemMajorVersion) + ".0"; }

void Device::setProfile(const DeviceProfile& profile) {
    m_idiom = profile.idiom;
    m_model = profile.model;
    m_name = profile.name;
}

}  // namespace ui
