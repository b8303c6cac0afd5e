#include "chrome/Chrome.h"

#include "chrome/ButtonItem.h"
#include "chrome/ColorProvider.h"
#include "chrome/CustomLabel.h"
#include "chrome/ImageLookup.h"
#include "chrome/NavigationController.h"
#include "chrome/PortraitViewController.h"
#include "platform/ui/Nib.h"

void registerChromeClasses() {
    installRetina4ImageLookup();
    // The application's navigation controller replaces the stand-in of the same name wherever a
    // nib names one.
    ui::Nib::registerClasses<NavigationController, ColorProvider, CustomLabel, ButtonItem, PortraitViewController,
                             SMPortraitViewController>();
}
