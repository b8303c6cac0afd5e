#include "platform/ui/AlertView.h"

#include <algorithm>

#include "platform/ui/Accessibility.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {
constexpr double kFadeDuration = 0.2;
constexpr double kButtonHeight = 44;
constexpr double kPadding = 16;
}  // namespace

AlertView::AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
                     std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : m_title(std::move(title)), m_message(std::move(message)), m_delegate(std::move(delegate)) {
    if (!cancelButtonTitle.empty()) {
        m_buttons.push_back(std::move(cancelButtonTitle));
        m_cancelIndex = 0;
    }
    for (auto& t : otherButtonTitles) m_buttons.push_back(std::move(t));
}

AlertView::~AlertView() {
    if (m_container) m_container->removeFromSuperview();
}

int AlertView::addButtonWithTitle(const std::string& title) {
    m_buttons.push_back(title);
    return static_cast<int>(m_buttons.size()) - 1;
}

std::string AlertView::buttonTitleAtIndex(int index) const {
    if (index < 0 || index >= numberOfButtons()) return {};
    return m_buttons[static_cast<size_t>(index)];
}

int AlertView::firstOtherButtonIndex() const {
    int first = m_cancelIndex == 0 ? 1 : 0;
    return first < numberOfButtons() ? first : -1;
}

int AlertView::indexOfButtonWithTitle(const std::string& title) const {
    auto it = std::find(m_buttons.begin(), m_buttons.end(), title);
    return it == m_buttons.end() ? -1 : static_cast<int>(it - m_buttons.begin());
}

int AlertView::preferredButtonIndex() const {
    if (m_preferredIndex >= 0 && m_preferredIndex < numberOfButtons()) return m_preferredIndex;
    if (m_cancelIndex >= 0) return m_cancelIndex;
    return numberOfButtons() > 0 ? 0 : -1;
}

bool AlertView::isAlertBackdrop(const View* view) {
    if (!view) return false;
    for (auto& alert : Application::sharedApplication().visibleAlerts())
        if (alert->m_container.get() == view) return true;
    return false;
}

void AlertView::attachShownAlerts(View& window) {
    for (auto& alert : Application::sharedApplication().visibleAlerts()) {
        auto& container = alert->m_container;
        if (!container) continue;
        if (!container->superview()) {
            container->setFrame(window.bounds());
            window.addSubview(container);
        } else if (container->superviewRaw() == &window) {
            window.bringSubviewToFront(container);
        }
    }
}

void AlertView::show() {
    if (m_visible) return;
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    if (auto d = delegate()) d->willPresentAlertView(*this);
    m_visible = true;
    m_dismissing = false;
    buildView();
    auto& app = Application::sharedApplication();
    // Without a key window yet (an alert raised during launch) the window takes it when it
    // becomes key.
    app.alertDidShow(self);
    if (auto window = app.keyWindow()) attachShownAlerts(*window);
    postAccessibilityNotification(AccessibilityNotification::AlertShown, m_container.get(),
                                  m_message.empty() ? m_title : m_title + ". " + m_message);
    if (auto d = delegate()) d->didPresentAlertView(*this);
}

void AlertView::buildView() {
    Rect screen = Screen::mainScreen().bounds();
    m_container = std::make_shared<View>(screen);
    m_container->setBackgroundColor(Color(0, 0, 0, 0.4));
    m_container->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);

    double inner = BoxWidth - 2 * kPadding;
    auto title = std::make_shared<Label>();
    title->setText(m_title);
    title->setFont(Font::boldSystemFontOfSize(17));
    title->setTextAlignment(TextAlignment::Center);
    title->setNumberOfLines(0);
    title->setUserInteractionEnabled(false);
    Size ts = m_title.empty() ? Size{} : title->sizeThatFits(Size{inner, 1000});
    auto message = std::make_shared<Label>();
    message->setText(m_message);
    message->setFont(Font::systemFontOfSize(13));
    message->setTextAlignment(TextAlignment::Center);
    message->setNumberOfLines(0);
    message->setUserInteractionEnabled(false);
    Size ms = m_message.empty() ? Size{} : message->sizeThatFits(Size{inner, 1000});

    double y = kPadding + 4;
    title->setFrame(Rect{kPadding, y, inner, ts.height});
    y += ts.height + (ts.height > 0 ? 4 : 0);
    message->setFrame(Rect{kPadding, y, inner, ms.height});
    y += ms.height + kPadding;

    // Two buttons sit side by side; one or three and more are stacked.
    bool sideBySide = m_buttons.size() == 2;
    double buttonsHeight = sideBySide ? kButtonHeight : kButtonHeight * static_cast<double>(m_buttons.size());
    double height = y + buttonsHeight;
    auto box = std::make_shared<View>(Rect{(screen.width() - BoxWidth) / 2, (screen.height() - height) / 2, BoxWidth, height});
    box->setBackgroundColor(Color(0.97, 0.97, 0.97, 0.98));
    box->setAutoresizingMask(Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin |
                             Autoresizing::FlexibleTopMargin | Autoresizing::FlexibleBottomMargin);
    box->addSubview(title);
    box->addSubview(message);

    std::weak_ptr<AlertView> weak = std::static_pointer_cast<AlertView>(shared_from_this());
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        Rect frame = sideBySide ? Rect{BoxWidth / 2 * static_cast<double>(i), y, BoxWidth / 2, kButtonHeight}
                                : Rect{0, y + kButtonHeight * static_cast<double>(i), BoxWidth, kButtonHeight};
        auto separator = std::make_shared<View>(Rect{frame.x(), frame.y(), frame.width(), 0.5});
        separator->setBackgroundColor(Color(0.75, 0.75, 0.75, 1));
        separator->setUserInteractionEnabled(false);
        auto button = std::make_shared<Button>(frame);
        button->setTitle(m_buttons[i]);
        button->setTitleColor(Color(0, 122.0 / 255, 1, 1));
        button->setTitleColor(Color(0, 122.0 / 255, 1, 0.3), ControlState::Highlighted);
        bool preferred = static_cast<int>(i) == preferredButtonIndex();
        button->titleLabel()->setFont(preferred ? Font::boldSystemFontOfSize(17) : Font::systemFontOfSize(17));
        button->setTag(static_cast<int>(i));
        int index = static_cast<int>(i);
        button->addAction(
            [weak, index](Control&) {
                if (auto alert = weak.lock()) alert->tapButtonAtIndex(index);
            },
            ControlEvent::TouchUpInside);
        box->addSubview(button);
        box->addSubview(separator);
    }
    m_container->addSubview(box);
}

bool AlertView::handleKeyCommand(const KeyCommand& command) {
    if (!m_visible || m_dismissing || numberOfButtons() == 0) return false;
    int index = -1;
    if (command.is("escape")) index = numberOfButtons() == 1 ? 0 : m_cancelIndex;
    else if (command.is("return")) index = preferredButtonIndex();
    if (index < 0) return false;
    tapButtonAtIndex(index);
    return true;
}

void AlertView::tapButtonAtIndex(int index) {
    if (!m_visible || m_dismissing || index < 0 || index >= numberOfButtons()) return;
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    if (auto d = delegate()) d->clickedButtonAtIndex(*this, index);
    dismissWithClickedButtonIndex(index, true);
}

void AlertView::dismissWithClickedButtonIndex(int index, bool animated) {
    if (!m_visible || m_dismissing) return;
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    m_dismissing = true;
    if (auto d = delegate()) d->willDismissWithButtonIndex(*this, index);
    // Off the list at once: the alert no longer takes taps while it fades.
    Application::sharedApplication().alertDidHide(this);
    if (animated && m_container && m_container->window()) {
        auto container = m_container;
        container->setUserInteractionEnabled(false);
        View::animate(kFadeDuration, [container] { container->setAlpha(0); },
                      [self, index](bool) { self->finishDismiss(index); });
    } else {
        finishDismiss(index);
    }
}

void AlertView::finishDismiss(int index) {
    if (m_container) m_container->removeFromSuperview();
    m_container.reset();
    m_visible = false;
    m_dismissing = false;
    if (auto d = delegate()) d->didDismissWithButtonIndex(*this, index);
}

}  // namespace ui
