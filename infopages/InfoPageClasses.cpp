#include "infopages/InfoPageClasses.h"

void registerInfoPageClasses() {}
