/*
 * Turns touches on a view into control events and delivers them to registered targets and blocks.
 * A touch runs through touchesBegan, touchesMoved and then touchesEnded or touchesCancelled, which
 * update the tracking flags and the highlight, ask the overridable tracking hooks, and finish in
 * sendActionsForControlEvents. That method walks m_entries, the one list that holds both
 * target/selector pairs and blocks. The state setters return early when nothing changes, so
 * stateDidChange and the redraw follow real changes.
 */
#include "platform/ui/Control.h"

#include <algorithm>
#include <map>

#include "platform/ui/Accessibility.h"

namespace ui {

std::optional<ControlEvents> controlEventFromName(const std::string& name) {
    // Built once, on the first call. Lookup is exact and case-sensitive, and the three "all..."
    // names give masks of many bits instead of a single event.
    static const std::map<std::string, ControlEvents> names = {
        {"touchDown", ControlEvent::TouchDown},
        {"touchDownRepeat", ControlEvent::TouchDownRepeat},
        {"touchDragInside", ControlEvent::TouchDragInside},
        {"touchDragOutside", ControlEvent::TouchDragOutside},
        {"touchDragEnter", ControlEvent::TouchDragEnter},
        {"touchDragExit", ControlEvent::TouchDragExit},
        {"touchUpInside", ControlEvent::TouchUpInside},
        {"touchUpOutside", ControlEvent::TouchUpOutside},
        {"touchCancel", ControlEvent::TouchCancel},
        {"valueChanged", ControlEvent::ValueChanged},
        {"editingDidBegin", ControlEvent::EditingDidBegin},
        {"editingChanged", ControlEvent::EditingChanged},
        {"editingDidEnd", ControlEvent::EditingDidEnd},
        {"editingDidEndOnExit", ControlEvent::EditingDidEndOnExit},
        {"allEditingEvents", ControlEvent::AllEditingEvents},
        {"allTouchEvents", ControlEvent::AllTouchEvents},
        {"allEvents", ControlEvent::AllEvents},
    };
    auto it = names.find(name);
    if (it == names.end()) return std::nullopt;
    return it->second;
}

std::optional<ControlStateFlags> controlStateFromName(const std::string& name) {
    if (name == "normal") return ControlState::Normal;
    if (name == "highlighted") return ControlState::Highlighted;
    if (name == "selected") return ControlState::Selected;
    if (name == "disabled") return ControlState::Disabled;
    return std::nullopt;
}

Control::Control() = default;
Control::Control(const Rect& frame) : View(frame) {}
Control::~Control() = default;

void Control::setEnabled(bool enabled) {
    if (m_enabled == enabled) return;
    m_enabled = enabled;
    // Disabling during a touch abandons it. m_highlighted is written directly, not through
    // setHighlighted, so subclasses get one stateDidChange with every flag already final. The
    // cancelTracking hook runs, but no TouchCancel action is sent.
    if (!enabled && m_tracking) {
        m_tracking = false;
        m_touchInside = false;
        m_highlighted = false;
        cancelTracking();
    }
    stateDidChange();
    setNeedsDisplay();
    postAccessibilityNotification(AccessibilityNotification::StateChanged, this);
}

void Control::setSelected(bool selected) {
    if (m_selected == selected) return;
    m_selected = selected;
    stateDidChange();
    setNeedsDisplay();
    postAccessibilityNotification(AccessibilityNotification::StateChanged, this);
}

void Control::setHighlighted(bool highlighted) {
    // touchesMoved calls this on each tracked move, so the early return spares a redraw while the
    // finger stays on one side of the edge.
    if (m_highlighted == highlighted) return;
    m_highlighted = highlighted;
    stateDidChange();
    setNeedsDisplay();
}

// Example: enabled, highlighted and selected gives 1 | 4 = 5; disabled alone gives 2.
ControlStateFlags Control::state() const {
    ControlStateFlags s = ControlState::Normal;
    if (m_highlighted) s |= ControlState::Highlighted;
    if (!m_enabled) s |= ControlState::Disabled;
    if (m_selected) s |= ControlState::Selected;
    return s;
}

void Control::addTarget(std::weak_ptr<foundation::Object> target, std::string selector, ControlEvents events) {
    auto t = target.lock();
    // The same target and selector is registered once; further events are merged in.
    for (auto& e : m_entries) {
        // Adding TouchDown (1) and later TouchUpInside (64) for the same pair leaves one entry
        // with events 65. A target that has already expired matches nothing here and gets an entry
        // of its own.
        if (t && !e.action && e.selector == selector && e.target.lock() == t) {
            e.events |= events;
            return;
        }
    }
    // Id 0 marks a target entry; addAction hands out ids from 1.
    m_entries.push_back(Entry{std::move(target), std::move(selector), {}, 0, events});
}

int Control::addAction(std::function<void(Control&)> action, ControlEvents events) {
    int id = m_nextId++;
    m_entries.push_back(Entry{{}, {}, std::move(action), id, events});
    return id;
}

void Control::removeTarget(const std::shared_ptr<foundation::Object>& target, const std::string& selector,
                           ControlEvents events) {
    for (auto& e : m_entries) {
        if (e.action) continue;
        auto t = e.target.lock();
        // A null target matches the entries of every target, as an empty selector matches every
        // selector.
        if (target && t != target) continue;
        if (!selector.empty() && e.selector != selector) continue;
        // Only the given bits go: 65 without 64 leaves 1, and the entry stays until no bits are
        // left.
        e.events &= ~events;
    }
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), [](const Entry& e) { return e.events == 0; }),
                    m_entries.end());
}

void Control::removeAction(int id) {
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), [id](const Entry& e) { return e.id == id; }),
                    m_entries.end());
}

std::vector<std::string> Control::actionsForTarget(const std::shared_ptr<foundation::Object>& target,
                                                   ControlEvents event) const {
    std::vector<std::string> out;
    for (auto& e : m_entries)
        if (!e.action && (e.events & event) && e.target.lock() == target) out.push_back(e.selector);
    return out;
}

// Entries whose target has gone still count here, unlike in hasActionsForControlEvents.
ControlEvents Control::allControlEvents() const {
    ControlEvents all = 0;
    for (auto& e : m_entries) all |= e.events;
    return all;
}

bool Control::hasActionsForControlEvents(ControlEvents events) const {
    for (const auto& e : m_entries)
        if ((e.events & events) && (e.action || !e.target.expired())) return true;
    return false;
}

void Control::sendActionsForControlEvents(ControlEvents events) {
    // Actions may remove targets or release this control: work on a copy and keep ourselves alive.
    auto self = std::static_pointer_cast<Control>(weak_from_this().lock());
    // Because of the copy, an entry removed by an earlier action still runs in this round, and one
    // added during it waits for the next send.
    auto entries = m_entries;
    for (auto& e : entries) {
        // An entry runs once per call, however many of its bits match.
        if (!(e.events & events)) continue;
        if (e.action) {
            e.action(*this);
        } else if (auto t = e.target.lock()) {
            sendAction(e.selector, t);
        }
    }
}

void Control::sendAction(const std::string& selector, const std::shared_ptr<foundation::Object>& target) {
    if (!target) return;
    target->performSelector(selector, weak_from_this().lock());
}

bool Control::insideForTracking(Point p) const {
    // The negative inset enlarges the bounds: a 100 by 40 control at the origin accepts x from -70
    // to 170 and y from -70 to 110.
    return bounds().insetBy(-kTouchSlop, -kTouchSlop).contains(p);
}

bool Control::beginTracking(const Touch&) { return true; }
bool Control::continueTracking(const Touch&) { return true; }
void Control::endTracking(const Touch*) {}
void Control::cancelTracking() {}

ViewPtr Control::hitTest(Point point) { return View::hitTest(point); }

void Control::touchesBegan(const TouchSet& touches) {
    if (!m_enabled || touches.empty()) return View::touchesBegan(touches);
    const Touch& touch = *touches.front();
    // If the hook declines, the control still highlights and sends TouchDown, but later moves are
    // ignored and the lift sends no up event.
    m_tracking = beginTracking(touch);
    m_touchInside = true;
    setHighlighted(true);
    ControlEvents events = ControlEvent::TouchDown;
    if (touch.tapCount() > 1) events |= ControlEvent::TouchDownRepeat;
    sendActionsForControlEvents(events);
}

void Control::touchesMoved(const TouchSet& touches) {
    if (!m_enabled || touches.empty()) return View::touchesMoved(touches);
    if (!m_tracking) return;
    const Touch& touch = *touches.front();
    bool inside = insideForTracking(touch.locationInView(this));
    ControlEvents events = inside ? ControlEvent::TouchDragInside : ControlEvent::TouchDragOutside;
    // Must compare before m_touchInside is updated. The first move outside sends DragOutside |
    // DragExit (8 | 32 = 40), the next one outside only 8.
    if (inside != m_touchInside) events |= inside ? ControlEvent::TouchDragEnter : ControlEvent::TouchDragExit;
    m_touchInside = inside;
    setHighlighted(inside);
    // When the hook returns false, the events of this move still go out below; tracking stops from
    // the next touch call.
    m_tracking = continueTracking(touch);
    sendActionsForControlEvents(events);
}

void Control::touchesEnded(const TouchSet& touches) {
    if (!m_enabled || touches.empty()) return View::touchesEnded(touches);
    if (!m_tracking) {
        setHighlighted(false);
        return;
    }
    const Touch& touch = *touches.front();
    bool inside = insideForTracking(touch.locationInView(this));
    // Cleared before the hook and the actions, so an action that disables the control does not
    // also trigger cancelTracking.
    m_tracking = false;
    m_touchInside = false;
    setHighlighted(false);
    endTracking(&touch);
    sendActionsForControlEvents(inside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
}

void Control::touchesCancelled(const TouchSet& touches) {
    if (!m_enabled) return View::touchesCancelled(touches);
    // Remembered because the flag is cleared first; a touch that was not tracked just loses its
    // highlight.
    bool wasTracking = m_tracking;
    m_tracking = false;
    m_touchInside = false;
    setHighlighted(false);
    if (wasTracking) {
        cancelTracking();
        sendActionsForControlEvents(ControlEvent::TouchCancel);
    }
}

bool Control::setNibProperty(const std::string& key, const foundation::Value& value) {
    if (key == "enabled") {
        // Goes through the virtual setters, so subclass overrides and stateDidChange also run for
        // nib values.
        setEnabled(value.asBool(true));
    } else if (key == "selected") {
        setSelected(value.asBool());
    } else if (key == "highlighted") {
        setHighlighted(value.asBool());
    } else {
        return View::setNibProperty(key, value);
    }
    return true;
}

}  // namespace ui
