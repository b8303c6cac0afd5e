/*
 * Registers the editor's view and screen classes for nib loading and fills the create-screen slot
 * with a factory that picks the nib for the device.
 */
#include "editor/screens/EditorScreenClasses.h"

#include "chrome/Device.h"
#include "chrome/Screens.h"
#include "editor/screens/KTCreateRingtoneViewController.h"
#include "editor/screens/KTInfoView.h"
#include "editor/screens/KTOtherViewController.h"
#include "editor/screens/KTRecordRingtoneViewController.h"
#include "editor/views/EditorViewClasses.h"
#include "platform/ui/Nib.h"

void registerEditorScreenClasses() {
    registerEditorViewClasses();
    ui::Nib::registerClasses<KTInfoView, KTOtherViewController, KTCreateRingtoneViewController,
                             KTRecordRingtoneViewController>();
    screenSlots().createScreen = [](bool textTone) -> std::shared_ptr<ui::ViewController> {
        auto screen = std::make_shared<KTCreateRingtoneViewController>(deviceSensitiveNibName("KTCreateRingtoneViewController"));
        // The tone kind is set before the caller gets the screen, since its first hint already
        // depends on it.
        screen->setIsTextTone(textTone);
        return screen;
    };
}
