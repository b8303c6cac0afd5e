#include "infopages/InfoPageClasses.h"

#include "chrome/Screens.h"
#include "infopages/DIPCustomTableViewCell.h"
#include "infopages/DynamicInfoPageViewController.h"
#include "platform/ui/Nib.h"

void registerInfoPageClasses() {
    ui::Nib::registerClasses<DynamicInfoPageViewController, DIPCustomTableViewCell, DIPCustomTableViewBannerCell>();
    screenSlots().infoPage = [] { return std::make_shared<DynamicInfoPageViewController>(); };
}
