// The interface version this module was built with, checked by the loader before its entry point.
#include "platform/foundation/Module.h"

TONESMITH_MODULE_INTERFACE(a11y)
