#pragma once
// Registers the menu's classes that nibs name and fills the pad menu slot with the grid.
void registerMenuClasses();
