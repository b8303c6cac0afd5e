#pragma once
// Registers this module's classes that nibs name and fills the screen slot it provides
// (chrome/Screens.h): the info page.
void registerInfoPageClasses();
