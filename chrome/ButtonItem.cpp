#include "chrome/ButtonItem.h"

#include <algorithm>

#include "chrome/ColorProvider.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Screen.h"

namespace {
// The fade is short and then the colour holds until the period ends: a button at rest on an idle
// screen costs a handful of small frames a change, not a redraw every frame of the period.
constexpr double kFadeDuration = 0.3;
// Frames of the fade per second; the final colour is always set exactly at the fade's end.
constexpr double kFadeStep = 1.0 / 20;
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
    const ui::Color grey = ColorProvider::barGreyColor();
    const ui::Color current = tintColor().value_or(ui::Color());
    m_from = current;
    m_to = current == grey ? ui::Color::whiteColor() : grey;

    auto& loop = foundation::RunLoop::main();
    const double start = loop.clock().now();
    std::weak_ptr<ButtonItem> weak = sharedAs<ButtonItem>();
    const double fade = std::min(period, kFadeDuration);
    m_fade = loop.scheduleTimer(kFadeStep, true, [weak, start, fade](foundation::Timer&) {
        if (auto self = weak.lock()) self->stepFade(start, fade);
    });
    if (m_next) m_next->invalidate();
    m_next = loop.after(period, [weak, period] {
        if (auto self = weak.lock()) self->changeColor(period);
    });
}

void ButtonItem::stepFade(double start, double duration) {
    double t = duration > 0 ? (foundation::RunLoop::main().clock().now() - start) / duration : 1.0;
    t = std::clamp(t, 0.0, 1.0);
    if (t >= 1.0) {
        if (m_fade) m_fade->invalidate();
        setTintColor(m_to);
        return;
    }
    const double eased = 1.0 - (1.0 - t) * (1.0 - t);  // ease-out
    setTintColor(m_from.interpolate(m_to, eased));
}
