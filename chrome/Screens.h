#pragma once
// Typed slots for screens that feature modules build and the root controller or the launch opens.
// A feature module fills its slots when its classes are registered; an empty slot means the
// screen is not part of this build, and the caller says so in the log.
#include <functional>
#include <memory>
#include <string>

namespace ui { class ViewController; }

// What the root controller asks of the create screen.
class CreateScreen {
public:
    virtual ~CreateScreen() = default;
    // Stops a running preview (the application went to the background).
    virtual void stopPlayMusic() = 0;
    // Slides the record screen in over this screen.
    virtual void goToRecordScreen() = 0;
    // Takes a song file as if it had been picked; a file that cannot be read is refused with the
    // reason.
    virtual void openSongFile(const std::string& path) = 0;
    // Asks for a song file: the desktop's file chooser, else the file browser.
    virtual void openFileChooser() = 0;
};

struct ScreenSlots {
    // A create screen for the tone kind, loaded from its device-sensitive nib; the screen
    // derives from CreateScreen.
    std::function<std::shared_ptr<ui::ViewController>(bool textTone)> createScreen;
    // The menu shown first on a pad, loaded from its device-sensitive nib.
    std::function<std::shared_ptr<ui::ViewController>()> padMenu;
    // The help and share module's container, opened by the menu's Help button (a form sheet on a
    // pad).
    std::function<std::shared_ptr<ui::ViewController>()> shareModule;
};

// The process's slots (main thread only).
ScreenSlots& screenSlots();
