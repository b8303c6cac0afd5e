/*
 * Asks the top screen for its orientations, or the platform class without one.
 */
#include "chrome/NavigationController.h"

unsigned NavigationController::supportedInterfaceOrientations() const {
    if (auto top = topViewController()) return top->supportedInterfaceOrientations();
    return ui::NavigationController::supportedInterfaceOrientations();
}
