#include "share/ShareClasses.h"

void registerShareClasses() {}
