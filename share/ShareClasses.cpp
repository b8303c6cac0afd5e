/*
 * Connects the share module to the rest of the application: it makes the classes known to the nib
 * loader and installs the factory that builds the module.
 */
#include "share/ShareClasses.h"

#include "chrome/RootController.h"
#include "chrome/Screens.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "share/SMMainViewController.h"
#include "share/SMShareViewController.h"
#include "share/SMTableViewCell.h"
#include "share/SMWebViewController.h"

void registerShareClasses() {
    ui::Nib::registerClasses<SMShareViewController, SMMainViewController, SMWebViewController, SMTableViewCell,
                             SMTableViewCellTop, SMTableViewCellCenter, SMTableViewCellBottom, SMTableViewCellSingle>();
    screenSlots().shareModule = [] {
        // The root is looked up when the slot is called, not at registration, so it may be created
        // later. Without a root the module gets a null parent.
        auto root = RootController::get();
        std::shared_ptr<ui::ViewController> parent = root ? root->rootNavigationController() : nullptr;
        return SMShareViewController::initWithParentViewController(parent, "Help Button - Selected");
    };
}
