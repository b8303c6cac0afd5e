#include "app/chrome/Chrome.h"

#include "app/chrome/ButtonItem.h"
#include "app/chrome/ColorProvider.h"
#include "app/chrome/CustomLabel.h"
#include "app/chrome/ImageLookup.h"
#include "app/chrome/NavigationController.h"
#include "app/chrome/PortraitViewController.h"
#include "platform/ui/Nib.h"

void registerChromeClasses() {
    installRetina4ImageLookup();
    // The application's navigation controller replaces the stand-in of the same name wherever a
    // nib names one.
    ui::Nib::registerClasses<NavigationController, ColorProvider, CustomLabel, ButtonItem, PortraitViewController,
                             SMPortraitViewController>();
}
