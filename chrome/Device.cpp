/*
 * Builds the device answers from the shared root controller and the main screen; with no root
 * controller the family is Phone, so nib names stay unsuffixed.
 */
#include "chrome/Device.h"

#include "chrome/RootController.h"
#include "platform/ui/Screen.h"

DeviceKind currentDeviceKind() {
    const ui::Screen& screen = ui::Screen::mainScreen();
    auto root = RootController::get();
    return DeviceKind{root ? root->deviceFamily() : DeviceFamily::Phone, screen.bounds().size, screen.scale()};
}

bool isIPad() { return currentDeviceKind().family == DeviceFamily::Pad; }

std::string deviceSensitiveNibName(const std::string& name) { return isIPad() ? name + "-iPad" : name; }
