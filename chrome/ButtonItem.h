#pragma once
// A bar button that fades its tint between grey and white, one change per period, for as long as
// it exists (from system version 7 on; before that it does not blink).
#include <memory>
#include <string>

#include "platform/ui/BarButtonItem.h"

namespace foundation { class Timer; }

class ButtonItem : public ui::BarButtonItem {
public:
    ButtonItem() = default;
    ButtonItem(std::string title, ui::BarButtonItemStyle style, std::weak_ptr<foundation::Object> target,
               std::string action)
        : ui::BarButtonItem(std::move(title), style, std::move(target), std::move(action)) {}
    ~ButtonItem() override;

    TS_CLASS_NAME(ButtonItem)

    // Starts one change towards white (when the tint is grey) or grey (otherwise), eased out over
    // a short fade (at most `period` seconds) and then held, and schedules the next change after
    // the period.
    void changeColor(double period);

private:
    void stepFade(double start, double duration);

    std::shared_ptr<foundation::Timer> m_next;
    std::shared_ptr<foundation::Timer> m_fade;
    ui::Color m_from;
    ui::Color m_to;
};
