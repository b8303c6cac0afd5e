/*
 * Turns the tree of views into a tree of described elements for assistive technology, and carries
 * its actions and text back to the views. A view is described afresh at each question:
 * describeStandardView picks role, name and states by the view's class, and accessibleDescription
 * lets a per-view amender have the last word. accessibleChildren builds the tree from those
 * descriptions, passing through views whose role is None to reach what they hold. Changes go out
 * through one observer shared by the whole process.
 */
#include "platform/ui/Accessibility.h"

#include <algorithm>

#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/Focus.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

namespace ui {

// The strings are the AT-SPI role names, hence "entry" for a text field and "document web" for a
// web page.
const char* accessibleRoleName(AccessibleRole role) {
    switch (role) {
        case AccessibleRole::None: return "none";
        case AccessibleRole::Panel: return "panel";
        case AccessibleRole::PushButton: return "push button";
        case AccessibleRole::ToggleButton: return "toggle button";
        case AccessibleRole::CheckBox: return "check box";
        case AccessibleRole::TextField: return "entry";
        case AccessibleRole::List: return "list";
        case AccessibleRole::ListItem: return "list item";
        case AccessibleRole::Label: return "label";
        case AccessibleRole::Alert: return "alert";
        case AccessibleRole::Dialog: return "dialog";
        case AccessibleRole::PageTab: return "page tab";
        case AccessibleRole::ScrollPane: return "scroll pane";
        case AccessibleRole::Slider: return "slider";
        case AccessibleRole::Image: return "image";
        case AccessibleRole::Document: return "document web";
    }
    // Reached only by a value outside the enum. Leaving out a default case lets the compiler warn
    // when a new role has no name here.
    return "none";
}

namespace {

// Matches by identity against the alerts now on screen. The pointer is borrowed, so use it at once
// and don't keep it.
const AlertView* alertOfBackdrop(const View& view) {
    for (auto& alert : Application::sharedApplication().visibleAlerts())
        if (alert->alertView().get() == &view) return alert.get();
    return nullptr;
}

// Climbs from the cell's parent, so views between cell and table don't matter. Gives nullptr for a
// cell that is in no table.
TableView* tableOfCell(const View& cell) {
    for (View* v = cell.superviewRaw(); v; v = v->superviewRaw())
        if (auto table = dynamic_cast<TableView*>(v)) return table;
    return nullptr;
}

// A button says its label, else its title, else the name its tool tip shows.
std::string buttonName(const Button& button) {
    if (!button.accessibilityLabel().empty()) return button.accessibilityLabel();
    if (auto title = button.currentTitle(); !title.empty()) return title;
    return button.toolTip();
}

// A row drawn from labels of its own says what they say, in order.
std::string shownTexts(const View& view) {
    // Walks depth first in subview order; a label ends its branch. Labels "Song" and "0:30" with
    // an empty one between them give "Song, 0:30".
    std::string out;
    for (const auto& sub : view.subviews()) {
        // Skipping here drops the whole subtree, so a visible label inside a hidden container
        // stays unsaid.
        if (sub->isHidden() || sub->alpha() < 0.01) continue;
        std::string part;
        if (auto label = dynamic_cast<const Label*>(sub.get())) part = label->text();
        else part = shownTexts(*sub);
        if (part.empty()) continue;
        if (!out.empty()) out += ", ";
        out += part;
    }
    return out;
}

// The title of the screen a view belongs to: what its list is called.
std::string screenTitle(const View& view) {
    for (const View* v = &view; v; v = v->superviewRaw()) {
        auto screen = ViewController::controllerForView(v);
        if (!screen) continue;
        if (!screen->title().empty()) return screen->title();
        if (auto item = screen->navigationItem()) {
            if (!item->title().empty()) return item->title();
            // Taken even when the label is empty; the search of the bar below is then not made.
            if (auto title = std::dynamic_pointer_cast<Label>(item->titleView())) return title->text();
        }
        // A screen with a bar of its own (a picker) is called what its bar says.
        for (const auto& sub : v->subviews())
            if (dynamic_cast<const NavigationBar*>(sub.get()))
                for (const auto& part : sub->subviews())
                    if (auto title = dynamic_cast<const Label*>(part.get()); title && !title->text().empty()) return title->text();
        // The nearest screen decides, even without a name: climbing further would call the list
        // after a screen that merely encloses this one.
        return {};
    }
    return {};
}

void describeCell(const TableViewCell& constCell, AccessibleDescription& d) {
    // The label getters make their label on first use; they are only called once it exists.
    auto& cell = const_cast<TableViewCell&>(constCell);
    d.role = AccessibleRole::ListItem;
    // The labels inside are already folded into the name; as a leaf, the row doesn't offer them a
    // second time as children.
    d.leaf = true;
    if (!cell.accessibilityLabel().empty()) d.name = cell.accessibilityLabel();
    else if (cell.hasTextLabel() && !cell.textLabel()->text().empty()) d.name = cell.textLabel()->text();
    else d.name = shownTexts(cell);
    if (cell.hasDetailTextLabel()) d.description = cell.detailTextLabel()->text();
    d.states |= AccessibleState::Selectable;
    TableView* table = tableOfCell(cell);
    auto row = table ? table->indexPathForCell(&cell) : std::nullopt;
    // The row under the keyboard counts as selected too. Testing `row` first keeps a cell without
    // an index path from matching on emptiness alone.
    if (cell.isSelected() || (row && table->keyboardRow() == row)) d.states |= AccessibleState::Selected;
    d.actions = {"activate"};
}

}  // namespace

// The first matching class wins, so a class must be tested before any base it shares the chain
// with: Button stands ahead of the general Control. An early return leaves the role as it came in;
// where that is None, the view itself drops out of the tree and its children move up.
void describeStandardView(const View& view, AccessibleDescription& d) {
    const std::string& label = view.accessibilityLabel();
    // Asked before any class test, since only the list of visible alerts tells a backdrop from
    // another view. It isn't made a leaf, so the alert's buttons remain reachable.
    if (auto alert = alertOfBackdrop(view)) {
        d.role = AccessibleRole::Alert;
        d.name = alert->title();
        d.description = alert->message();
        return;
    }
    // Set ahead of the chain so that it holds for each kind of control without being repeated in
    // the branches.
    if (auto control = dynamic_cast<const Control*>(&view); control && !control->isEnabled())
        d.states |= AccessibleState::Disabled;
    if (auto field = dynamic_cast<const TextField*>(&view)) {
        d.role = AccessibleRole::TextField;
        d.name = !label.empty() ? label : !field->placeholder().empty() ? field->placeholder() : field->toolTip();
        d.text = field->text();
        d.caret = field->caretPosition();
        if (field->isEnabled()) d.states |= AccessibleState::Editable;
        d.actions = {"activate"};
        d.leaf = true;
    } else if (auto button = dynamic_cast<const Button*>(&view)) {
        // A button that takes no touch and has no label is left out, as it can't be pressed and
        // nobody named it.
        if (!button->isUserInteractionEnabled() && label.empty()) return;
        d.role = AccessibleRole::PushButton;
        d.name = buttonName(*button);
        d.actions = {"press"};
        d.leaf = true;
    } else if (auto control = dynamic_cast<const Control*>(&view)) {
        // A control that takes no touch is a picture behind others.
        if (!control->isUserInteractionEnabled() && label.empty()) return;
        d.role = AccessibleRole::PushButton;
        d.name = !label.empty() ? label : view.toolTip();
        d.actions = {"press"};
        d.leaf = true;
    } else if (auto cell = dynamic_cast<const TableViewCell*>(&view)) {
        describeCell(*cell, d);
    } else if (dynamic_cast<const TableView*>(&view)) {
        d.role = AccessibleRole::List;
        d.name = !label.empty() ? label : screenTitle(view);
    } else if (auto web = dynamic_cast<const WebView*>(&view)) {
        d.role = AccessibleRole::Document;
        d.name = !label.empty() ? label : web->title();
        d.text = web->text();
    } else if (dynamic_cast<const ScrollView*>(&view)) {
        d.role = AccessibleRole::ScrollPane;
        d.name = label;
    } else if (auto text = dynamic_cast<const Label*>(&view)) {
        // An empty label says nothing; a label's text is its name.
        if (text->text().empty() && label.empty()) return;
        d.role = AccessibleRole::Label;
        // A label named for what it measures says its reading as its description.
        d.name = !label.empty() ? label : text->text();
        // Labelled "Length" and showing "0:30", it is named "Length" and described as "0:30".
        // Without a label the text is already the name, and the description stays empty rather
        // than repeat it.
        if (!label.empty()) d.description = text->text();
        d.text = text->text();
        d.leaf = true;
    } else if (dynamic_cast<const ImageView*>(&view)) {
        // Pictures are decoration unless described.
        if (label.empty()) return;
        d.role = AccessibleRole::Image;
        d.name = label;
        d.leaf = true;
    } else if (dynamic_cast<const NavigationBar*>(&view)) {
        // The bar keeps its title and buttons together, apart from the screen's own.
        d.role = AccessibleRole::Panel;
        d.name = label;
    } else if (!label.empty()) {
        // Any other view becomes an element only when labelled; plain containers keep the role
        // they came with.
        d.role = AccessibleRole::Panel;
        d.name = label;
    }
}

// The amender runs last and may change role and leaf as well, which alters the shape of the tree
// accessibleChildren builds.
AccessibleDescription accessibleDescription(const View& view) {
    AccessibleDescription d;
    view.describeAccessibility(d);
    if (const auto& amend = view.accessibilityAmender()) amend(d);
    return d;
}

// Requires a window above the view and nothing hidden or transparent on the way up to it. Position
// isn't checked, so a view scrolled out of sight still counts. Empty bounds rule a view out,
// unless it is the window itself.
bool isShownForAccessibility(const View& view) {
    for (const View* v = &view; v; v = v->superviewRaw()) {
        if (v->isHidden() || v->alpha() < 0.01) return false;
        if (dynamic_cast<const Window*>(v)) return !view.bounds().isEmpty() || &view == v;
    }
    return false;
}

namespace {
// Appends the nearest described views below `view`. An unlabelled container with two buttons adds
// the two buttons, not itself.
void collectChildren(const View& view, std::vector<ViewPtr>& out) {
    for (const auto& sub : view.subviews()) {
        if (sub->isHidden() || sub->alpha() < 0.01) continue;
        // The tool tip repeats the name of what it points at.
        if (auto window = dynamic_cast<const Window*>(&view); window && window->toolTipView() == sub) continue;
        if (accessibleDescription(*sub).role != AccessibleRole::None) out.push_back(sub);
        else collectChildren(*sub, out);
    }
}
}  // namespace

std::vector<ViewPtr> accessibleChildren(const View& view) {
    std::vector<ViewPtr> out;
    if (accessibleDescription(view).leaf) return out;
    collectChildren(view, out);
    // A list's rows in the order of the list, whatever the order its cells were laid out in.
    if (auto table = dynamic_cast<const TableView*>(&view)) {
        auto row = [table](const ViewPtr& v) {
            auto cell = dynamic_cast<const TableViewCell*>(v.get());
            auto at = cell ? table->indexPathForCell(cell) : std::nullopt;
            // Children without an index path get a key beyond any real row and so come last; the
            // stable sort keeps them in the order they were found.
            return at.value_or(IndexPath{1 << 30, 0});
        };
        std::stable_sort(out.begin(), out.end(), [&](const ViewPtr& a, const ViewPtr& b) { return row(a) < row(b); });
        return out;
    }
    // Elsewhere in the order Tab walks.
    return inReadingOrder(std::move(out));
}

// The view's own handler goes first and can replace the standard behaviour. False means that
// nothing was done: an unknown action, a disabled control or a cell outside a table.
bool performAccessibleAction(View& view, const std::string& action) {
    if (view.performAccessibilityAction(action)) return true;
    if (auto field = dynamic_cast<TextField*>(&view)) {
        if (action != "activate" || !field->isEnabled()) return false;
        // The field has the focus before it is given the Return key.
        setFocusedView(field->sharedAs<View>());
        field->handleKey(EditingKey::Return);
        return true;
    }
    if (auto control = dynamic_cast<Control*>(&view)) {
        if ((action != "press" && action != "toggle") || !control->isEnabled()) return false;
        // Sends the event of a finger lifted inside the control, so the handlers for a tap run
        // unchanged.
        control->sendActionsForControlEvents(ControlEvent::TouchUpInside);
        return true;
    }
    if (auto cell = dynamic_cast<TableViewCell*>(&view); cell && action == "activate") {
        TableView* table = tableOfCell(*cell);
        auto row = table ? table->indexPathForCell(cell) : std::nullopt;
        if (!row) return false;
        // Goes through the table as a tap does, rather than only marking the cell selected.
        table->selectRowAsTapped(*row);
        return true;
    }
    return false;
}

// Replaces the whole content and leaves the focus in the field. True means the text was handed
// over; what the field made of it isn't checked.
bool setAccessibleText(View& view, const std::string& text) {
    auto field = dynamic_cast<TextField*>(&view);
    if (!field || !field->isEnabled()) return false;
    setFocusedView(field->sharedAs<View>());
    field->clear();
    field->insertText(text);
    return true;
}

namespace {
AccessibilityObserver& observer() {
    // Built on first use, so it is ready even for a call made while other globals are still being
    // initialised.
    static AccessibilityObserver o;
    return o;
}
}  // namespace

// There is one slot: a new observer replaces the last, and an empty function turns notifications
// off.
void setAccessibilityObserver(AccessibilityObserver o) { observer() = std::move(o); }
bool hasAccessibilityObserver() { return static_cast<bool>(observer()); }

// Calls the observer directly, before returning to the caller. With none set the notification is
// dropped, not kept for later.
void postAccessibilityNotification(AccessibilityNotification notification, View* view, const std::string& text) {
    if (auto& o = observer()) o(notification, view, text);
}

}  // namespace ui
