#pragma once
// This app's root controller: the four editor entry points that catalogue entries name, the sound
// manager made at launch, and the preview stopped when the app goes to the background.
#include <memory>
#include <string>

#include "app/BaseAppController.h"

class CreateScreen;

class AppController : public BaseAppController {
public:
    AppController() = default;
    TS_CLASS_NAME(AppController)
    const foundation::ActionTable& actionTable() const override;

    // The shared root controller as an AppController (null before launch).
    static std::shared_ptr<AppController> get();

    void showCreateRingtone(const foundation::ObjectPtr& sender);
    void showCreateTextTone(const foundation::ObjectPtr& sender);
    void showRecordRingtone(const foundation::ObjectPtr& sender);
    void showRecordTextTone(const foundation::ObjectPtr& sender);

    // Opens the create screen (as the menu's Create Ringtone entry does) with a song file: a
    // launch with a file.
    void openSongFile(const std::string& path);
    // The same screen, asking for the file with the file chooser.
    void openFileChooser() override;

    void applicationDidFinishLaunching(ui::Application& application) override;
    void applicationDidEnterBackground(ui::Application& application) override;

private:
    // Pushes the create screen as the menu's Create Ringtone entry opens it.
    std::shared_ptr<CreateScreen> openRingtoneScreen(bool animated);
    // Creates the create screen for the tone kind, pushes it, and for the record entry points goes
    // straight on to recording.
    std::shared_ptr<ui::ViewController> openCreateScreen(bool textTone, bool record, bool animated = true);
};
