/*
 * Decides which view holds the keyboard focus and turns Tab, arrow, Return and Space keys into
 * focus moves, list row moves and control actions. The focus is stored weakly together with the
 * screen it was set on, and focusedView checks both again on each query, with an editing text
 * field taking precedence. focusableViews gathers the possible stops in reading order, which
 * serves both Tab and the search for the first list. focusRingChanged keeps the last marked
 * rectangles so that the old places are redrawn too. The key handlers return true when they used
 * the key and false to leave it to others.
 */
#include "platform/ui/Focus.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/ui/Accessibility.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

std::weak_ptr<View>& storedFocus() {
    // Held weakly, so focus does not keep a removed view alive; it then simply reads as no focus.
    static std::weak_ptr<View> focus;
    return focus;
}

// The screen that was in front when the focus was set: focus belongs to one screen.
std::weak_ptr<ViewController>& focusScreen() {
    static std::weak_ptr<ViewController> screen;
    return screen;
}

// The ring's place when it was last marked, to clear it when it moves.
std::optional<Rect>& lastRing() {
    static std::optional<Rect> ring;
    return ring;
}

// The keyboard rows' places when they were last marked.
std::vector<Rect>& lastRows() {
    static std::vector<Rect> rows;
    return rows;
}

bool isShownIn(const View& view, const Window& window) {
    // Each ancestor up to and including the window must be visible and accept interaction. A view
    // whose chain never reaches the window is not shown. Being scrolled out of sight is not
    // tested.
    for (const View* v = &view; v; v = v->superviewRaw()) {
        if (v->isHidden() || v->alpha() < 0.01 || !v->isUserInteractionEnabled()) return false;
        if (v == &window) return !view.bounds().isEmpty();
    }
    return false;
}

bool isFocusable(const View& view) {
    if (auto table = dynamic_cast<const TableView*>(&view)) {
        // A list is a stop only if some section has a row; an empty one would give the arrow keys
        // nothing to move through.
        for (int s = 0; s < table->numberOfSections(); ++s)
            if (table->numberOfRowsInSection(s) > 0) return true;
        return false;
    }
    auto control = dynamic_cast<const Control*>(&view);
    return control && control->isEnabled();
}

void collect(const View& view, const Window& window, std::vector<ViewPtr>& out) {
    if (view.isHidden() || view.alpha() < 0.01 || !view.isUserInteractionEnabled()) return;
    // isShownIn also checks the ancestors above the root of the search, which this recursion never
    // visits. A view that fails only for empty bounds is no stop, but its subviews are still
    // searched.
    if (isFocusable(view) && isShownIn(view, window)) {
        out.push_back(const_cast<View&>(view).sharedAs<View>());
        // A list's cells are its rows, not stops of their own.
        if (dynamic_cast<const TableView*>(&view)) return;
    }
    for (const auto& sub : view.subviews()) collect(*sub, window, out);
}

std::shared_ptr<TableView> focusedTable() { return std::dynamic_pointer_cast<TableView>(focusedView()); }

// The first list under the keyboard layer with rows: what Up and Down reach with nothing focused.
std::shared_ptr<TableView> firstTable() {
    auto layer = keyboardLayer();
    if (!layer) return nullptr;
    // The views come in reading order, so this is the topmost list, and the leftmost within its
    // row.
    for (auto& v : focusableViews(*layer))
        if (auto table = std::dynamic_pointer_cast<TableView>(v)) return table;
    return nullptr;
}

bool isArrow(const KeyCommand& c) { return c.is("up") || c.is("down"); }

}  // namespace

ViewPtr keyboardLayer() {
    auto window = Application::sharedApplication().keyWindow();
    if (!window) return nullptr;
    // Later subviews lie in front, so the last visible one wins. The tooltip is skipped, or
    // showing one would take the keys away from the screen beneath it.
    ViewPtr front;
    for (const auto& sub : window->subviews())
        if (!sub->isHidden() && sub->alpha() >= 0.01 && sub != window->toolTipView()) front = sub;
    return front;
}

ViewPtr focusedView() {
    if (auto field = TextField::firstResponder()) return field;
    auto view = storedFocus().lock();
    auto window = Application::sharedApplication().keyWindow();
    // The stored pointer is not cleared when a check fails, so focus returns if the view is shown
    // again with the same screen in front.
    if (!view || !window || !isShownIn(*view, *window)) return nullptr;
    // Focus left behind on a screen that is no longer in front does not count.
    auto layer = keyboardLayer();
    if (!layer || !view->isDescendantOfView(layer.get())) return nullptr;
    if (focusScreen().lock() != visibleViewController()) return nullptr;
    return view;
}

void setFocusedView(const ViewPtr& view) {
    auto field = std::dynamic_pointer_cast<TextField>(view);
    // The old field stops editing before a new one starts. Focusing the field already being edited
    // leaves it alone, and a null view ends editing and clears the focus.
    if (auto editing = TextField::firstResponder(); editing && editing != field) editing->resignFirstResponder();
    if (field) field->becomeFirstResponder();
    // Stored before focusRingChanged, which reads the focus back through focusedView to place the
    // ring.
    storedFocus() = view;
    focusScreen() = visibleViewController();
    focusRingChanged();
    postAccessibilityNotification(AccessibilityNotification::FocusChanged, view.get());
}

std::vector<ViewPtr> focusableViews(const View& root) {
    std::vector<ViewPtr> out;
    auto window = root.window();
    // A root outside any window yields no stops.
    if (window) collect(root, *window, out);
    return inReadingOrder(std::move(out));
}

std::vector<ViewPtr> inReadingOrder(std::vector<ViewPtr> out) {
    // Rows of views top to bottom, each left to right (the bar above the screen comes first though
    // it is added last). Views of different heights side by side (a big Play between smaller
    // buttons) are one row: a view whose middle lies within the row's first view's height joins it.
    auto frame = [](const ViewPtr& v) { return v->convertRectToView(v->bounds(), nullptr); };
    std::stable_sort(out.begin(), out.end(), [&](const ViewPtr& a, const ViewPtr& b) {
        // Rounding lets tops that differ by a fraction of a point tie, and the stable sort then
        // keeps their collected order.
        return std::round(frame(a).minY()) < std::round(frame(b).minY());
    });
    std::vector<ViewPtr> ordered;
    ordered.reserve(out.size());
    for (size_t start = 0; start < out.size();) {
        // Example: a Play button spans y 100 to 180 and a small one 120 to 160. The small one's
        // middle, 140, lies within Play's height, so both form one row, ordered by x. A view from
        // 200 to 240 has its middle at 220 and starts the next row.
        const Rect first = frame(out[start]);
        size_t end = start + 1;
        while (end < out.size()) {
            const double middle = frame(out[end]).midY();
            // Measured against the row's first view, not the row as it grows, so a chain of
            // overlapping views cannot pull the whole page into one row.
            if (middle < first.minY() || middle > first.maxY()) break;
            ++end;
        }
        std::stable_sort(out.begin() + long(start), out.begin() + long(end),
                         [&](const ViewPtr& a, const ViewPtr& b) { return frame(a).minX() < frame(b).minX(); });
        ordered.insert(ordered.end(), out.begin() + long(start), out.begin() + long(end));
        start = end;
    }
    return ordered;
}

std::optional<Rect> focusRingRect() {
    auto view = focusedView();
    if (!view) return std::nullopt;
    if (auto table = std::dynamic_pointer_cast<TableView>(view)) {
        auto row = table->keyboardRow();
        if (!row) return table->convertRectToView(table->bounds(), nullptr);
        // Clipped to the visible part of the list; a row scrolled fully out of view has no ring.
        Rect r = table->rectForRowAtIndexPath(*row).intersection(table->bounds());
        if (r.isEmpty()) return std::nullopt;
        return table->convertRectToView(r, nullptr);
    }
    // The ring sits 2 points outside the view: 100 by 40 at (10, 20) becomes 104 by 44 at (8, 18).
    return view->convertRectToView(view->bounds(), nullptr).insetBy(-2, -2);
}

std::vector<Rect> keyboardRowRects() {
    std::vector<Rect> out;
    auto layer = keyboardLayer();
    if (!layer) return out;
    auto focused = focusedView();
    for (auto& v : focusableViews(*layer)) {
        auto table = std::dynamic_pointer_cast<TableView>(v);
        // The focused list is left out because focusRingRect already covers its row.
        if (!table || table == focused) continue;
        auto row = table->keyboardRow();
        if (!row) continue;
        Rect r = table->rectForRowAtIndexPath(*row).intersection(table->bounds());
        if (!r.isEmpty()) out.push_back(table->convertRectToView(r, nullptr));
    }
    return out;
}

void focusRingChanged() {
    auto window = Application::sharedApplication().keyWindow();
    if (!window) return;
    auto now = focusRingRect();
    // Both the old and the new place are invalidated, one to erase the ring and one to draw it, so
    // the old value must be read before it is replaced.
    if (lastRing()) window->invalidateRect(*lastRing());
    if (now) window->invalidateRect(*now);
    lastRing() = now;
    auto rows = keyboardRowRects();
    for (const auto& r : lastRows()) window->invalidateRect(r);
    for (const auto& r : rows) window->invalidateRect(r);
    lastRows() = std::move(rows);
}

bool handleListKeyOverField(const KeyCommand& command) {
    auto field = TextField::firstResponder();
    if (!field || dynamic_cast<TextView*>(field.get())) return false;
    auto layer = keyboardLayer();
    // A field behind the front layer must not steer the list in front of it.
    if (!layer || !field->isDescendantOfView(layer.get())) return false;
    // A one-line field has no use for Up and Down: they walk the list its text filters.
    if (isArrow(command)) {
        auto table = firstTable();
        if (!table) return false;
        // The key counts as used even if the row cannot move further, so it is not passed on at
        // either end of the list.
        table->moveKeyboardRow(command.is("up") ? -1 : 1);
        return true;
    }
    if (command.is("return")) {
        auto table = firstTable();
        // With no row picked, Return is left for others to answer.
        if (!table || !table->keyboardRow()) return false;
        return table->selectKeyboardRow();
    }
    return false;
}

bool handleFocusKey(const KeyCommand& command) {
    if (command.is("tab") || command.is("shift+tab")) {
        auto layer = keyboardLayer();
        if (!layer) return false;
        auto stops = focusableViews(*layer);
        if (stops.empty()) return false;
        auto current = focusedView();
        auto it = std::find(stops.begin(), stops.end(), current);
        long at = it == stops.end() ? -1 : long(it - stops.begin());
        const long n = long(stops.size());
        // With three stops, Tab goes from 2 to 0 and Shift+Tab from 0 to (0 - 1 + 3) % 3 = 2;
        // adding n avoids a negative remainder. With no current stop (-1), Tab starts at 0 and
        // Shift+Tab at 2.
        long next = command.shift ? (at < 0 ? n - 1 : (at - 1 + n) % n) : (at + 1) % n;
        setFocusedView(stops[size_t(next)]);
        return true;
    }
    auto focus = focusedView();
    // Apart from Tab, keys pressed in a text field are left unclaimed.
    if (!focus || dynamic_cast<TextField*>(focus.get())) return false;
    if (auto table = std::dynamic_pointer_cast<TableView>(focus)) {
        if (isArrow(command)) return table->moveKeyboardRow(command.is("up") ? -1 : 1);
        if (command.is("return") || command.is("space")) return table->selectKeyboardRow();
        return false;
    }
    if (command.is("return") || command.is("space")) {
        // A control that answers no tap (a marker moved by dragging) leaves the keys to the screen.
        auto control = std::dynamic_pointer_cast<Control>(focus);
        if (!control || !control->hasActionsForControlEvents(ControlEvent::TouchUpInside)) return false;
        // Sends the action alone: no TouchDown, highlight or tracking hook runs for a key press.
        control->sendActionsForControlEvents(ControlEvent::TouchUpInside);
        return true;
    }
    return false;
}

bool handleUnansweredKey(const KeyCommand& command) {
    if (isArrow(command)) {
        if (auto table = firstTable()) {
            setFocusedView(table);
            return table->moveKeyboardRow(command.is("up") ? -1 : 1);
        }
        // A page without rows (a help page, an info page) scrolls a wheel step.
        auto layer = keyboardLayer();
        auto window = Application::sharedApplication().keyWindow();
        if (!layer || !window) return false;
        std::vector<std::shared_ptr<ScrollView>> pages;
        // Parents are collected before their subviews, so an outer page gets the wheel step before
        // one nested inside it. A std::function is used because the lambda calls itself.
        std::function<void(const ViewPtr&)> find = [&](const ViewPtr& v) {
            if (auto scroll = std::dynamic_pointer_cast<ScrollView>(v);
                scroll && scroll->canScrollVertically() && isShownIn(*scroll, *window))
                pages.push_back(scroll);
            for (const auto& sub : v->subviews()) find(sub);
        };
        find(layer);
        for (auto& page : pages)
            if (page->scrollByWheel(0, command.is("up") ? 1 : -1)) return true;
        // A page already at its end still uses up the key.
        return !pages.empty();
    }
    if (command.is("return")) {
        // Return needs a list that has focus; unlike the arrows, it does not fall back to the
        // first list.
        if (auto table = focusedTable()) return table->selectKeyboardRow();
    }
    return false;
}

}  // namespace ui
