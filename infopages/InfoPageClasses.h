#pragma once
// Registers this module's classes that nibs name: the info page and its cells.
void registerInfoPageClasses();
