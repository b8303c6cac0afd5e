/*
 * Swaps nib text, used as the key, for its localised string.
 */
#include "chrome/CustomLabel.h"

#include "platform/foundation/Bundle.h"

void CustomLabel::awakeFromNib() {
    ui::Label::awakeFromNib();
    setText(foundation::NSLocalizedString(text()));
}
