#include "app/AppController.h"

#include "editor/sound/KTSoundManager.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"

namespace {
const char* const kCreateScreenClass = "KTCreateRingtoneViewController";
}  // namespace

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

void AppController::openCreateScreen(bool /*textTone*/, bool /*record*/) {
    // The create screen comes with the editor; until its class is part of the build the entry
    // points only say so.
    logScreenNotAvailable(kCreateScreenClass);
}

void AppController::applicationDidFinishLaunching(ui::Application& application) {
    BaseAppController::applicationDidFinishLaunching(application);
    KTSound::removeUnfinishedExports();
    KTSoundManager::manager();
}

void AppController::applicationDidEnterBackground(ui::Application& application) {
    BaseAppController::applicationDidEnterBackground(application);
    if (!m_navigationController) return;
    auto visible = m_navigationController->visibleViewController();
    if (visible && visible->className() == kCreateScreenClass) visible->performSelector("stopPlayMusic");
}
