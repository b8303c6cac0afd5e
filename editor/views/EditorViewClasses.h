#pragma once
// Registers this module's classes that nibs name and fills the screen slots it provides
// (app/chrome/Screens.h). Nothing is registered until the module's views are built.
void registerEditorViewClasses();
