#pragma once
// The device as the application's decisions see it: one answer for the family (phone or pad), the
// screen size and the scale. Nib names, catalogue titles, image names and the strip geometry all
// ask here.
#include <string>

#include "platform/ui/Geometry.h"

enum class DeviceFamily { Phone, Pad };

struct DeviceKind {
    DeviceFamily family = DeviceFamily::Phone;
    ui::Size screenSize;  // main screen bounds in points
    double scale = 1;     // pixels per point
};

// The family is Pad only once a root controller has found the pad idiom at its creation: before
// launch has made one, every device-sensitive decision takes the phone branch. Size and scale are
// the main screen's.
DeviceKind currentDeviceKind();
// The one question every phone-or-pad decision asks: is the current family Pad?
bool isIPad();
// The nib name with "-iPad" appended on a pad.
std::string deviceSensitiveNibName(const std::string& name);
