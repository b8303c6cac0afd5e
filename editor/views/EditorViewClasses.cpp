#include "editor/views/EditorViewClasses.h"

void registerEditorViewClasses() {}
