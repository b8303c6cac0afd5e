#pragma once
// Registers this module's classes that nibs name and fills the share module's screen slot
// (chrome/Screens.h).
void registerShareClasses();
