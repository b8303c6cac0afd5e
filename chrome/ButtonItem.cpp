#include "chrome/ButtonItem.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Screen.h"

namespace {
// Frames of the fade per second; the final colour is always set exactly at the period's end.
constexpr double kFadeStep = 1.0 / 30;
}  // namespace

ButtonItem::~ButtonItem() {
    if (m_next) m_next->invalidate();
    if (m_fade) m_fade->invalidate();
}

void ButtonItem::changeColor(double period) {
    if (ui::Device::currentDevice().systemMajorVersion() < 7) return;
    // A fade still under way ends at its target before the next change is decided.
    if (m_fade && m_fade->isValid()) {
        m_fade->invalidate();
        setTintColor(m_to);
    }
    const ui::Color grey = ui::Color::grayColor();
    const ui::Color current = tintColor().value_or(ui::Color());
    m_from = current;
    m_to = current == grey ? ui::Color::whiteColor() : grey;

    auto& loop = foundation::RunLoop::main();
    const double start = loop.clock().now();
    std::weak_ptr<ButtonItem> weak = sharedAs<ButtonItem>();
    m_fade = loop.scheduleTimer(kFadeStep, true, [weak, start, period](foundation::Timer&) {
        if (auto self = weak.lock()) self->stepFade(start, period);
    });
    if (m_next) m_next->invalidate();
    m_next = loop.after(period, [weak, period] {
        if (auto self = weak.lock()) self->changeColor(period);
    });
}

void ButtonItem::stepFade(double start, double period) {
    double t = period > 0 ? (foundation::RunLoop::main().clock().now() - start) / period : 1.0;
    t = std::clamp(t, 0.0, 1.0);
    if (t >= 1.0) {
        if (m_fade) m_fade->invalidate();
        setTintColor(m_to);
        return;
    }
    const double eased = 1.0 - (1.0 - t) * (1.0 - t);  // ease-out
    setTintColor(m_from.interpolate(m_to, eased));
}
