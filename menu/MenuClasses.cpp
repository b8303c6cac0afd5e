/*
 * Makes the menu's classes known to the nib loader and gives the screen slots a factory that
 * builds the pad menu from its nib only when called.
 */
#include "menu/MenuClasses.h"

#include "chrome/Category.h"
#include "chrome/Screens.h"
#include "menu/MasterViewController.h"
#include "menu/MasterViewControllerIPad.h"
#include "menu/MasterViewIPadCell.h"
#include "menu/MasterViewTableViewCell.h"
#include "platform/ui/Nib.h"

void registerMenuClasses() {
    ui::Nib::registerClasses<Category, MasterViewController, MasterViewTableViewCell, MasterViewControllerIPad,
                             MasterViewIPadCell>();
    screenSlots().padMenu = [] { return MasterViewControllerBase::initWithDeviceSensitiveNib<MasterViewControllerIPad>(); };
}
