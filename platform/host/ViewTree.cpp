/*
 * Reads the live view tree so that scripts can find views, test what is shown and dump the whole
 * tree as JSON. The finders and the dump first lay the tree out, then go down from the window,
 * parents before children and siblings in subview order. Since the finders overwrite earlier
 * matches, the last one visited wins. The small predicates work on the tree as it stands and do no
 * layout themselves, so a caller that uses them alone depends on frames that are already settled.
 * Nothing is cached between calls.
 */
#include "platform/host/ViewTree.h"

#include <functional>

#include "platform/outside/DesktopServices.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/Focus.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/WebView.h"

namespace host {

using ui::View;
using ui::ViewPtr;

std::shared_ptr<ui::ViewController> visibleScreen() { return ui::visibleViewController(); }

// Empty when there is no visible controller, so the dump's "screen" is then an empty string, not
// null.
std::string visibleScreenClass() {
    auto vc = visibleScreen();
    return vc ? vc->className() : std::string();
}

// The casts are tried in order and the first match decides. No value means the view is of a kind
// that carries no text, while an empty string is a label, button, web view or field that shows
// nothing at the moment.
std::optional<std::string> textOf(const View& view) {
    if (auto label = dynamic_cast<const ui::Label*>(&view)) return label->text();
    if (auto button = dynamic_cast<const ui::Button*>(&view)) return button->currentTitle();
    if (auto web = dynamic_cast<const ui::WebView*>(&view)) return web->text();
    if (auto field = dynamic_cast<const ui::TextField*>(&view)) return field->text();
    return std::nullopt;
}

// An empty string covers both a view that cannot show an image and one that has none set. For a
// button the foreground image takes precedence over the background.
std::string imageNameOf(const View& view) {
    if (auto iv = dynamic_cast<const ui::ImageView*>(&view)) return iv->image() ? iv->image()->name() : "";
    if (auto button = dynamic_cast<const ui::Button*>(&view)) {
        if (auto img = button->currentImage()) return img->name();
        if (auto img = button->currentBackgroundImage()) return img->name();
    }
    return {};
}

// Climbs from the view to the window, so one hidden or transparent ancestor is enough to hide it.
// Alpha is tested at each level, not multiplied: a view at 0.05 inside a parent at 0.1 still
// counts as shown.
bool isShown(const View& view, const ui::Window& window) {
    for (const View* v = &view; v; v = v->superviewRaw()) {
        if (v->isHidden() || v->alpha() < 0.01) return false;
        if (v == &window) {
            // Reached only once the whole chain has passed. An empty view is rejected, and one
            // that is partly inside the window is accepted.
            ui::Rect inWindow = view.convertRectToView(view.bounds(), nullptr);
            return !view.bounds().isEmpty() && inWindow.intersects(window.bounds());
        }
    }
    // The chain ended without meeting this window, so the view is detached or belongs to another
    // one.
    return false;
}

// The alert's box itself counts as well as everything below it; an alert without a box is passed
// over.
bool isInAlert(const View& view) {
    for (auto& alert : ui::Application::sharedApplication().visibleAlerts())
        if (auto box = alert->alertView(); box && (box.get() == &view || view.isDescendantOfView(box.get()))) return true;
    return false;
}

namespace {
// Depth first, parent before children. A visitor cannot stop the walk: its return ends only the
// visit to that one view.
void walk(const ViewPtr& view, const std::function<void(const ViewPtr&)>& visit) {
    visit(view);
    for (auto& sub : view->subviews()) walk(sub, visit);
}
}  // namespace

void layoutTree(View& view) {
    view.layoutIfNeeded();
    // Read after the parent's own layout, which may add or replace subviews, and copied so that
    // the loop keeps its list and its views even if a child's layout changes the parent's.
    auto subs = view.subviews();
    for (auto& sub : subs) layoutTree(*sub);
}

ViewPtr findViewByText(ui::Window& window, const std::string& text) {
    layoutTree(window);
    ViewPtr control, other;
    // The window must be owned by a shared_ptr, or shared_from_this throws.
    walk(std::static_pointer_cast<View>(window.shared_from_this()), [&](const ViewPtr& v) {
             auto t = textOf(*v);
             if (!t || *t != text || !isShown(*v, window) || isInAlert(*v)) return;
             // What was typed into a field is not a label to tap (a search for a song's title).
             if (dynamic_cast<ui::TextField*>(v.get())) return;
             // Later matches replace earlier ones within each kind. The two kinds are kept apart
             // so that a button beats a label with the same text even when the label is visited
             // after it.
             if (dynamic_cast<ui::Control*>(v.get())) control = v;
             else other = v;
         });
    return control ? control : other;
}

std::optional<ui::Point> findLinkByText(ui::Window& window, const std::string& text) {
    layoutTree(window);
    std::optional<ui::Point> found;
    walk(std::static_pointer_cast<View>(window.shared_from_this()), [&](const ViewPtr& v) {
        auto web = std::dynamic_pointer_cast<ui::WebView>(v);
        if (!web || !isShown(*web, window) || isInAlert(*web)) return;
        auto link = web->linkWithText(text);
        if (!link) return;
        // The first box of the link that is in view (content coordinates are the bounds').
        for (auto& r : link->rects) {
            // Clipping to the bounds keeps the point on a part of the link that can be seen. With
            // bounds from y 100 to 500 and a box from 480 to 520, the visible part is 480 to 500
            // and the point lies at 490, where the centre of the full box would sit on the very
            // edge.
            ui::Rect visible = r.intersection(web->bounds());
            if (visible.isEmpty()) continue;
            found = web->convertPointToView(ui::Point{visible.midX(), visible.midY()}, nullptr);
            // Leaves only this web view's visit; a match in a web view visited later replaces the
            // point.
            return;
        }
    });
    return found;
}

// Unlike the search by text, this does not leave out views in alerts.
ViewPtr findViewByOutlet(ui::Window& window, const std::string& outlet) {
    layoutTree(window);
    ViewPtr found;
    walk(std::static_pointer_cast<View>(window.shared_from_this()), [&](const ViewPtr& v) {
        if (v->outletName() == outlet && isShown(*v, window)) found = v;
    });
    return found;
}

// Text typed into fields and text in alerts count here, which findViewByText leaves out. Matching
// is by substring and case-sensitive, and an empty `text` matches any shown view that has text,
// even empty text.
bool showsText(ui::Window& window, const std::string& text) {
    layoutTree(window);
    bool found = false;
    walk(std::static_pointer_cast<View>(window.shared_from_this()), [&](const ViewPtr& v) {
        if (found) return;
        auto t = textOf(*v);
        if (t && t->find(text) != std::string::npos && isShown(*v, window)) found = true;
    });
    return found;
}

namespace {
// `told`: the view is not a part of one the screen reader is told of as a whole (a button's title).
nlohmann::json dumpView(const View& view, const View* focus, bool told) {
    nlohmann::json j;
    j["class"] = view.className();
    ui::Rect f = view.convertRectToView(view.bounds(), nullptr);
    j["frame"] = {f.x(), f.y(), f.width(), f.height()};
    j["hidden"] = view.isHidden();
    if (auto web = dynamic_cast<const ui::WebView*>(&view)) {
        j["url"] = web->loadedURL();
        j["title"] = web->title();
    }
    j["alpha"] = view.alpha();
    if (auto control = dynamic_cast<const ui::Control*>(&view)) {
        j["enabled"] = control->isEnabled();
        j["selected"] = control->isSelected();
        j["highlighted"] = control->isHighlighted();
    }
    // The button is tested first because textOf answers for buttons too; without this order its
    // title would appear under "text".
    if (auto button = dynamic_cast<const ui::Button*>(&view)) j["title"] = button->currentTitle();
    else if (auto t = textOf(view)) j["text"] = *t;
    if (auto image = imageNameOf(view); !image.empty()) j["image"] = image;
    if (auto field = dynamic_cast<const ui::TextField*>(&view)) {
        j["placeholder"] = field->placeholder();
        j["editing"] = field->isFirstResponder();
    }
    if (auto scroll = dynamic_cast<const ui::ScrollView*>(&view)) {
        ui::Point offset = scroll->contentOffset();
        ui::Size content = scroll->contentSize();
        j["contentOffset"] = {offset.x, offset.y};
        j["contentSize"] = {content.width, content.height};
        j["zoomScale"] = scroll->zoomScale();
    }
    if (auto table = dynamic_cast<const ui::TableView*>(&view); table && table->keyboardRow())
        j["keyboardRow"] = {table->keyboardRow()->section, table->keyboardRow()->row};
    if (&view == focus) j["focused"] = true;
    if (!view.toolTip().empty()) j["toolTip"] = view.toolTip();
    // What a screen reader is told of the view (nothing for views it is not told of).
    const auto a11y = ui::accessibleDescription(view);
    // `told` limits only role and name; the other keys are written for parts of a leaf as well.
    if (told && a11y.role != ui::AccessibleRole::None) {
        j["role"] = ui::accessibleRoleName(a11y.role);
        j["name"] = a11y.name;
    }
    if (!view.outletName().empty()) j["outlet"] = view.outletName();
    if (auto vc = ui::ViewController::controllerForView(&view)) j["controller"] = vc->className();
    nlohmann::json children = nlohmann::json::array();
    // Once a view is a leaf to the screen reader, `told` is false for its whole subtree, however
    // deep, because each level passes the value on.
    for (auto& sub : view.subviews()) children.push_back(dumpView(*sub, focus, told && !a11y.leaf));
    j["children"] = std::move(children);
    return j;
}
}  // namespace

// Layout comes first so that the frames written below are the settled ones.
nlohmann::json dumpViewTree(ui::Window& window) {
    layoutTree(window);
    nlohmann::json root;
    root["screen"] = visibleScreenClass();
    nlohmann::json alerts = nlohmann::json::array();
    for (auto& alert : ui::Application::sharedApplication().visibleAlerts())
        alerts.push_back({{"title", alert->title()}, {"message", alert->message()}, {"buttons", alert->buttonTitles()},
                          {"tag", alert->tag()}});
    root["alerts"] = std::move(alerts);
    // What a headless run would have opened in a browser, oldest first.
    nlohmann::json opened = nlohmann::json::array();
    for (const auto& url : ui::Application::sharedApplication().openedURLs()) opened.push_back(url.absoluteString());
    root["openedURLs"] = std::move(opened);
    // The files the file manager was asked to show ("Show in Folder").
    root["shownInFileManager"] = outside::DesktopServices::shownItems();
    root["device"] = ui::Device::currentDevice().name();
    root["scale"] = ui::Screen::mainScreen().scale();
    // The view the keyboard's Tab, Return and arrows go to first, by outlet or class.
    auto focus = ui::focusedView();
    if (focus) root["focus"] = focus->outletName().empty() ? focus->className() : focus->outletName();
    else root["focus"] = nullptr;
    auto tip = window.toolTipView();
    if (auto label = std::dynamic_pointer_cast<ui::Label>(tip)) root["toolTip"] = label->text();
    else root["toolTip"] = nullptr;
    // Stays null unless the screen writes something into it, and then the "state" key is left out
    // altogether, unlike "focus" and "toolTip", which are written as null.
    nlohmann::json state;
    if (auto screen = visibleScreen()) screen->describeState(state);
    if (!state.is_null()) root["state"] = std::move(state);
    root["window"] = dumpView(window, focus.get(), true);
    return root;
}

}  // namespace host
