/*
 * Holds the one slots object, built on the first call.
 */
#include "chrome/Screens.h"

ScreenSlots& screenSlots() {
    static ScreenSlots slots;
    return slots;
}
