#pragma once
// Screen and device profiles: the desktop stands in for one phone or tablet at a time, chosen with
// --device and --system-version.
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace ui {

enum class UserInterfaceIdiom { Phone = 0, Pad = 1 };

struct DeviceProfile {
    std::string name;        // "iphone-4in"
    std::string model;       // "iPhone", "iPad"
    Size bounds;             // in points, portrait
    double scale = 1;        // pixels per point
    UserInterfaceIdiom idiom = UserInterfaceIdiom::Phone;
};

// The known profiles: iphone-3.5, iphone-3.5-retina, iphone-4in, ipad, ipad-retina.
const std::vector<DeviceProfile>& deviceProfiles();
std::optional<DeviceProfile> deviceProfileNamed(const std::string& name);
// The profile used when none is chosen: iphone-4in.
const DeviceProfile& defaultDeviceProfile();

// Sets the main screen and the current device together (hosts at launch, tests).
void setDeviceProfile(const DeviceProfile& profile, int systemMajorVersion = 7);

class Screen {
public:
    static Screen& mainScreen();

    Rect bounds() const;          // origin zero, size in points
    double scale() const { return m_scale; }
    // Bounds without the status bar when it is shown.
    Rect applicationFrame() const;

    void setProfile(const DeviceProfile& profile);

private:
    Size m_size{320, 568};
    double m_scale = 2;
};

class Device {
public:
    static Device& currentDevice();

    UserInterfaceIdiom userInterfaceIdiom() const { return m_idiom; }
    // "7.0": the major version given with --system-version (default 7).
    std::string systemVersion() const;
    int systemMajorVersion() const { return m_systemMajorVersion; }
    std::string model() const { return m_model; }
    std::string name() const { return m_name; }

    void setProfile(const DeviceProfile& profile);
    void setSystemMajorVersion(int version) { m_systemMajorVersion = version; }

private:
    UserInterfaceIdiom m_idiom = UserInterfaceIdiom::Phone;
    int m_systemMajorVersion = 7;
    std::string m_model = "iPhone";
    std::string m_name = "iphone-4in";
};

}  // namespace ui
