#pragma once
// A modal alert: title, message and buttons in a centred box over the key window. The application
// keeps the alert on screen (Application::visibleAlerts) and the ones waiting after it, one at a
// time, and retains them while shown.
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"

namespace ui {

struct KeyCommand;
class AlertView;
class View;
class Button;

// Told of the tapped button and of the dismissal; every method is optional.
class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void clickedButtonAtIndex(AlertView&, int /*buttonIndex*/) {}
    virtual void willPresentAlertView(AlertView&) {}
    virtual void didPresentAlertView(AlertView&) {}
    virtual void willDismissWithButtonIndex(AlertView&, int /*buttonIndex*/) {}
    virtual void didDismissWithButtonIndex(AlertView&, int /*buttonIndex*/) {}
    virtual void alertViewCancel(AlertView&) {}
};

class AlertView : public foundation::Object {
public:
    static constexpr double BoxWidth = 270;

    AlertView() = default;
    // The delegate is not retained. Button indexes: the cancel button first (if any), then the
    // other buttons in order.
    AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
              std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles = {});
    ~AlertView() override;

    TS_CLASS_NAME(AlertView)

    const std::string& title() const { return m_title; }
    void setTitle(std::string title) { m_title = std::move(title); }
    const std::string& message() const { return m_message; }
    void setMessage(std::string message) { m_message = std::move(message); }
    std::shared_ptr<AlertViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<AlertViewDelegate> delegate) { m_delegate = std::move(delegate); }
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    int addButtonWithTitle(const std::string& title);
    int numberOfButtons() const { return static_cast<int>(m_buttons.size()); }
    std::string buttonTitleAtIndex(int index) const;
    const std::vector<std::string>& buttonTitles() const { return m_buttons; }
    int cancelButtonIndex() const { return m_cancelIndex; }
    int firstOtherButtonIndex() const;
    // Index of the button with that title, -1 when none.
    int indexOfButtonWithTitle(const std::string& title) const;
    // The button drawn bold and pressed by Return: the one set, else the cancel button, else the
    // first button (-1 without buttons).
    int preferredButtonIndex() const;
    void setPreferredButtonIndex(int index) { m_preferredIndex = index; }

    bool isVisible() const { return m_visible; }
    // Shown but waiting for the alert on screen to be answered.
    bool isQueued() const { return m_queued; }
    // Shows the alert over the key window (nothing happens if it is already shown). While another
    // alert is on screen it waits, and comes when the ones before it are answered.
    void show();
    // A tap on a button: clickedButtonAtIndex, then the dismissal (willDismiss, didDismiss).
    void tapButtonAtIndex(int index);
    // Dismisses without clickedButtonAtIndex. Not animated: didDismiss comes at once; animated:
    // after the fade. A queued alert leaves the queue.
    void dismissWithClickedButtonIndex(int index, bool animated);

    // Escape taps the cancel button, Return the preferred button; an alert with one button takes
    // either on it. True when a button was tapped.
    virtual bool handleKeyCommand(const KeyCommand& command);

    // The box and its dimming backdrop while shown.
    std::shared_ptr<View> alertView() const { return m_container; }

    // Puts every shown alert that has no window yet (shown before any window was key) into
    // `window`, and keeps all of them above the window's other views, oldest lowest.
    static void attachShownAlerts(View& window);
    // True for the backdrop of an alert on screen.
    static bool isAlertBackdrop(const View* view);

private:
    void present();
    static void presentNextQueued();
    void buildView();
    void finishDismiss(int index);

    std::string m_title;
    std::string m_message;
    std::weak_ptr<AlertViewDelegate> m_delegate;
    std::vector<std::string> m_buttons;
    int m_cancelIndex = -1;
    int m_preferredIndex = -1;
    int m_tag = 0;
    bool m_visible = false;
    bool m_dismissing = false;
    bool m_queued = false;
    int m_dismissIndex = -1;
    std::shared_ptr<View> m_container;
};

}  // namespace ui
