#pragma once
// The create screen's info area: a plain view that its nib names.
#include "platform/ui/View.h"

class KTInfoView : public ui::View {
public:
    using ui::View::View;
    TS_CLASS_NAME(KTInfoView)
};
