/*
 * Splits recipient fields into single addresses and passes image encoding, message rendering and
 * address checks to the mail module. The module is asked for on each call; if it cannot be had,
 * the two Result functions return its error and the address check says no.
 */
#include "platform/outside/Composers.h"

#include <tuple>

#include "platform/foundation/Module.h"
#include "platform/outside/MailEngine.h"
#include "platform/outside/Settings.h"
#include "platform/ui/Image.h"

namespace outside {

// --- recipients ---------------------------------------------------------------------------------

std::vector<std::string> splitRecipients(const std::string& field) {
    std::vector<std::string> out;
    std::string piece;
    bool quoted = false, escaped = false;
    int angle = 0;
    auto flush = [&] {
        auto first = piece.find_first_not_of(" \t\r\n");
        if (first != std::string::npos) out.push_back(piece.substr(first, piece.find_last_not_of(" \t\r\n") - first + 1));
        piece.clear();
    };
    for (char c : field) {
        // Tested first, so an escaped quote does not end the quoted part.
        if (escaped) escaped = false;
        else if (quoted && c == '\\') escaped = true;
        else if (c == '"') quoted = !quoted;
        else if (!quoted && c == '<') ++angle;
        else if (!quoted && c == '>' && angle > 0) --angle;
        else if (!quoted && angle == 0 && (c == ',' || c == ';')) {
            flush();
            continue;
        }
        piece += c;
    }
    flush();
    return out;
}


namespace {

foundation::Result<MailEngine*> mailEngine() { return foundation::moduleInterface<MailEngine>("mail"); }

// The module takes these from the process: naming them here links them into every executable
// that can load it.
[[gnu::used]] const auto kModuleImports =
    std::make_tuple(&Settings::shared, &Settings::stringForKey, &ui::Image::pixelWidth, &ui::Image::pixelHeight);

}  // namespace

foundation::Result<foundation::Data> jpegRepresentation(const ui::Image& image, double quality) {
    auto engine = mailEngine();
    if (!engine) return engine.error();
    return (*engine)->jpegRepresentation(image, quality);
}

foundation::Result<std::string> renderMailMessage(const MailMessage& message) {
    auto engine = mailEngine();
    if (!engine) return engine.error();
    return (*engine)->renderMailMessage(message);
}

bool isValidMailAddress(const std::string& recipient) {
    // The mail writer reads "a@x.org;b@y.org" as the first address alone: the second would be lost.
    if (splitRecipients(recipient).size() != 1) return false;
    auto engine = mailEngine();
    return engine && (*engine)->isValidMailAddress(recipient);
}

}  // namespace outside
