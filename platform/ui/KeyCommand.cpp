#include "platform/ui/KeyCommand.h"


#include "platform/foundation/Text.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Focus.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {
std::string trimmed(const std::string& s) {
    auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}
}  // namespace

std::optional<KeyCommand> KeyCommand::named(const std::string& name) {
    std::string rest = foundation::asciiLower(trimmed(name));
    KeyCommand command;
    // A lone "+" is the plus key; "ctrl++" is ctrl and plus.
    for (auto plus = rest.find('+'); plus != std::string::npos && plus > 0 && plus + 1 < rest.size();
         plus = rest.find('+')) {
        // Both sides of the plus are trimmed, so "ctrl + s" reads like "ctrl+s".
        std::string modifier = trimmed(rest.substr(0, plus));
        if (modifier == "ctrl" || modifier == "control") command.ctrl = true;
        else if (modifier == "alt") command.alt = true;
        else if (modifier == "shift") command.shift = true;
        else return std::nullopt;
        // For "ctrl++" the first pass leaves "+"; its plus sits at index 0, which ends the loop
        // and makes it the key.
        rest = trimmed(rest.substr(plus + 1));
    }
    if (rest == "enter") rest = "return";
    else if (rest == "esc") rest = "escape";
    if (rest.empty()) return std::nullopt;
    command.key = rest;
    return command;
}

std::string KeyCommand::name() const {
    std::string n;
    if (ctrl) n += "ctrl+";
    if (alt) n += "alt+";
    if (shift) n += "shift+";
    return n + key;
}

std::optional<EditingKey> KeyCommand::editingKey() const {
    // Shift does not count in hasModifiers, so shift+left still gives Left while ctrl+left gives
    // nothing.
    if (hasModifiers()) return std::nullopt;
    static const std::pair<const char*, EditingKey> keys[] = {
        {"backspace", EditingKey::Backspace}, {"delete", EditingKey::Delete}, {"left", EditingKey::Left},
        {"right", EditingKey::Right},         {"home", EditingKey::Home},     {"end", EditingKey::End},
        {"return", EditingKey::Return},       {"escape", EditingKey::Escape}, {"up", EditingKey::Up},
        {"down", EditingKey::Down},
    };
    for (const auto& [n, k] : keys)
        if (key == n) return k;
    return std::nullopt;
}

bool KeyCommand::isKnown() const {
    // The copy drops the modifiers, since editingKey and typesText refuse ctrl and alt. This way
    // "ctrl+s" is known because "s" is.
    KeyCommand plain{key};
    if (plain.editingKey() || plain.typesText() || key == "tab") return true;
    for (int i = 1; i <= 12; ++i)
        if (key == "f" + std::to_string(i)) return true;
    return false;
}

bool KeyCommand::typesText() const {
    if (hasModifiers()) return false;
    if (key == "space") return true;
    // One character (a letter of any script is one code point here).
    auto lead = static_cast<unsigned char>(key[0]);
    // The first UTF-8 byte tells how long the character is: 0xC3 starts a two-byte one, so a
    // two-byte key passes. A longer name such as "tab" has lead length 1 but size 3 and fails, as
    // does an empty key.
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return key.size() == length;
}

std::shared_ptr<ViewController> visibleViewController() {
    auto window = Application::sharedApplication().keyWindow();
    if (!window) return nullptr;
    // The outermost screen whose view lies highest in the window.
    std::shared_ptr<ViewController> shown;
    for (auto& sub : window->subviews()) {
        auto vc = ViewController::controllerForView(sub.get());
        // Presented screens are skipped here because the loop below reaches them through their
        // presenter.
        if (!vc || vc->presentingViewController()) continue;
        // A full-screen presentation hides its presenter's view; the presented screen is shown.
        if (sub->isHidden() && !vc->presentedViewController()) continue;
        shown = vc;
    }
    if (!shown) return nullptr;
    // The bound ends the walk even if controllers refer to each other in a circle.
    for (int guard = 0; guard < 64; ++guard) {
        // A presented screen is followed before a navigation stack, because it covers the stack
        // that presented it.
        if (auto presented = shown->presentedViewController()) {
            shown = presented;
        } else if (auto nav = std::dynamic_pointer_cast<NavigationController>(shown); nav && nav->topViewController()) {
            shown = nav->topViewController();
        } else {
            break;
        }
    }
    return shown;
}

bool sendKeyCommand(const KeyCommand& command) {
    auto& alerts = Application::sharedApplication().visibleAlerts();
    if (alerts.empty() && handleListKeyOverField(command)) return true;
    if (auto field = TextField::firstResponder()) {
        // Selecting, as desktop text fields do: Ctrl+A, and the caret keys with Shift.
        if (command.is("ctrl+a")) {
            field->selectAll();
            return true;
        }
        if (command.shift && !command.ctrl && !command.alt) {
            auto moved = KeyCommand{command.key}.editingKey();
            if (moved && (*moved == EditingKey::Left || *moved == EditingKey::Right || *moved == EditingKey::Home ||
                          *moved == EditingKey::End || *moved == EditingKey::Up || *moved == EditingKey::Down)) {
                field->extendSelection(*moved);
                return true;
            }
        }
        if (auto editing = command.editingKey()) {
            field->handleKey(*editing);
            // Escape ends the editing and still closes or leaves the screen, as in a desktop
            // dialog whose search field has the keyboard.
            if (*editing != EditingKey::Escape) return true;
        }
        // The characters come as text input; the key itself must not also act on the screen.
        if (command.typesText()) return true;
    }
    if (!alerts.empty()) {
        auto alert = alerts.back();
        alert->handleKeyCommand(command);
        return true;
    }
    if (handleFocusKey(command)) return true;
    for (auto screen = visibleViewController(); screen; screen = screen->parentViewController())
        if (screen->handleKeyCommand(command)) return true;
    return handleUnansweredKey(command);
}

}  // namespace ui
