/*
 * Turns an item's title, image, style, tint and attributes into a button, and turns a tap on it
 * into a selector sent to a weakly held target. Setters store their value and go through
 * refresh(), which updates the button if it has been built and then calls the change handler. A
 * tint change on a built button takes a shorter path that skips the handler. The button is built
 * lazily by view(), and a custom view takes precedence over it.
 */
#include "platform/ui/BarButtonItem.h"

#include "platform/foundation/Log.h"
#include "platform/ui/Button.h"

namespace ui {

namespace {
// The platform's default tint of bar buttons from version 7 on.
// Dark enough to read on a light bar (5:1 on white).
Color defaultTint() { return Color(0, 100.0 / 255, 230.0 / 255, 1); }
}  // namespace

BarButtonItem::BarButtonItem(std::string title, BarButtonItemStyle style, std::weak_ptr<foundation::Object> target,
                             std::string action)
    : m_title(std::move(title)), m_style(style), m_target(std::move(target)), m_action(std::move(action)) {}

BarButtonItem::BarButtonItem(std::shared_ptr<View> customView) : m_customView(std::move(customView)) {}

BarButtonItem::~BarButtonItem() = default;

void BarButtonItem::setTitle(const std::string& title) {
    m_title = title;
    refresh();
}

void BarButtonItem::setStyle(BarButtonItemStyle style) {
    m_style = style;
    refresh();
}

void BarButtonItem::setTintColor(std::optional<Color> color) {
    m_tintColor = std::move(color);
    // A new tint changes only the button's colours: it is redrawn, the bar is not laid out again
    // (a blinking button would otherwise repaint the whole bar every frame).
    if (!m_button) {
        // With no button to recolour, this only calls the change handler.
        refresh();
        return;
    }
    applyTitleColors();
    m_button->setNeedsDisplay();
}

// Needs m_button to exist; both callers check first. The normal-state text colour wins over the
// tint, and the tint over the default. The dimmed states scale the colour's own alpha: 0.5 gives
// 0.15 highlighted and 0.175 disabled.
void BarButtonItem::applyTitleColors() {
    Color tint = m_tintColor.value_or(defaultTint());
    Color color = titleTextAttributes(ControlState::Normal).textColor.value_or(tint);
    m_button->setTitleColor(color);
    m_button->setTitleColor(color.withAlpha(color.alpha() * 0.3), ControlState::Highlighted);
    m_button->setTitleColor(color.withAlpha(color.alpha() * 0.35), ControlState::Disabled);
}

void BarButtonItem::setImage(std::shared_ptr<Image> image) {
    m_image = std::move(image);
    refresh();
}

void BarButtonItem::setEnabled(bool enabled) {
    m_enabled = enabled;
    refresh();
}

void BarButtonItem::setCustomView(std::shared_ptr<View> view) {
    m_customView = std::move(view);
    refresh();
}

void BarButtonItem::setTitleTextAttributes(const TextAttributes& attributes, ControlStateFlags state) {
    m_attributes[state] = attributes;
    refresh();
}

// A state with no entry yields empty attributes, so callers can fall back with value_or.
TextAttributes BarButtonItem::titleTextAttributes(ControlStateFlags state) const {
    auto it = m_attributes.find(state);
    return it == m_attributes.end() ? TextAttributes{} : it->second;
}

void BarButtonItem::sendAction() {
    if (m_action.empty() || !m_enabled) return;
    // The locked pointer keeps the target alive until the selector returns.
    auto target = m_target.lock();
    if (!target) {
        foundation::LogString("BarButtonItem: the target of " + m_action + " has gone away");
        return;
    }
    target->performSelector(m_action, shared_from_this());
}

std::shared_ptr<View> BarButtonItem::view() {
    if (m_customView) return m_customView;
    if (!m_button) {
        m_button = std::make_shared<Button>(ButtonType::Custom);
        // The item owns the button and the button keeps this closure, so a strong capture would
        // form a cycle. shared_from_this() also requires the item to be held by a shared_ptr.
        std::weak_ptr<BarButtonItem> weak = std::static_pointer_cast<BarButtonItem>(shared_from_this());
        m_button->addAction(
            [weak](Control&) {
                if (auto self = weak.lock()) self->sendAction();
            },
            ControlEvent::TouchUpInside);
        // m_button is already set here, so a change handler that calls view() again gets this
        // button instead of building another.
        refresh();
    }
    return m_button;
}

void BarButtonItem::refresh() {
    if (m_button) {
        auto attributes = titleTextAttributes(ControlState::Normal);
        m_button->setTitle(m_title);
        m_button->setImage(m_image);
        applyTitleColors();
        Font font = attributes.font.value_or(m_style == BarButtonItemStyle::Done ? Font::boldSystemFontOfSize(17)
                                                                                  : Font::systemFontOfSize(17));
        m_button->titleLabel()->setFont(font);
        if (attributes.textShadowColor) m_button->setTitleShadowColor(*attributes.textShadowColor);
        if (attributes.textShadowOffset) m_button->titleLabel()->setShadowOffset(*attributes.textShadowOffset);
        m_button->setEnabled(m_enabled);
        m_button->setContentEdgeInsets(EdgeInsets{0, 6, 0, 6});
        // Sizing comes after the title, image, font and insets, which determine the fitted size.
        m_button->sizeToFit();
        m_button->setNeedsDisplay();
    }
    // Runs even without a button, so a bar showing a custom view also hears of changes.
    if (m_changed) m_changed();
}

}  // namespace ui
