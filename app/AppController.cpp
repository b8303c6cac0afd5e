/*
 * Turns the four create and record actions into one path that makes a create screen and pushes it
 * on the navigation stack. The same path serves a launch with a song file and the file chooser,
 * which first mark the matching menu entry as selected. Screens are made through the slot table,
 * so an unfilled slot ends in a log line and a null result. Launch and background events go to the
 * base class first and then to the sound code.
 */
#include "app/AppController.h"

#include "chrome/Category.h"
#include "chrome/Screens.h"
#include "editor/sound/KTSoundManager.h"
#include "menu/MasterViewControllerBase.h"
#include "platform/ui/NavigationController.h"

const foundation::ActionTable& AppController::actionTable() const {
    static const foundation::ActionTable table = [this] {
        // The base table is fetched by its qualified name, because a virtual call would come back
        // into this initialiser.
        foundation::ActionTable t(&BaseAppController::actionTable());
        t.add("showCreateRingtone:", &AppController::showCreateRingtone);
        t.add("showCreateTextTone:", &AppController::showCreateTextTone);
        t.add("showRecordRingtone:", &AppController::showRecordRingtone);
        t.add("showRecordTextTone:", &AppController::showRecordTextTone);
        return t;
    }();
    return table;
}

std::shared_ptr<AppController> AppController::get() {
    return std::dynamic_pointer_cast<AppController>(BaseAppController::get());
}

void AppController::showCreateRingtone(const foundation::ObjectPtr&) { openCreateScreen(false, false); }
void AppController::showCreateTextTone(const foundation::ObjectPtr&) { openCreateScreen(true, false); }
void AppController::showRecordRingtone(const foundation::ObjectPtr&) { openCreateScreen(false, true); }
void AppController::showRecordTextTone(const foundation::ObjectPtr&) { openCreateScreen(true, true); }

// A null result means no screen was pushed. With animated true and record true the push gets
// false, since true && !true is false, and the record screen is then opened on top.
std::shared_ptr<ui::ViewController> AppController::openCreateScreen(bool textTone, bool record, bool animated) {
    const auto& make = screenSlots().createScreen;
    auto screen = make ? make(textTone) : nullptr;
    if (!screen) {
        logScreenNotAvailable("KTCreateRingtoneViewController");
        return nullptr;
    }
    if (!m_navigationController) return nullptr;
    // The record entry points place the create screen without animation, so the user sees only
    // the record screen slide in over it.
    m_navigationController->pushViewController(screen, animated && !record);
    if (record) {
        if (auto create = std::dynamic_pointer_cast<CreateScreen>(screen)) create->goToRecordScreen();
    }
    return screen;
}

std::shared_ptr<CreateScreen> AppController::openRingtoneScreen(bool animated) {
    if (!m_navigationController) return nullptr;
    // The screen is titled and kept to a ringtone's length as the menu's Create Ringtone entry
    // would have it.
    auto viewControllers = m_navigationController->viewControllers();
    // The menu is looked for at the bottom of the stack, and its first matching entry wins. With
    // no menu or no match the selection stays as it was.
    if (auto menu = viewControllers.empty() ? nullptr : std::dynamic_pointer_cast<MasterViewControllerBase>(viewControllers.front()))
        for (const auto& entry : menu->categories())
            if (entry->selector() == "showCreateRingtone" || entry->selector() == "showCreateRingtone:") {
                setSelectedCategory(entry);
                break;
            }
    return std::dynamic_pointer_cast<CreateScreen>(openCreateScreen(false, false, animated));
}

void AppController::openSongFile(const std::string& path) {
    if (auto create = openRingtoneScreen(false)) create->openSongFile(path);
}

void AppController::openFileChooser() {
    if (auto create = openRingtoneScreen(true)) create->openFileChooser();
}

void AppController::applicationDidFinishLaunching(ui::Application& application) {
    BaseAppController::applicationDidFinishLaunching(application);
    KTSound::removeUnfinishedExports();
    KTSoundManager::manager();
}

void AppController::applicationDidEnterBackground(ui::Application& application) {
    BaseAppController::applicationDidEnterBackground(application);
    if (!m_navigationController) return;
    // With another kind of screen in front the cast gives null and nothing is stopped.
    if (auto create = std::dynamic_pointer_cast<CreateScreen>(m_navigationController->visibleViewController()))
        create->stopPlayMusic();
}
