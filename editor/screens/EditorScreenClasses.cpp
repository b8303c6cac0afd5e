#include "editor/screens/EditorScreenClasses.h"

void registerEditorScreenClasses() {}
