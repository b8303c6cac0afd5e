#pragma once
// Keyboard focus: the one control, field or list that takes Return, Space and the arrows before
// the screen does, shown by a ring drawn over everything. Tab walks a screen's focusable views in
// reading order (Shift+Tab backwards); Up/Down move a list's keyboard row, Return picks it. A
// text field with the keyboard is the focus while it edits.
#include <optional>

#include "platform/ui/Color.h"
#include "platform/ui/View.h"

namespace ui {

struct KeyCommand;

inline const Color kFocusRingColor{0.23, 0.56, 1.0, 0.95};

// The focused view, if it is still shown in the key window.
ViewPtr focusedView();
// Focusing a text field gives it the keyboard; focusing anything else takes it from the field.
void setFocusedView(const ViewPtr& view);
// Enabled controls (buttons, text fields) and lists with rows that are shown and can be touched,
// in the order of the view tree under `root`.
std::vector<ViewPtr> focusableViews(const View& root);
// The views in reading order, as Tab walks them (screen readers read a screen the same way).
std::vector<ViewPtr> inReadingOrder(std::vector<ViewPtr> views);
// Where the ring goes, in window coordinates: around the focused view, or around a focused list's
// keyboard row.
std::optional<Rect> focusRingRect();
// The keyboard rows of the shown lists that do not have the focus themselves (the picker's list
// while its search field edits), in window coordinates: every list shows the row Up and Down
// stand on, which Return picks.
std::vector<Rect> keyboardRowRects();
// Marks the ring's and the keyboard rows' last and current places for redrawing.
void focusRingChanged();
// The views the keyboard works on: the frontmost shown layer of the key window (the navigation
// controller's view, a presented sheet).
ViewPtr keyboardLayer();

// Steps of the key chain (KeyCommand.cpp): keys a list takes even while its search field edits
// (Up, Down, and Return once a row is chosen), keys the focus takes before the screen, and
// what the arrows and Return do when neither the focus nor the screen answered.
bool handleListKeyOverField(const KeyCommand& command);
bool handleFocusKey(const KeyCommand& command);
bool handleUnansweredKey(const KeyCommand& command);

}  // namespace ui
