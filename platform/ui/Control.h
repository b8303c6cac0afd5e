#pragma once
// A control: a view with states that tracks a touch and sends actions to targets per event.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

// States combine as flags; Normal is the absence of all.
namespace ControlState {
enum : unsigned { Normal = 0, Highlighted = 1 << 0, Disabled = 1 << 1, Selected = 1 << 2 };
}
using ControlStateFlags = unsigned;

namespace ControlEvent {
enum : unsigned {
    TouchDown = 1 << 0,
    TouchDownRepeat = 1 << 1,
    TouchDragInside = 1 << 2,
    TouchDragOutside = 1 << 3,
    TouchDragEnter = 1 << 4,
    TouchDragExit = 1 << 5,
    TouchUpInside = 1 << 6,
    TouchUpOutside = 1 << 7,
    TouchCancel = 1 << 8,
    ValueChanged = 1 << 12,
    EditingDidBegin = 1 << 16,
    EditingChanged = 1 << 17,
    EditingDidEnd = 1 << 18,
    EditingDidEndOnExit = 1 << 19,
    AllTouchEvents = 0x0FFF,
    AllEditingEvents = 0x000F0000,
    AllEvents = 0xFFFFFFFF,
};
}
using ControlEvents = unsigned;

// "touchUpInside", "valueChanged"... (as nibs name them); nullopt for an unknown name.
std::optional<ControlEvents> controlEventFromName(const std::string& name);
// "normal", "highlighted", "selected", "disabled"; nullopt otherwise.
std::optional<ControlStateFlags> controlStateFromName(const std::string& name);

class Control : public View {
public:
    Control();
    explicit Control(const Rect& frame);
    ~Control() override;
    TS_CLASS_NAME(Control)

    bool isEnabled() const { return m_enabled; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted);
    ControlStateFlags state() const;

    // The target is not retained; a target that has gone away is skipped. The selector is a
    // named operation of the target ("playButtonClicked:"), performed with this control as the
    // sender; an unknown name is logged and ignored.
    void addTarget(std::weak_ptr<foundation::Object> target, std::string selector, ControlEvents events);
    // A block action; returns an id for removeAction.
    int addAction(std::function<void(Control& sender)> action, ControlEvents events);
    // Removes matching target/selector pairs for the events (empty selector: any selector).
    void removeTarget(const std::shared_ptr<foundation::Object>& target, const std::string& selector,
                      ControlEvents events);
    void removeAction(int id);
    // Selectors registered for `target` and `event`.
    std::vector<std::string> actionsForTarget(const std::shared_ptr<foundation::Object>& target,
                                              ControlEvents event) const;
    ControlEvents allControlEvents() const;

    // Whether anything listens for one of `events`.
    bool hasActionsForControlEvents(ControlEvents events) const;
    // Sends the actions of every event in `events`, in the order they were added.
    void sendActionsForControlEvents(ControlEvents events);
    // Performs `selector` on `target` with this control as the sender.
    virtual void sendAction(const std::string& selector, const std::shared_ptr<foundation::Object>& target);

    bool isTracking() const { return m_tracking; }
    bool isTouchInside() const { return m_touchInside; }
    // Points around the bounds that still count as inside while tracking.
    static constexpr double kTouchSlop = 70.0;

    // Tracking hooks: return false to stop tracking.
    virtual bool beginTracking(const Touch& touch);
    virtual bool continueTracking(const Touch& touch);
    virtual void endTracking(const Touch* touch);
    virtual void cancelTracking();

    // Touch handling: a disabled control swallows nothing and tracks nothing.
    void touchesBegan(const TouchSet& touches) override;
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;
    void touchesCancelled(const TouchSet& touches) override;
    ViewPtr hitTest(Point point) override;

    // Keys: enabled, selected, highlighted.
    bool setNibProperty(const std::string& key, const foundation::Value& value) override;

protected:
    // Called after enabled, selected or highlighted changed.
    virtual void stateDidChange() {}

private:
    struct Entry {
        std::weak_ptr<foundation::Object> target;
        std::string selector;
        std::function<void(Control&)> action;
        int id = 0;
        ControlEvents events = 0;
    };
    bool insideForTracking(Point p) const;
    std::vector<Entry> m_entries;
    int m_nextId = 1;
    bool m_enabled = true;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_tracking = false;
    bool m_touchInside = false;
};

}  // namespace ui
