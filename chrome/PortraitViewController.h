#pragma once
// Screen bases that stay in portrait whatever the window allows: PortraitViewController for the
// menu and editor screens, SMPortraitViewController for the share module's screens.
#include <string>

#include "platform/ui/ViewController.h"

class PortraitViewController : public ui::ViewController {
public:
    using ui::ViewController::ViewController;
    TS_CLASS_NAME(PortraitViewController)
    unsigned supportedInterfaceOrientations() const override { return ui::InterfaceOrientationMask::Portrait; }
};

class SMPortraitViewController : public ui::ViewController {
public:
    using ui::ViewController::ViewController;
    TS_CLASS_NAME(SMPortraitViewController)
    unsigned supportedInterfaceOrientations() const override { return ui::InterfaceOrientationMask::Portrait; }
};
