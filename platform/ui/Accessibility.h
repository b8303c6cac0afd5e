#pragma once
// What assistive technologies (screen readers, switch access, voice control) are told of the view
// tree: each view's role, name, states, actions, text and value, and notifications of what changed.
// The desktop's accessibility bus is spoken by a loadable module (host/a11y) that reads this
// description; headless dumps show the same role and name.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class View;

enum class AccessibleRole {
    None,  // not exposed itself: its children stand in its place
    Panel,
    PushButton,
    ToggleButton,
    CheckBox,
    TextField,
    List,
    ListItem,
    Label,
    Alert,
    Dialog,
    PageTab,
    ScrollPane,
    Slider,
    Image,
    Document,
};

// The role's name as dumps and the bus say it ("push button", "list item").
const char* accessibleRoleName(AccessibleRole role);

namespace AccessibleState {
enum : unsigned {
    Checked = 1 << 0,
    Pressed = 1 << 1,
    Selected = 1 << 2,
    Editable = 1 << 3,
    Busy = 1 << 4,
    // A preview is running (Play while it plays).
    Playing = 1 << 5,
    Selectable = 1 << 6,
    Disabled = 1 << 7,
};
}

struct AccessibleValue {
    double current = 0, minimum = 0, maximum = 0, step = 0;
};

struct AccessibleDescription {
    AccessibleRole role = AccessibleRole::None;
    std::string name;
    std::string description;
    unsigned states = 0;
    // Names of the actions, in order ("press", "toggle", "activate").
    std::vector<std::string> actions;
    std::optional<AccessibleValue> value;
    // The text a label shows or a field holds, with the caret (byte offset) for fields.
    std::optional<std::string> text;
    std::size_t caret = 0;
    // Its subviews are parts of it (a button's title and picture), not children of their own.
    bool leaf = false;
};

// The description of a platform view by its class (what View::describeAccessibility does unless
// a class of the application says more).
void describeStandardView(const View& view, AccessibleDescription& description);
AccessibleDescription accessibleDescription(const View& view);
// Whether the view shows on screen in its window (not hidden or transparent on the way up).
bool isShownForAccessibility(const View& view);
// The exposed children: the shown subviews with a role, and in place of a shown subview without
// one, its own exposed children.
std::vector<std::shared_ptr<View>> accessibleChildren(const View& view);
// Performs the named action (from the description's list); false when the view has no such action.
bool performAccessibleAction(View& view, const std::string& action);
// Replaces a text field's text as typing all of it would (the caret at its end).
bool setAccessibleText(View& view, const std::string& text);

enum class AccessibilityNotification {
    FocusChanged,      // view: the newly focused view
    StateChanged,      // view: a control whose selection, checked, enabled or playing state changed
    ValueChanged,      // view: a slider whose value moved
    TextChanged,       // view: a field or label whose text changed
    SelectionChanged,  // view: a list whose row moved
    ChildrenChanged,   // view: the container whose subviews changed (a screen pushed or popped)
    AlertShown,        // view: the alert's box; text: its title and message
    Announcement,      // text: said once ("Suggest is ready")
};

// Told of every notification on the main thread; at most one (the bus module) at a time.
using AccessibilityObserver = std::function<void(AccessibilityNotification, View*, const std::string&)>;
void setAccessibilityObserver(AccessibilityObserver observer);
bool hasAccessibilityObserver();
// Cheap when nobody listens: only a check.
void postAccessibilityNotification(AccessibilityNotification notification, View* view, const std::string& text = {});

}  // namespace ui
