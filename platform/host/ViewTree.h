#pragma once
// Looking at what the application shows: the visible screen, views by text or outlet name, the
// view tree as JSON. Used by the headless host's script commands.
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace host {

// The screen the user sees: the top of the navigation stack, or what is presented over it.
std::shared_ptr<ui::ViewController> visibleScreen();
std::string visibleScreenClass();

// The text a view shows: a label's text, a button's current title, a web view's text.
std::optional<std::string> textOf(const ui::View& view);
// The name of the image a view shows (image view, or a button's image or background).
std::string imageNameOf(const ui::View& view);

// Not hidden or transparent up to the window, with some of it inside the window.
bool isShown(const ui::View& view, const ui::Window& window);
// True for views of an alert on screen (alert buttons are tapped with alert-button only).
bool isInAlert(const ui::View& view);

// The top-most shown view outside alerts whose text or title is `text`; controls win over labels.
ui::ViewPtr findViewByText(ui::Window& window, const std::string& text);
// The centre, in window points, of a link shown in a web view whose text is `text`.
std::optional<ui::Point> findLinkByText(ui::Window& window, const std::string& text);
// The top-most shown view that fills the outlet `outlet`.
ui::ViewPtr findViewByOutlet(ui::Window& window, const std::string& outlet);
// Whether any shown view's text equals or contains `text`.
bool showsText(ui::Window& window, const std::string& text);

// Lays out every view of the tree (the renderer does this before drawing).
void layoutTree(ui::View& view);

// {"screen", "alerts": [{title, message, buttons}], "openedURLs", "shownInFileManager", "device",
// "scale", "state" (the visible screen's own, when it tells one), "window": view
// tree}; each view: class, frame in window points, hidden, alpha, enabled/selected/highlighted for
// controls, text, title, image, outlet, children; a web view adds its page's url and title.
nlohmann::json dumpViewTree(ui::Window& window);

}  // namespace host
