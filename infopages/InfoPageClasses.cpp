/*
 * Makes the page and its cells known to the nib loader; call before loading them.
 */
#include "infopages/InfoPageClasses.h"

#include "infopages/DIPCustomTableViewCell.h"
#include "infopages/DynamicInfoPageViewController.h"
#include "platform/ui/Nib.h"

void registerInfoPageClasses() {
    ui::Nib::registerClasses<DynamicInfoPageViewController, DIPCustomTableViewCell, DIPCustomTableViewBannerCell>();
}
