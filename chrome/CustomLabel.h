#pragma once
// A label whose nib text is a localisation key: loaded from a nib it shows the localised string;
// made in code it is a plain label.
#include <string>

#include "platform/ui/Label.h"

class CustomLabel : public ui::Label {
public:
    using ui::Label::Label;
    TS_CLASS_NAME(CustomLabel)
    void awakeFromNib() override;
};
