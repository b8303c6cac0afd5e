#pragma once
// Registers the menu's classes that nibs name (and, once it is built, fills the pad menu slot).
void registerMenuClasses();
