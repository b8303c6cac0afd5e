/*
 * Holds the shared root controller as a plain, non-owning pointer, together with its device
 * family.
 */
#include "chrome/RootController.h"

#include "platform/ui/Screen.h"

namespace {
RootController* g_shared = nullptr;
}  // namespace

RootController::~RootController() {
    // A controller already replaced by a later becomeShared must not clear its successor's
    // pointer.
    if (g_shared == this) g_shared = nullptr;
}

std::shared_ptr<RootController> RootController::get() {
    return g_shared ? g_shared->sharedAs<RootController>() : nullptr;
}

void RootController::becomeShared() {
    g_shared = this;
    m_family = ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad ? DeviceFamily::Pad
                                                                                              : DeviceFamily::Phone;
}
