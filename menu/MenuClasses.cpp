#include "menu/MenuClasses.h"

#include "menu/Category.h"
#include "menu/MasterViewController.h"
#include "menu/MasterViewTableViewCell.h"
#include "platform/ui/Nib.h"

void registerMenuClasses() { ui::Nib::registerClasses<Category, MasterViewController, MasterViewTableViewCell>(); }
