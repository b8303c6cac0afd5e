/*
 * Passes three view types to the nib registry, so callers need none of their headers.
 */
#include "editor/views/EditorViewClasses.h"

#include "editor/views/KTChangePositionButton.h"
#include "editor/views/KTTimeCloudView.h"
#include "editor/views/KTWaveView.h"
#include "platform/ui/Nib.h"

void registerEditorViewClasses() { ui::Nib::registerClasses<KTWaveView, KTChangePositionButton, KTTimeCloudView>(); }
