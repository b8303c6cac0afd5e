#pragma once
// Keyboard commands: a key with its modifiers, named like "space", "ctrl+s", "left", "escape",
// "return". A command goes to the text field that has the keyboard first, then to the frontmost
// alert, then to the visible screen and up its parents; the first that answers takes it. Escape
// is the one key a field shares: it ends the editing and goes on.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/TextField.h"

namespace ui {

class ViewController;

struct KeyCommand {
    std::string key;     // "space", "s", "left", "escape", "return", "f2"
    bool ctrl = false;
    bool alt = false;
    bool shift = false;

    // Parses "ctrl+s", "Ctrl+S", "Enter", "Esc", " shift+Left"; nullopt for an empty key or an
    // unknown modifier. "enter" is "return", "esc" is "escape".
    static std::optional<KeyCommand> named(const std::string& name);
    // "ctrl+alt+shift+key", modifiers in that order.
    std::string name() const;
    bool is(const char* canonicalName) const { return name() == canonicalName; }
    bool hasModifiers() const { return ctrl || alt; }
    // The editing key a text field takes for this command (no ctrl or alt), if any.
    std::optional<EditingKey> editingKey() const;
    // A key a keyboard has: an editing key, space, return, escape, tab, f1 to f12 or one character.
    bool isKnown() const;
    // A plain key that types into a field ("space", "a", "7"): its characters arrive as text.
    bool typesText() const;
};

// The outermost visible screen followed down through what it presents and, in a navigation
// controller, its top screen: the screen the user is looking at.
std::shared_ptr<ViewController> visibleViewController();

// Sends the command along the chain. True when something answered it. A frontmost alert is modal:
// it takes every command, answered or not.
bool sendKeyCommand(const KeyCommand& command);

}  // namespace ui
