#pragma once
// The small menu the create screen's format button opens: the four tone formats, each with a line
// on what it is for, the current one ticked. A tap on a row chooses it; a tap outside the box,
// Cancel or Escape closes the menu without a choice. Up, Down and Return (or the digits 1 to 4)
// choose from the keyboard.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "editor/sound/KTToneFormat.h"
#include "platform/ui/View.h"

namespace ui {
class Button;
struct KeyCommand;
}  // namespace ui

class KTToneFormatMenu : public ui::View {
public:
    // Called once when the menu closes: the chosen format, or nullopt when cancelled.
    using Completion = std::function<void(std::optional<KTToneFormat>)>;

    KTToneFormatMenu(KTToneFormat current, Completion completion);
    TS_CLASS_NAME(KTToneFormatMenu)

    // Covers `host` (dimming it) with the menu's box in the middle.
    void showInView(const ui::ViewPtr& host);
    // Closes the menu and reports `format` (nullopt: cancelled).
    void close(std::optional<KTToneFormat> format);
    bool isOpen() const { return m_open; }
    bool handleKeyCommand(const ui::KeyCommand& command);

    // The row buttons, in menu order (outlets "formatMenu_m4r", ...), and the highlighted one.
    const std::vector<std::shared_ptr<ui::Button>>& rows() const { return m_rows; }
    KTToneFormat highlighted() const { return m_highlighted; }

private:
    void build(const ui::Rect& bounds);
    void highlight(KTToneFormat format);

    KTToneFormat m_current;
    KTToneFormat m_highlighted;
    Completion m_completion;
    std::vector<std::shared_ptr<ui::Button>> m_rows;
    bool m_open = false;
};
