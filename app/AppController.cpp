#include "app/AppController.h"

#include "app/chrome/Screens.h"
#include "editor/sound/KTSoundManager.h"
#include "platform/ui/NavigationController.h"

const foundation::ActionTable& AppController::actionTable() const {
    static const foundation::ActionTable table = [this] {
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

void AppController::openCreateScreen(bool textTone, bool record) {
    const auto& make = screenSlots().createScreen;
    auto screen = make ? make(textTone) : nullptr;
    if (!screen) {
        logScreenNotAvailable("KTCreateRingtoneViewController");
        return;
    }
    if (!m_navigationController) return;
    // The record entry points place the create screen without animation, so the user sees only
    // the record screen slide in over it.
    m_navigationController->pushViewController(screen, !record);
    if (record) {
        if (auto create = std::dynamic_pointer_cast<CreateScreen>(screen)) create->goToRecordScreen();
    }
}

void AppController::applicationDidFinishLaunching(ui::Application& application) {
    BaseAppController::applicationDidFinishLaunching(application);
    KTSound::removeUnfinishedExports();
    KTSoundManager::manager();
}

void AppController::applicationDidEnterBackground(ui::Application& application) {
    BaseAppController::applicationDidEnterBackground(application);
    if (!m_navigationController) return;
    if (auto create = std::dynamic_pointer_cast<CreateScreen>(m_navigationController->visibleViewController()))
        create->stopPlayMusic();
}
