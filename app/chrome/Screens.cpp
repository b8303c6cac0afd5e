/*
 * Holds the one shared table of screen makers, created on first use.
 */
#include "app/chrome/Screens.h"

ScreenSlots& screenSlots() {
    static ScreenSlots slots;
    return slots;
}
