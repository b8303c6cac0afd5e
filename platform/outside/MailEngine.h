#pragma once
// The mail module's interface (libtonesmith-mail.so, entry point tonesmith_module_mail).
#include <string>

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

namespace ui {
class Image;
}

namespace outside {

struct MailMessage;

class MailEngine {
public:
    virtual foundation::Result<foundation::Data> jpegRepresentation(const ui::Image& image, double quality) = 0;
    virtual foundation::Result<std::string> renderMailMessage(const MailMessage& message) = 0;
    // One mailbox with a domain.
    virtual bool isValidMailAddress(const std::string& recipient) = 0;

protected:
    ~MailEngine() = default;
};

}  // namespace outside
