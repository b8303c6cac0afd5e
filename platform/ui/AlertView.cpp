/*
 * Shows a modal alert: a dimming backdrop with a box of texts and buttons, built when the alert is
 * presented and dropped when it is dismissed. show either presents the alert or puts it in the
 * application's queue. A tap or a key goes through tapButtonAtIndex to
 * dismissWithClickedButtonIndex, and finishDismiss then removes the box, tells the delegate and
 * presents the next alert waiting. The application's lists hold the alert on screen and those in
 * the queue, while m_visible, m_queued and m_dismissing keep a step from running twice.
 */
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
// Inset of the texts within the box, and also the margin kept between the widest box and the
// screen's sides.
constexpr double kPadding = 16;
// Space kept between a button's title and the box's edges.
constexpr double kButtonPadding = 10;
}  // namespace

AlertView::AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
                     std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : m_title(std::move(title)), m_message(std::move(message)), m_delegate(std::move(delegate)) {
    // An empty cancel title means no cancel button: m_cancelIndex stays -1 and the other buttons
    // start at 0. With "Cancel" and two others the indexes are 0, 1 and 2.
    if (!cancelButtonTitle.empty()) {
        m_buttons.push_back(std::move(cancelButtonTitle));
        m_cancelIndex = 0;
    }
    for (auto& t : otherButtonTitles) m_buttons.push_back(std::move(t));
}

// The backdrop may still sit in a window's view tree, where it would go on covering the screen
// with no alert to answer.
AlertView::~AlertView() {
    if (m_container) m_container->removeFromSuperview();
}

// Add buttons before the alert is presented: buildView reads the list once, and a later title gets
// an index but no button in the box.
int AlertView::addButtonWithTitle(const std::string& title) {
    m_buttons.push_back(title);
    return static_cast<int>(m_buttons.size()) - 1;
}

std::string AlertView::buttonTitleAtIndex(int index) const {
    if (index < 0 || index >= numberOfButtons()) return {};
    return m_buttons[static_cast<size_t>(index)];
}

int AlertView::firstOtherButtonIndex() const {
    // With a cancel button alone, first is 1 and the count is 1, so the answer is -1.
    int first = m_cancelIndex == 0 ? 1 : 0;
    return first < numberOfButtons() ? first : -1;
}

int AlertView::indexOfButtonWithTitle(const std::string& title) const {
    // The comparison is exact, and of two buttons with the same title the first is found.
    auto it = std::find(m_buttons.begin(), m_buttons.end(), title);
    return it == m_buttons.end() ? -1 : static_cast<int>(it - m_buttons.begin());
}

int AlertView::preferredButtonIndex() const {
    // A preferred index outside the current buttons is ignored, so it may be set before the
    // buttons are added.
    if (m_preferredIndex >= 0 && m_preferredIndex < numberOfButtons()) return m_preferredIndex;
    if (m_cancelIndex >= 0) return m_cancelIndex;
    return numberOfButtons() > 0 ? 0 : -1;
}

bool AlertView::isAlertBackdrop(const View* view) {
    if (!view) return false;
    // An alert that is fading out has already left this list, so its backdrop no longer counts.
    for (auto& alert : Application::sharedApplication().visibleAlerts())
        if (alert->m_container.get() == view) return true;
    return false;
}

void AlertView::attachShownAlerts(View& window) {
    for (auto& alert : Application::sharedApplication().visibleAlerts()) {
        auto& container = alert->m_container;
        if (!container) continue;
        if (!container->superview()) {
            // buildView sized the backdrop to the screen; here it takes the size of the window it
            // really lands in.
            container->setFrame(window.bounds());
            window.addSubview(container);
        } else if (container->superviewRaw() == &window) {
            // The list runs from oldest to newest, so bringing each to the front in turn leaves
            // the newest on top.
            window.bringSubviewToFront(container);
        }
    }
}

void AlertView::show() {
    // m_visible stays true until a fade has ended, so showing an alert that is still fading does
    // nothing.
    if (m_visible || m_queued) return;
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    auto& app = Application::sharedApplication();
    // One alert at a time: while another is on screen this one waits its turn and comes when that
    // one is answered. One still fading out goes at once, so the two are never drawn together.
    if (!app.visibleAlerts().empty()) {
        m_queued = true;
        app.queueAlert(self);
        return;
    }
    // The index saved when its dismissal began is what its delegate hears; the fade's own
    // completion later finds m_visible false and returns.
    if (auto leaving = app.leavingAlert()) leaving->finishDismiss(leaving->m_dismissIndex);
    present();
}

void AlertView::present() {
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    m_queued = false;
    // Called before buildView, so a delegate can still change the title, message or buttons and
    // see them in the box.
    if (auto d = delegate()) d->willPresentAlertView(*this);
    m_visible = true;
    m_dismissing = false;
    buildView();
    auto& app = Application::sharedApplication();
    // Without a key window yet (an alert raised during launch) the window takes it when it
    // becomes key.
    app.alertDidShow(self);
    if (auto window = app.keyWindow()) attachShownAlerts(*window);
    // The title "Saved" with the message "Track stored" is announced as "Saved. Track stored".
    postAccessibilityNotification(AccessibilityNotification::AlertShown, m_container.get(),
                                  m_message.empty() ? m_title : m_title + ". " + m_message);
    if (auto d = delegate()) d->didPresentAlertView(*this);
}

void AlertView::presentNextQueued() {
    auto& app = Application::sharedApplication();
    // The delegate of the alert just dismissed may have shown another from
    // didDismissWithButtonIndex; the queue then waits for that one too.
    if (!app.visibleAlerts().empty()) return;
    if (auto next = app.takeQueuedAlert()) next->present();
}

// Works from the button titles outwards: their widths fix the box's width and whether two buttons
// share a row, the texts are then wrapped to that width, and the summed heights give the box's
// height, which centres it.
void AlertView::buildView() {
    Rect screen = Screen::mainScreen().bounds();
    m_container = std::make_shared<View>(screen);
    m_container->setBackgroundColor(Color(0, 0, 0, 0.4));
    m_container->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);

    // Button titles are never cut: the box widens for a long one (up to the screen's margins),
    // two that do not fit side by side are stacked, and what still does not fit wraps.
    auto fontFor = [this](size_t i) {
        return static_cast<int>(i) == preferredButtonIndex() ? Font::boldSystemFontOfSize(17) : Font::systemFontOfSize(17);
    };
    std::vector<double> titleWidths;
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        Label probe;
        probe.setFont(fontFor(i));
        probe.setText(m_buttons[i]);
        // A width of 1e6 leaves the title room on one line, so this is its natural width. It is
        // measured in the font it will be drawn in, bold for the preferred button.
        titleWidths.push_back(probe.sizeThatFits(Size{1e6, 1000}).width);
    }
    double widest = titleWidths.empty() ? 0 : *std::max_element(titleWidths.begin(), titleWidths.end());
    // On a screen 320 wide the limits are 270 and 288: a title of 100 gives 270, one of 260 gives
    // 280, one of 400 gives 288 and wraps. The inner max keeps the upper limit from falling below
    // the lower one on narrow screens, which std::clamp does not allow.
    double boxWidth = std::clamp(widest + 2 * kButtonPadding, BoxWidth, std::max(BoxWidth, screen.width() - 2 * kPadding));
    // In a box of 270 each half is 135, so two titles of up to 115 fit side by side and one of 116
    // stacks them.
    bool sideBySide = m_buttons.size() == 2 && widest + 2 * kButtonPadding <= boxWidth / 2;
    double buttonWidth = sideBySide ? boxWidth / 2 : boxWidth;

    double inner = boxWidth - 2 * kPadding;
    auto title = std::make_shared<Label>();
    title->setText(m_title);
    title->setFont(Font::boldSystemFontOfSize(17));
    title->setTextAlignment(TextAlignment::Center);
    title->setNumberOfLines(0);
    title->setUserInteractionEnabled(false);
    // An empty text takes no height; measuring is skipped so that no blank line is reserved.
    Size ts = m_title.empty() ? Size{} : title->sizeThatFits(Size{inner, 1000});
    auto message = std::make_shared<Label>();
    message->setText(m_message);
    message->setFont(Font::systemFontOfSize(13));
    message->setTextAlignment(TextAlignment::Center);
    message->setNumberOfLines(0);
    message->setUserInteractionEnabled(false);
    Size ms = m_message.empty() ? Size{} : message->sizeThatFits(Size{inner, 1000});

    // With a title 20 high and a message 16 high, y goes from 20 to 44 and then to 76, where the
    // buttons start.
    double y = kPadding + 4;
    title->setFrame(Rect{kPadding, y, inner, ts.height});
    y += ts.height + (ts.height > 0 ? 4 : 0);
    message->setFrame(Rect{kPadding, y, inner, ms.height});
    y += ms.height + kPadding;

    // Each button is as tall as its title needs, at least the usual height.
    std::vector<std::shared_ptr<Button>> buttons;
    std::vector<double> heights;
    // The box's buttons keep these actions and the alert keeps the box, so a strong reference here
    // would be a cycle that never frees the alert.
    std::weak_ptr<AlertView> weak = std::static_pointer_cast<AlertView>(shared_from_this());
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        auto button = std::make_shared<Button>();
        button->setTitle(m_buttons[i]);
        // A blue dark enough to read on the box (5:1).
        button->setTitleColor(Color(0, 100.0 / 255, 230.0 / 255, 1));
        button->setTitleColor(Color(0, 100.0 / 255, 230.0 / 255, 0.3), ControlState::Highlighted);
        button->setContentEdgeInsets(EdgeInsets{0, kButtonPadding, 0, kButtonPadding});
        auto label = button->titleLabel();
        label->setFont(fontFor(i));
        double height = kButtonHeight;
        if (titleWidths[i] > buttonWidth - 2 * kButtonPadding) {
            label->setNumberOfLines(0);
            label->setLineBreakMode(LineBreakMode::WordWrap);
            label->setTextAlignment(TextAlignment::Center);
            // The 20 leaves space above and below the wrapped lines: text 41 high makes a button
            // of 61, while text of 24 or less stays at 44.
            height = std::max(height, label->sizeThatFits(Size{buttonWidth - 2 * kButtonPadding, 1000}).height + 20);
        }
        button->setTag(static_cast<int>(i));
        int index = static_cast<int>(i);
        button->addAction(
            [weak, index](Control&) {
                if (auto alert = weak.lock()) alert->tapButtonAtIndex(index);
            },
            ControlEvent::TouchUpInside);
        buttons.push_back(button);
        heights.push_back(height);
    }
    double buttonsHeight = 0;
    // Buttons in one row share the taller height, so their edges line up. sideBySide holds only
    // for exactly two buttons, so both entries exist.
    if (sideBySide) buttonsHeight = std::max(heights[0], heights[1]);
    else
        for (double h : heights) buttonsHeight += h;
    double height = y + buttonsHeight;
    auto box = std::make_shared<View>(Rect{(screen.width() - boxWidth) / 2, (screen.height() - height) / 2, boxWidth, height});
    // Opaque: nothing behind the alert shows through its text.
    box->setBackgroundColor(Color(0.97, 0.97, 0.97, 1));
    box->setAutoresizingMask(Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin |
                             Autoresizing::FlexibleTopMargin | Autoresizing::FlexibleBottomMargin);
    box->addSubview(title);
    box->addSubview(message);

    double by = y;
    for (size_t i = 0; i < buttons.size(); ++i) {
        Rect frame = sideBySide ? Rect{buttonWidth * static_cast<double>(i), y, buttonWidth, buttonsHeight}
                                : Rect{0, by, boxWidth, heights[i]};
        by += heights[i];
        // Added after its button, the line is drawn over the button's top edge; with interaction
        // off, it leaves taps there to the button.
        auto separator = std::make_shared<View>(Rect{frame.x(), frame.y(), frame.width(), 0.5});
        separator->setBackgroundColor(Color(0.75, 0.75, 0.75, 1));
        separator->setUserInteractionEnabled(false);
        buttons[i]->setFrame(frame);
        box->addSubview(buttons[i]);
        box->addSubview(separator);
    }
    m_container->addSubview(box);
}

bool AlertView::handleKeyCommand(const KeyCommand& command) {
    if (!m_visible || m_dismissing || numberOfButtons() == 0) return false;
    int index = -1;
    // With several buttons and no cancel button the index stays -1, and Escape is reported as not
    // handled.
    if (command.is("escape")) index = numberOfButtons() == 1 ? 0 : m_cancelIndex;
    else if (command.is("return")) index = preferredButtonIndex();
    if (index < 0) return false;
    tapButtonAtIndex(index);
    return true;
}

void AlertView::tapButtonAtIndex(int index) {
    if (!m_visible || m_dismissing || index < 0 || index >= numberOfButtons()) return;
    // The delegate may drop the last outside reference to the alert; this one keeps it alive until
    // the method returns.
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    if (auto d = delegate()) d->clickedButtonAtIndex(*this, index);
    // If the delegate has already dismissed the alert, this call finds m_dismissing set or
    // m_visible cleared and does nothing.
    dismissWithClickedButtonIndex(index, true);
}

void AlertView::dismissWithClickedButtonIndex(int index, bool animated) {
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    auto& app = Application::sharedApplication();
    if (m_queued) {
        // Never on screen: it leaves the queue and is told it went.
        m_queued = false;
        app.unqueueAlert(this);
        if (auto d = delegate()) d->willDismissWithButtonIndex(*this, index);
        if (auto d = delegate()) d->didDismissWithButtonIndex(*this, index);
        return;
    }
    if (!m_visible || m_dismissing) return;
    // Set before the delegate is told, so that a dismissal requested from
    // willDismissWithButtonIndex returns at once.
    m_dismissing = true;
    m_dismissIndex = index;
    if (auto d = delegate()) d->willDismissWithButtonIndex(*this, index);
    // Off the list at once: the alert no longer takes taps while it fades.
    app.alertDidHide(this);
    // With another waiting, this one goes at once and the next takes its place: no moment
    // without an alert, when a key would reach the screen below.
    if (!app.queuedAlerts().empty()) animated = false;
    if (animated && m_container && m_container->window()) {
        auto container = m_container;
        container->setUserInteractionEnabled(false);
        // The application keeps only a weak reference to a leaving alert; the completion below,
        // holding self, is what keeps it alive through the fade.
        app.setAlertLeaving(self);
        View::animate(kFadeDuration, [container] { container->setAlpha(0); },
                      [self, index](bool) { self->finishDismiss(index); });
    } else {
        finishDismiss(index);
    }
}

void AlertView::finishDismiss(int index) {
    // Once: a fade cut short by the next alert still ends later.
    if (!m_visible) return;
    if (m_container) m_container->removeFromSuperview();
    m_container.reset();
    m_visible = false;
    m_dismissing = false;
    auto& app = Application::sharedApplication();
    app.setAlertLeaving(nullptr, this);
    // The state is already cleared here, so the delegate may show this same alert again. One shown
    // now comes before those in the queue.
    if (auto d = delegate()) d->didDismissWithButtonIndex(*this, index);
    presentNextQueued();
}

}  // namespace ui
