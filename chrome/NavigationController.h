#pragma once
// The application's navigation controller: it rotates only as far as its top screen allows.
#include <string>

#include "platform/ui/NavigationController.h"

class NavigationController : public ui::NavigationController {
public:
    using ui::NavigationController::NavigationController;
    TS_CLASS_NAME(NavigationController)
    unsigned supportedInterfaceOrientations() const override;
};
