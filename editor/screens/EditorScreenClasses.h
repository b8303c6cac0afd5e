#pragma once
// Registers the editor screens' classes that nibs name and fills the create-screen slot
// (chrome/Screens.h); the editor's view classes come with them.
void registerEditorScreenClasses();
