#pragma once
// Registers the editor's view classes that nibs name: the wave view, its markers and the time
// cloud (the save ring is made in code, not by nibs).
void registerEditorViewClasses();
