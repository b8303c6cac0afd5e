// The view tree on the desktop's accessibility bus: one ATK object per exposed view, made when the
// bridge first asks for it and told of its changes by comparing what the bus was last told with the
// tree as it is now. ATK's bridge (atk-bridge) speaks AT-SPI over D-Bus; nothing of that protocol is
// written here.
#include <atk-bridge.h>
#include <atk/atk.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/AccessibilityEngine.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Focus.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace ui {
namespace {

// App is the root of the accessible tree and Frame stands for the window. View objects mirror
// single views, and Notice is a passing announcement with no view behind it.
enum class Kind { App, Frame, View, Notice };

// What the bus was last told of one object, to tell it of the differences only.
struct Told {
    // False until remember() has stored a first snapshot; tell() stays silent for such an object,
    // having nothing to compare with.
    bool known = false;
    std::string name, description, text;
    // One bit per AtkStateType, built with bit(), so an XOR of two snapshots yields the states
    // that changed.
    std::uint64_t states = 0;
    std::optional<double> value;
    // Set once a client has asked for the child count or a child. Before that tell() does not
    // compare children, so subtrees nobody has looked at cost nothing.
    bool childrenKnown = false;
    // Kept in index order, because the index of a removed child is reported from this old list.
    std::vector<AtkObject*> children;
};

// The C++ side of an ATK object, owned by it and deleted in its finalizer. The view is weak since
// a client's reference can keep the object alive after the view has gone; a failed lock then makes
// it answer as defunct.
struct Node {
    Kind kind = Kind::View;
    // The set the object's type was made with. A GObject cannot change its type, so objectFor
    // compares this with what the view needs now and replaces the object when they differ.
    unsigned interfaces = 0;
    std::weak_ptr<View> view;
    std::string notice;
    Told told;
};

// The parent instance must be the first member, since GObject casts between the two by address.
// GLib allocates the struct without running C++ constructors, so it holds just a plain pointer to
// the Node.
struct TsAccessible {
    AtkObject parent;
    Node* node;
};
struct TsAccessibleClass {
    AtkObjectClass parent_class;
};

Node* nodeOf(gpointer object);
std::shared_ptr<View> viewOf(gpointer object);

// Flags to be combined; the sum picks the GObject type. A control with actions and text is 1 + 2 +
// 4 = 7 and gets the type "TsAccessible7".
enum Interface : unsigned { Component = 1, Action = 2, Text = 4, EditableText = 8, Value = 16, Selection = 32, WindowIface = 64 };

class Bridge;
// ATK's callbacks are plain C functions without a context argument, so they reach the bridge
// through this. start() sets it and clears it again if the bus adaptor fails.
Bridge* g_bridge = nullptr;

// ---- AtkObject

G_DEFINE_TYPE(TsAccessible, ts_accessible, ATK_TYPE_OBJECT)

void ts_accessible_init(TsAccessible* self) { self->node = nullptr; }

// Runs when the last reference goes, which may be a client's rather than the bridge's. The node is
// freed first, then the parent class must get its turn to release the rest.
void ts_accessible_finalize(GObject* object) {
    delete reinterpret_cast<TsAccessible*>(object)->node;
    G_OBJECT_CLASS(ts_accessible_parent_class)->finalize(object);
}

const gchar* objectName(AtkObject* object);
const gchar* objectDescription(AtkObject* object);
AtkObject* objectParent(AtkObject* object);
gint childCount(AtkObject* object);
AtkObject* refChild(AtkObject* object, gint index);
gint indexInParent(AtkObject* object);
AtkRole objectRole(AtkObject* object);
AtkStateSet* refStateSet(AtkObject* object);
AtkAttributeSet* objectAttributes(AtkObject* object);

// The subtypes registered in typeFor have no class initializer of their own; they inherit these
// function pointers because GObject copies the parent's class structure into each subclass.
void ts_accessible_class_init(TsAccessibleClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = ts_accessible_finalize;
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_name = objectName;
    atk->get_description = objectDescription;
    atk->get_parent = objectParent;
    atk->get_n_children = childCount;
    atk->ref_child = refChild;
    atk->get_index_in_parent = indexInParent;
    atk->get_role = objectRole;
    atk->ref_state_set = refStateSet;
    atk->get_attributes = objectAttributes;
}

Node* nodeOf(gpointer object) { return reinterpret_cast<TsAccessible*>(object)->node; }
std::shared_ptr<View> viewOf(gpointer object) {
    Node* node = nodeOf(object);
    // Null for the root and for notices as well as for views that have gone, so callers treat the
    // three alike.
    return node ? node->view.lock() : nullptr;
}

void initComponent(AtkComponentIface* iface);
void initAction(AtkActionIface* iface);
void initText(AtkTextIface* iface);
void initEditableText(AtkEditableTextIface* iface);
void initValue(AtkValueIface* iface);
void initSelection(AtkSelectionIface* iface);
void initWindow(AtkWindowIface*) {}

// One type per set of interfaces, so that an object claims only what it answers.
GType typeFor(unsigned interfaces) {
    // A static GType lasts as long as the process and its name can be registered once, so each
    // combination is created on first use and then looked up here.
    static std::map<unsigned, GType> types;
    if (auto it = types.find(interfaces); it != types.end()) return it->second;
    GTypeQuery query;
    // The subtypes add no fields, so their class and instance sizes are taken from the base type.
    g_type_query(ts_accessible_get_type(), &query);
    GTypeInfo info{};
    info.class_size = static_cast<guint16>(query.class_size);
    info.instance_size = static_cast<guint16>(query.instance_size);
    std::string name = "TsAccessible" + std::to_string(interfaces);
    GType type = g_type_register_static(ts_accessible_get_type(), name.c_str(), &info, GTypeFlags(0));
    auto add = [type](GType iface, auto init) {
        GInterfaceInfo ii{reinterpret_cast<GInterfaceInitFunc>(reinterpret_cast<void (*)()>(+init)), nullptr, nullptr};
        g_type_add_interface_static(type, iface, &ii);
    };
    if (interfaces & Component) add(ATK_TYPE_COMPONENT, initComponent);
    if (interfaces & Action) add(ATK_TYPE_ACTION, initAction);
    if (interfaces & Text) add(ATK_TYPE_TEXT, initText);
    if (interfaces & EditableText) add(ATK_TYPE_EDITABLE_TEXT, initEditableText);
    if (interfaces & Value) add(ATK_TYPE_VALUE, initValue);
    if (interfaces & Selection) add(ATK_TYPE_SELECTION, initSelection);
    if (interfaces & WindowIface) add(ATK_TYPE_WINDOW, initWindow);
    types[interfaces] = type;
    return type;
}

unsigned interfacesOf(const AccessibleDescription& d) {
    unsigned i = Component;
    if (!d.actions.empty()) i |= Action;
    if (d.text) i |= Text;
    if (d.role == AccessibleRole::TextField) i |= EditableText;
    // A slider gets the Value interface even when its description carries no value; valueOf() then
    // answers with a default AccessibleValue.
    if (d.value || d.role == AccessibleRole::Slider) i |= Value;
    if (d.role == AccessibleRole::List) i |= Selection;
    return i;
}

AtkRole atkRole(AccessibleRole role) {
    switch (role) {
        case AccessibleRole::None: return ATK_ROLE_FILLER;
        case AccessibleRole::Panel: return ATK_ROLE_PANEL;
        case AccessibleRole::PushButton: return ATK_ROLE_PUSH_BUTTON;
        case AccessibleRole::ToggleButton: return ATK_ROLE_TOGGLE_BUTTON;
        case AccessibleRole::CheckBox: return ATK_ROLE_CHECK_BOX;
        case AccessibleRole::TextField: return ATK_ROLE_ENTRY;
        case AccessibleRole::List: return ATK_ROLE_LIST;
        case AccessibleRole::ListItem: return ATK_ROLE_LIST_ITEM;
        case AccessibleRole::Label: return ATK_ROLE_LABEL;
        case AccessibleRole::Alert: return ATK_ROLE_ALERT;
        case AccessibleRole::Dialog: return ATK_ROLE_DIALOG;
        case AccessibleRole::PageTab: return ATK_ROLE_PAGE_TAB;
        case AccessibleRole::ScrollPane: return ATK_ROLE_SCROLL_PANE;
        case AccessibleRole::Slider: return ATK_ROLE_SLIDER;
        case AccessibleRole::Image: return ATK_ROLE_IMAGE;
        case AccessibleRole::Document: return ATK_ROLE_DOCUMENT_WEB;
    }
    return ATK_ROLE_UNKNOWN;
}

// The state's number is its bit position, so it must be below 64; refStateSet keeps to the same
// limit when it unpacks the mask.
constexpr std::uint64_t bit(AtkStateType s) { return std::uint64_t(1) << s; }

// The states that change while an object lives, told when they do.
constexpr AtkStateType kTrackedStates[] = {ATK_STATE_ENABLED,  ATK_STATE_SENSITIVE, ATK_STATE_SHOWING, ATK_STATE_VISIBLE,
                                           ATK_STATE_FOCUSED,  ATK_STATE_FOCUSABLE, ATK_STATE_CHECKED, ATK_STATE_PRESSED,
                                           ATK_STATE_SELECTED, ATK_STATE_BUSY,      ATK_STATE_ANIMATED, ATK_STATE_EDITABLE,
                                           ATK_STATE_ACTIVE};

// Serves two directions. Questions from the bus arrive while wait() dispatches GLib and are
// answered from the live view tree through the functions below. Changes travel the other way:
// refresh() and observe() compare that tree with each node's Told snapshot and emit the
// differences. Objects are made lazily by objectFor, which owns the mapping from views. start()
// must succeed before changes are reported, and stop() ends the reporting.
class Bridge final : public AccessibilityEngine {
public:
    foundation::Status start(const AccessibilityHost& host) override;
    void wait(int timeoutMs, int extraFd) override;
    void refresh(bool changed) override;
    // Makes a poll in wait() return early; GLib allows this call from another thread.
    void wakeUp() override { g_main_context_wakeup(g_main_context_default()); }
    void stop() override;

    AtkObject* root() const { return m_app; }
    const AccessibilityHost& host() const { return m_host; }

    // The object of a view (the window's is the frame), made on first use.
    AtkObject* objectFor(const std::shared_ptr<View>& view);
    // Looks up without creating, for changes to views the bus has never asked about. The window is
    // not in this map, its object being m_frame, so it gives null here.
    AtkObject* existingObject(const View* view) const {
        auto it = m_objects.find(view);
        return it == m_objects.end() ? nullptr : it->second;
    }
    std::vector<AtkObject*> childrenOf(AtkObject* object);
    AtkObject* parentOf(AtkObject* object);
    std::uint64_t statesOf(AtkObject* object);
    Rect screenRectOf(AtkObject* object);
    AccessibleDescription describe(AtkObject* object);
    // The view the keyboard works on for the bus: the preferred button of an alert in front, else
    // the focused view.
    std::shared_ptr<View> busFocus();

private:
    AtkObject* make(Kind kind, const std::shared_ptr<View>& view, unsigned interfaces);
    void observe(AccessibilityNotification notification, View* view, const std::string& text);
    void tell(AtkObject* object);
    void remember(AtkObject* object);
    void announce(const std::string& text);
    void withdrawNotice();
    void focusMoved();
    const std::vector<std::shared_ptr<View>>& focusables();

    AccessibilityHost m_host;
    AtkObject* m_app = nullptr;
    AtkObject* m_frame = nullptr;
    AtkObject* m_notice = nullptr;
    foundation::ScopedTimer m_noticeTimer;
    static constexpr double kNoticeSeconds = 5;
    // Holds one reference per object. The key is a bare address that a later view may reuse, so a
    // hit counts only after the node's weak pointer has been checked against the view.
    std::unordered_map<const View*, AtkObject*> m_objects;
    // A borrowed pointer into m_objects or the frame; it is cleared wherever the bridge drops the
    // object it points to.
    AtkObject* m_focused = nullptr;
    // Finding the keyboard stops means a walk over the views, and statesOf needs them for each
    // object. The list is therefore shared within one round of work and thrown away at its edges,
    // since the tree may change between rounds.
    std::optional<std::vector<std::shared_ptr<View>>> m_focusables;
    gint64 m_lastRefresh = 0;
    // Starts true so that the first refresh after start() does a full comparison.
    bool m_dirty = true;
    bool m_started = false;
};

// The caller receives the initial reference. The node is attached only after g_object_new returns,
// so a callback during construction would see a null node, which nodeOf's users such as describe
// and statesOf allow for.
AtkObject* Bridge::make(Kind kind, const std::shared_ptr<View>& view, unsigned interfaces) {
    auto* object = ATK_OBJECT(g_object_new(typeFor(interfaces), nullptr));
    auto* node = new Node;
    node->kind = kind;
    node->view = view;
    node->interfaces = interfaces;
    reinterpret_cast<TsAccessible*>(object)->node = node;
    return object;
}

// Returns a borrowed pointer: callers that hand it to a client must add a reference, as refChild
// does. A call can also replace the existing object for a view, so a pointer obtained earlier may
// no longer be current.
AtkObject* Bridge::objectFor(const std::shared_ptr<View>& view) {
    if (!view) return nullptr;
    if (dynamic_cast<Window*>(view.get())) {
        // One frame object serves whichever window is passed; when another window takes over, the
        // frame is pointed at it and keeps its identity on the bus.
        if (!m_frame) m_frame = make(Kind::Frame, view, Component | WindowIface);
        else nodeOf(m_frame)->view = view;
        return m_frame;
    }
    const unsigned interfaces = interfacesOf(accessibleDescription(*view));
    if (auto it = m_objects.find(view.get()); it != m_objects.end()) {
        if (viewOf(it->second) == view && nodeOf(it->second)->interfaces == interfaces) return it->second;
        // Another view now lives where a gone one did, or the view became another kind of thing
        // (a label that came to be a field): the old object goes, a new one takes its place.
        if (m_focused == it->second) m_focused = nullptr;
        // Clients may still hold the old object, so they are told it is defunct before the bridge
        // gives up its own reference.
        atk_object_notify_state_change(it->second, ATK_STATE_DEFUNCT, TRUE);
        g_object_unref(it->second);
        m_objects.erase(it);
    }
    AtkObject* object = make(Kind::View, view, interfaces);
    m_objects[view.get()] = object;
    // Gives the new object its baseline, so that a later tell() reports changes from this moment
    // rather than nothing at all.
    remember(object);
    return object;
}

std::vector<AtkObject*> Bridge::childrenOf(AtkObject* object) {
    Node* node = nodeOf(object);
    std::vector<AtkObject*> out;
    if (!node) return out;
    if (node->kind == Kind::App) {
        // The root has one child at most, the key window's frame, and none while there is no key
        // window.
        if (auto window = Application::sharedApplication().keyWindow()) out.push_back(objectFor(window));
        return out;
    }
    auto view = node->view.lock();
    if (!view) return out;
    for (auto& child : accessibleChildren(*view)) out.push_back(objectFor(child));
    // The notice goes last so that its coming and going never shifts the index of a real child.
    if (node->kind == Kind::Frame && m_notice) out.push_back(m_notice);
    return out;
}

AtkObject* Bridge::parentOf(AtkObject* object) {
    Node* node = nodeOf(object);
    if (!node || node->kind == Kind::App) return nullptr;
    if (node->kind == Kind::Frame) return m_app;
    if (node->kind == Kind::Notice) return m_frame;
    auto view = node->view.lock();
    if (!view) return nullptr;
    // Climbs past views whose role is None, so a button in a plain container inside a list row
    // reports the row as its parent. The window ends the climb whatever its role.
    for (View* v = view->superviewRaw(); v; v = v->superviewRaw()) {
        if (dynamic_cast<Window*>(v)) return objectFor(v->sharedAs<View>());
        if (accessibleDescription(*v).role != AccessibleRole::None) return objectFor(v->sharedAs<View>());
    }
    return nullptr;
}

const std::vector<std::shared_ptr<View>>& Bridge::focusables() {
    if (!m_focusables) {
        // Filled in before looking for a layer, so the absence of a keyboard layer is cached as an
        // empty list too.
        m_focusables.emplace();
        if (auto layer = keyboardLayer()) *m_focusables = focusableViews(*layer);
    }
    return *m_focusables;
}

std::shared_ptr<View> Bridge::busFocus() {
    auto& alerts = Application::sharedApplication().visibleAlerts();
    if (!alerts.empty()) {
        // The last visible alert is taken as the one in front. With no alert box or a negative
        // preferred index, the ordinary focused view is used.
        auto& alert = alerts.back();
        auto box = alert->alertView();
        int preferred = alert->preferredButtonIndex();
        if (box && preferred >= 0) {
            std::string title = alert->buttonTitleAtIndex(preferred);
            std::shared_ptr<View> found;
            std::function<void(const std::shared_ptr<View>&)> walk = [&](const std::shared_ptr<View>& v) {
                // Buttons are matched by title, as the alert exposes an index and not the button
                // view. The walk visits parents before children and stops at the first match, so
                // of two equal titles the earlier one wins.
                if (auto button = std::dynamic_pointer_cast<Button>(v); button && button->currentTitle() == title) found = v;
                for (auto& sub : v->subviews())
                    if (!found) walk(sub);
            };
            walk(box);
            if (found) return found;
        }
    }
    return focusedView();
}

AccessibleDescription Bridge::describe(AtkObject* object) {
    Node* node = nodeOf(object);
    AccessibleDescription d;
    if (!node) return d;
    // The root and frame leave the role at its default because objectRole answers for them by
    // kind. A view that has gone yields an empty description.
    switch (node->kind) {
        case Kind::App: d.name = m_host.applicationName; break;
        case Kind::Frame: d.name = m_host.windowTitle ? m_host.windowTitle() : m_host.applicationName; break;
        case Kind::Notice:
            d.name = node->notice;
            d.role = AccessibleRole::Label;
            break;
        case Kind::View:
            if (auto view = node->view.lock()) d = accessibleDescription(*view);
            break;
    }
    return d;
}

std::uint64_t Bridge::statesOf(AtkObject* object) {
    Node* node = nodeOf(object);
    if (!node) return bit(ATK_STATE_DEFUNCT);
    if (node->kind == Kind::App) return 0;
    // The frame and notices count as enabled, visible and showing without being measured; for
    // views this is recomputed from scratch below.
    std::uint64_t s = bit(ATK_STATE_ENABLED) | bit(ATK_STATE_SENSITIVE) | bit(ATK_STATE_VISIBLE) | bit(ATK_STATE_SHOWING);
    if (node->kind == Kind::Notice) return s;
    auto view = node->view.lock();
    if (!view) return bit(ATK_STATE_DEFUNCT);
    if (node->kind == Kind::Frame) return s | bit(ATK_STATE_ACTIVE) | bit(ATK_STATE_RESIZABLE);
    AccessibleDescription d = accessibleDescription(*view);
    s = 0;
    if (!(d.states & AccessibleState::Disabled)) s |= bit(ATK_STATE_ENABLED) | bit(ATK_STATE_SENSITIVE);
    // Visible and showing differ: a row scrolled out of sight is still visible, but screenRectOf
    // gives it zero size, so it is not showing.
    if (isShownForAccessibility(*view)) {
        s |= bit(ATK_STATE_VISIBLE);
        Rect r = screenRectOf(object);
        if (r.width() > 0 && r.height() > 0) s |= bit(ATK_STATE_SHOWING);
    }
    const auto& stops = focusables();
    if (std::find(stops.begin(), stops.end(), view) != stops.end()) s |= bit(ATK_STATE_FOCUSABLE);
    // Focusable is added together with focused because an alert's preferred button can be the bus
    // focus without being among the keyboard stops.
    if (busFocus() == view) s |= bit(ATK_STATE_FOCUSED) | bit(ATK_STATE_FOCUSABLE);
    if (d.states & AccessibleState::Checked) s |= bit(ATK_STATE_CHECKED);
    if (d.states & AccessibleState::Pressed) s |= bit(ATK_STATE_PRESSED);
    if (d.states & AccessibleState::Selected) s |= bit(ATK_STATE_SELECTED);
    if (d.states & AccessibleState::Selectable) s |= bit(ATK_STATE_SELECTABLE);
    if (d.states & AccessibleState::Busy) s |= bit(ATK_STATE_BUSY);
    // Playing shows as a pressed toggle that is animated (the play line runs); pressed alone, so
    // that it is said once.
    if (d.states & AccessibleState::Playing) s |= bit(ATK_STATE_PRESSED) | bit(ATK_STATE_ANIMATED);
    if (d.role == AccessibleRole::TextField) {
        s |= bit(ATK_STATE_SINGLE_LINE);
        if (d.states & AccessibleState::Editable) s |= bit(ATK_STATE_EDITABLE);
    }
    if (d.role == AccessibleRole::Slider) s |= bit(ATK_STATE_HORIZONTAL);
    if (d.role == AccessibleRole::Alert) s |= bit(ATK_STATE_MODAL);
    return s;
}

Rect Bridge::screenRectOf(AtkObject* object) {
    Node* node = nodeOf(object);
    if (!node || node->kind == Kind::App) return {};
    Rect window = m_host.windowOnScreen ? m_host.windowOnScreen() : Rect{};
    // A notice has no place of its own on screen and borrows the window's rectangle.
    if (node->kind == Kind::Frame || node->kind == Kind::Notice) return window;
    auto view = node->view.lock();
    auto win = view ? view->window() : nullptr;
    if (!view || !win || !m_host.toScreen) return {};
    // Only the part on screen: cut by every clipping ancestor and by the device screen.
    Rect inWindow = view->convertRectToView(view->bounds(), nullptr);
    Rect visible = inWindow.intersection(view->visibleExtentInRoot()).intersection(win->bounds());
    if (visible.isEmpty()) {
        // Nothing can be seen, so the answer is an empty rectangle at the nearest point of the
        // window. In a 320 by 480 window, a view at (340, -50) is reported at (320, 0), which
        // still tells a client in which direction it lies.
        double x = std::clamp(inWindow.x(), 0.0, win->bounds().width());
        double y = std::clamp(inWindow.y(), 0.0, win->bounds().height());
        Rect at = m_host.toScreen(Rect{x, y, 0, 0});
        return Rect{at.x(), at.y(), 0, 0};
    }
    return m_host.toScreen(visible);
}

// Takes a snapshot without emitting anything. The child fields are left alone, since they record
// what clients have asked for and are kept up by the child queries and tell().
void Bridge::remember(AtkObject* object) {
    Node* node = nodeOf(object);
    if (!node) return;
    AccessibleDescription d = describe(object);
    node->told.known = true;
    node->told.name = d.name;
    node->told.description = d.description;
    node->told.text = d.text.value_or("");
    node->told.value = d.value ? std::optional<double>(d.value->current) : std::nullopt;
    node->told.states = statesOf(object);
}

// Tells the bus what changed in one object since it was last told.
void Bridge::tell(AtkObject* object) {
    Node* node = nodeOf(object);
    if (!node || !node->told.known) return;
    // Copied, because remember() overwrites the snapshot in place. Storing the new state before
    // emitting also means that a question asked during a signal does not meet a stale record.
    Told before = node->told;
    AccessibleDescription d = describe(object);
    remember(object);
    const Told& now = node->told;
    if (now.name != before.name) g_object_notify(G_OBJECT(object), "accessible-name");
    if (now.description != before.description) g_object_notify(G_OBJECT(object), "accessible-description");
    if (now.value != before.value) g_object_notify(G_OBJECT(object), "accessible-value");
    // Text changes are sent as a whole replacement with lengths in characters: "12" becoming "123"
    // is a removal of 2 at offset 0 followed by an insertion of 3 at offset 0.
    if (now.text != before.text) {
        if (!before.text.empty())
            g_signal_emit_by_name(object, "text-remove", 0, gint(g_utf8_strlen(before.text.c_str(), -1)), before.text.c_str());
        if (!now.text.empty())
            g_signal_emit_by_name(object, "text-insert", 0, gint(g_utf8_strlen(now.text.c_str(), -1)), now.text.c_str());
    }
    // The XOR leaves the bits that flipped, and the new mask supplies the direction.
    for (AtkStateType s : kTrackedStates)
        if ((now.states ^ before.states) & bit(s)) atk_object_notify_state_change(object, s, (now.states & bit(s)) != 0);
    if (before.childrenKnown) {
        std::vector<AtkObject*> children = childrenOf(object);
        node->told.childrenKnown = true;
        node->told.children = children;
        // Removals carry indices in the old list and additions indices in the new one. From A, B,
        // C to A, C, D this sends remove 1 for B, then add 2 for D. A mere change of order stores
        // the new list but emits no event.
        if (children != before.children) {
            for (size_t i = 0; i < before.children.size(); ++i)
                if (std::find(children.begin(), children.end(), before.children[i]) == children.end())
                    g_signal_emit_by_name(object, "children-changed::remove", gint(i), before.children[i]);
            for (size_t i = 0; i < children.size(); ++i)
                if (std::find(before.children.begin(), before.children.end(), children[i]) == before.children.end())
                    g_signal_emit_by_name(object, "children-changed::add", gint(i), children[i]);
        }
    }
}

// Meant to be called often. The dirty flag is cleared only when a comparison is really made, so a
// change that arrives within the waiting time is kept for a later call.
void Bridge::refresh(bool changed) {
    if (changed) m_dirty = true;
    if (!m_started || !m_dirty) return;
    gint64 now = g_get_monotonic_time();
    // A few times a second is soon enough for a listener and costs nothing while playing.
    if (now - m_lastRefresh < 150000) return;
    m_lastRefresh = now;
    m_dirty = false;
    m_focusables.reset();
    // Objects of views that are gone say so and are dropped.
    for (auto it = m_objects.begin(); it != m_objects.end();) {
        if (viewOf(it->second)) {
            ++it;
            continue;
        }
        if (m_focused == it->second) m_focused = nullptr;
        atk_object_notify_state_change(it->second, ATK_STATE_DEFUNCT, TRUE);
        g_object_unref(it->second);
        it = m_objects.erase(it);
    }
    // The frame is told separately because it is not in m_objects.
    if (m_frame) tell(m_frame);
    std::vector<AtkObject*> objects;
    objects.reserve(m_objects.size());
    // Held meanwhile: telling one object may replace another.
    for (auto& [view, object] : m_objects) objects.push_back(ATK_OBJECT(g_object_ref(object)));
    // Works on a copy of the list, since tell() can reach objectFor, which inserts into and erases
    // from m_objects and would upset a loop over the map itself.
    for (AtkObject* object : objects) {
        tell(object);
        g_object_unref(object);
    }
    focusMoved();
}

// Called at once on a focus notification and at the end of each refresh, which catches focus that
// moved without one, for example when a focused view disappeared.
void Bridge::focusMoved() {
    m_focusables.reset();
    auto view = busFocus();
    AtkObject* now = view ? objectFor(view) : nullptr;
    if (now == m_focused) return;
    // The old object is told first, so clients hear the focus leave before they hear it arrive.
    if (m_focused) tell(m_focused);
    m_focused = now;
    if (now) {
        // An object the bus was told of as focused already has no change to tell: say it anyway.
        bool toldFocused = (nodeOf(now)->told.states & bit(ATK_STATE_FOCUSED)) != 0;
        // A newly made object is the usual such case: objectFor has just recorded it as focused,
        // so tell() finds no difference and only the explicit notification below reaches the
        // client.
        tell(now);
        if (toldFocused) atk_object_notify_state_change(now, ATK_STATE_FOCUSED, TRUE);
    }
}

// A notice is a notification object at the end of the frame, shown once and taken away a few
// seconds later, so that reading the window later does not find old news.
void Bridge::announce(const std::string& text) {
    if (!m_frame) return;
    // There is one notice at a time; a new one ends the previous one early and stops its timer.
    withdrawNotice();
    m_notice = make(Kind::Notice, nullptr, Component);
    nodeOf(m_notice)->notice = text;
    remember(m_notice);
    Node* frame = nodeOf(m_frame);
    // Stored as already told, so the next tell() on the frame does not announce the same addition
    // again. The notice is last in the list, which makes its index the size minus one.
    frame->told.children = childrenOf(m_frame);
    g_signal_emit_by_name(m_frame, "children-changed::add", gint(frame->told.children.size()) - 1, m_notice);
    // Sent by hand because remember() has already recorded the notice as showing, with its name,
    // and a comparison would find nothing new.
    atk_object_notify_state_change(m_notice, ATK_STATE_SHOWING, TRUE);
    g_object_notify(G_OBJECT(m_notice), "accessible-name");
    m_noticeTimer = foundation::RunLoop::main().after(kNoticeSeconds, [this] { withdrawNotice(); });
}

void Bridge::withdrawNotice() {
    m_noticeTimer.invalidate();
    if (!m_notice || !m_frame) return;
    AtkObject* notice = m_notice;
    // Cleared before the signals go out, so a client that asks for the frame's children in
    // response no longer finds the notice.
    m_notice = nullptr;
    Node* frame = nodeOf(m_frame);
    auto& told = frame->told.children;
    if (auto it = std::find(told.begin(), told.end(), notice); it != told.end()) {
        g_signal_emit_by_name(m_frame, "children-changed::remove", gint(it - told.begin()), notice);
        // Dropped from the told list too, or the next tell() would report the removal a second
        // time. The index for the signal has to be taken before this.
        told.erase(it);
    }
    atk_object_notify_state_change(notice, ATK_STATE_DEFUNCT, TRUE);
    // Releases the bridge's reference; the object itself lasts until clients let go of it as well.
    g_object_unref(notice);
}

void Bridge::observe(AccessibilityNotification notification, View* view, const std::string& text) {
    // Even a notification handled at once marks the tree dirty, because the change behind it may
    // have touched other objects that only a full refresh will find.
    m_dirty = true;
    switch (notification) {
        case AccessibilityNotification::FocusChanged: focusMoved(); break;
        case AccessibilityNotification::Announcement: announce(text); break;
        case AccessibilityNotification::AlertShown:
            // The frame goes first, so that a client following its children learns of the alert as
            // a new child before the events about the alert itself.
            if (m_frame) tell(m_frame);
            // Shown, then the keyboard in it: a screen reader says its title, message and button
            // (a notice of its own would say it all twice).
            if (view) {
                AtkObject* alert = objectFor(view->sharedAs<View>());
                atk_object_notify_state_change(alert, ATK_STATE_SHOWING, TRUE);
            }
            focusMoved();
            break;
        case AccessibilityNotification::SelectionChanged:
            // Ignored for a table the bus has not asked about, since nobody would be listening to
            // its object.
            if (auto table = dynamic_cast<TableView*>(view); table && existingObject(table)) {
                AtkObject* list = existingObject(table);
                // The row may have just been scrolled to or reloaded; layout comes first so that
                // its cell can exist when it is looked up below.
                table->layoutIfNeeded();
                g_signal_emit_by_name(list, "selection-changed");
                if (auto row = table->keyboardRow())
                    if (auto cell = table->cellForRowAtIndexPath(*row)) {
                        // The row's new state first, so that whoever reads it on the event
                        // finds it selected.
                        AtkObject* item = objectFor(cell);
                        // The list precedes the row so that a cell new to the list is announced as
                        // its child before it is named as the active one.
                        tell(list);
                        tell(item);
                        g_signal_emit_by_name(list, "active-descendant-changed", item);
                    }
            }
            break;
        default:
            if (view)
                if (AtkObject* object = existingObject(view)) tell(object);
            break;
    }
}

// ---- the root and the toolkit

AtkObject* utilRoot() { return g_bridge ? g_bridge->root() : nullptr; }
const gchar* utilToolkitName() { return "Tonesmith"; }
const gchar* utilToolkitVersion() { return TONESMITH_VERSION; }

foundation::Status Bridge::start(const AccessibilityHost& host) {
    m_host = host;
    g_bridge = this;
    // The class reference is kept, so the overrides stay in place. They and the root object must
    // be ready before the adaptor starts, since it asks ATK for the root.
    auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
    util->get_root = utilRoot;
    util->get_toolkit_name = utilToolkitName;
    util->get_toolkit_version = utilToolkitVersion;
    m_app = make(Kind::App, nullptr, 0);
    if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) {
        g_bridge = nullptr;
        return foundation::Error{"the accessibility bus did not answer"};
    }
    m_started = true;
    // Installed only after the adaptor has answered, so a failed start leaves no observer behind.
    setAccessibilityObserver([this](AccessibilityNotification n, View* v, const std::string& t) { observe(n, v, t); });
    if (auto window = Application::sharedApplication().keyWindow()) {
        AtkObject* frame = objectFor(window);
        remember(frame);
        // The "activate" signal belongs to the window interface, which the frame's type was given
        // in objectFor.
        g_signal_emit_by_name(frame, "activate");
    }
    return {};
}

// Runs one round of GLib's main loop by hand: prepare, query, poll, check, dispatch. Doing the
// poll here lets the application sleep on its own descriptor and the bus at once. Bus questions
// are answered inside the dispatch, on the calling thread.
void Bridge::wait(int timeoutMs, int extraFd) {
    m_focusables.reset();
    GMainContext* context = g_main_context_default();
    // If another thread owns the context, this returns at once without sleeping.
    if (!g_main_context_acquire(context)) return;
    gint priority = 0, timeout = -1;
    g_main_context_prepare(context, &priority);
    std::vector<GPollFD> fds(8);
    gint n;
    // The query returns how many descriptors it has, which may exceed the room offered; the array
    // then grows and the query is repeated. Afterwards it is cut to the n in use.
    while ((n = g_main_context_query(context, priority, &timeout, fds.data(), gint(fds.size()))) > gint(fds.size()))
        fds.resize(size_t(n));
    fds.resize(size_t(n));
    int wait = timeoutMs;
    // GLib reports -1 when it has no deadline. For a caller's limit of 16 ms, a GLib timeout of 5
    // gives 5 and one of -1 leaves 16.
    if (timeout >= 0 && timeout < wait) wait = timeout;
    if (extraFd >= 0) fds.push_back(GPollFD{extraFd, G_IO_IN, 0});
    if (wait != 0 || !fds.empty()) g_poll(fds.data(), guint(fds.size()), wait);
    // The extra descriptor is only there to end the sleep. It is taken off again because the
    // context must check exactly the records it supplied; whether it became readable is left to
    // the caller to find out.
    if (extraFd >= 0) fds.pop_back();
    if (g_main_context_check(context, priority, fds.data(), n)) g_main_context_dispatch(context);
    g_main_context_release(context);
    m_focusables.reset();
}

void Bridge::stop() {
    if (!m_started) return;
    // The observer goes first, so that view changes during shutdown no longer reach the bridge.
    setAccessibilityObserver({});
    m_noticeTimer.invalidate();
    atk_bridge_adaptor_cleanup();
    m_started = false;
    // The host's window goes: nothing may ask it for geometry any more.
    m_host.windowOnScreen = nullptr;
    // Late questions still get an answer: without these functions views have an empty rectangle
    // and the frame falls back to the application's name.
    m_host.toScreen = nullptr;
    m_host.windowTitle = nullptr;
}

// ---- AtkObject's answers

const gchar* keep(AtkObject* object, const std::string& text, int which) {
    // ATK wants strings the object owns: kept on the object until asked again.
    static const char* keys[] = {"ts-name", "ts-description"};
    gchar* copy = g_strdup(text.c_str());
    // Setting the data frees the previous string under the same key. A returned pointer therefore
    // holds until the same question is put to the same object again, and the two keys keep a name
    // from freeing a description.
    g_object_set_data_full(G_OBJECT(object), keys[which], copy, g_free);
    return copy;
}

const gchar* objectName(AtkObject* object) { return keep(object, g_bridge->describe(object).name, 0); }
const gchar* objectDescription(AtkObject* object) { return keep(object, g_bridge->describe(object).description, 1); }
AtkObject* objectParent(AtkObject* object) { return g_bridge->parentOf(object); }

gint childCount(AtkObject* object) {
    auto children = g_bridge->childrenOf(object);
    Node* node = nodeOf(object);
    // From here on tell() reports changes in this object's children, measured against the list
    // just counted.
    node->told.childrenKnown = true;
    node->told.children = children;
    return gint(children.size());
}

AtkObject* refChild(AtkObject* object, gint index) {
    auto children = g_bridge->childrenOf(object);
    Node* node = nodeOf(object);
    node->told.childrenKnown = true;
    node->told.children = children;
    if (index < 0 || size_t(index) >= children.size()) return nullptr;
    // The caller owns the returned reference, as ATK's ref_child demands; childrenOf gives
    // borrowed pointers.
    return ATK_OBJECT(g_object_ref(children[size_t(index)]));
}

gint indexInParent(AtkObject* object) {
    AtkObject* parent = g_bridge->parentOf(object);
    if (!parent) return -1;
    auto siblings = g_bridge->childrenOf(parent);
    auto it = std::find(siblings.begin(), siblings.end(), object);
    // Gives -1 when the parent does not list the object, for instance when the view is no longer
    // exposed there.
    return it == siblings.end() ? -1 : gint(it - siblings.begin());
}

AtkRole objectRole(AtkObject* object) {
    Node* node = nodeOf(object);
    if (!node) return ATK_ROLE_INVALID;
    switch (node->kind) {
        case Kind::App: return ATK_ROLE_APPLICATION;
        case Kind::Frame: return ATK_ROLE_FRAME;
        case Kind::Notice: return ATK_ROLE_NOTIFICATION;
        case Kind::View: break;
    }
    return atkRole(g_bridge->describe(object).role);
}

AtkStateSet* refStateSet(AtkObject* object) {
    AtkStateSet* set = atk_state_set_new();
    std::uint64_t states = g_bridge->statesOf(object);
    for (int s = 0; s < ATK_STATE_LAST_DEFINED && s < 64; ++s)
        if (states & (std::uint64_t(1) << s)) atk_state_set_add_state(set, AtkStateType(s));
    return set;
}

AtkAttributeSet* objectAttributes(AtkObject* object) {
    // ATK frees attribute sets with g_free, so both the record and its strings must come from
    // GLib's allocator and not from new.
    auto attribute = [](const char* name, const std::string& value) {
        auto* a = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
        a->name = g_strdup(name);
        a->value = g_strdup(value.c_str());
        return a;
    };
    AtkAttributeSet* set = g_slist_append(nullptr, attribute("toolkit", "Tonesmith"));
    auto view = viewOf(object);
    if (view && !view->outletName().empty()) set = g_slist_append(set, attribute("id", view->outletName()));
    if (view && (accessibleDescription(*view).states & AccessibleState::Playing)) set = g_slist_append(set, attribute("playing", "true"));
    return set;
}

// ---- Component

void componentExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
    AtkObject* object = ATK_OBJECT(component);
    Rect r = g_bridge->screenRectOf(object);
    if (coords == ATK_XY_WINDOW) {
        Rect window = g_bridge->host().windowOnScreen ? g_bridge->host().windowOnScreen() : Rect{};
        // With the window at (100, 50) on screen, an item at (130, 90) becomes (30, 40). The size
        // is the same in each coordinate system.
        r = Rect{r.x() - window.x(), r.y() - window.y(), r.width(), r.height()};
    } else if (coords == ATK_XY_PARENT) {
        if (AtkObject* parent = g_bridge->parentOf(object)) {
            Rect p = g_bridge->screenRectOf(parent);
            r = Rect{r.x() - p.x(), r.y() - p.y(), r.width(), r.height()};
        }
    }
    // A caller may pass null for values it does not want. Each value is rounded on its own, so a
    // rounded position plus size can differ by one from the rounded far edge.
    if (x) *x = gint(std::lround(r.x()));
    if (y) *y = gint(std::lround(r.y()));
    if (width) *width = gint(std::lround(r.width()));
    if (height) *height = gint(std::lround(r.height()));
}

gboolean componentGrabFocus(AtkComponent* component) {
    auto view = viewOf(component);
    if (!view) return FALSE;
    auto stops = focusableViews(*view->window());
    // Focus is granted only to keyboard stops; other views refuse rather than take a focus the
    // keyboard could not have given them.
    if (std::find(stops.begin(), stops.end(), view) == stops.end()) return FALSE;
    setFocusedView(view);
    return TRUE;
}

AtkLayer componentLayer(AtkComponent* component) {
    Node* node = nodeOf(component);
    return node && node->kind == Kind::Frame ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
}

void initComponent(AtkComponentIface* iface) {
    iface->get_extents = componentExtents;
    iface->grab_focus = componentGrabFocus;
    iface->get_layer = componentLayer;
}

// ---- Action

std::vector<std::string> actionsOf(gpointer object) {
    auto view = viewOf(object);
    return view ? accessibleDescription(*view).actions : std::vector<std::string>{};
}

gint actionCount(AtkAction* action) { return gint(actionsOf(action).size()); }

const gchar* actionName(AtkAction* action, gint i) {
    auto actions = actionsOf(action);
    if (i < 0 || size_t(i) >= actions.size()) return nullptr;
    // Action names are few and fixed: interned, they live as long as the process.
    return g_intern_string(actions[size_t(i)].c_str());
}

gboolean actionDo(AtkAction* action, gint i) {
    auto actions = actionsOf(action);
    if (i < 0 || size_t(i) >= actions.size()) return FALSE;
    // After the reply: what the action starts (a screen, an alert) must not run inside the call.
    std::weak_ptr<View> weak = viewOf(action);
    std::string name = actions[size_t(i)];
    // TRUE means the action was queued, not carried out. The name is captured instead of the index
    // because the list of actions may have changed by the time it runs, and the weak pointer lets
    // a view that has gone in the meantime be skipped.
    foundation::RunLoop::main().post([weak, name] {
        if (auto view = weak.lock()) performAccessibleAction(*view, name);
    });
    return TRUE;
}

void initAction(AtkActionIface* iface) {
    iface->get_n_actions = actionCount;
    iface->get_name = actionName;
    iface->get_localized_name = actionName;
    iface->do_action = actionDo;
}

// ---- Text (offsets in characters)

std::string textOf(gpointer object) {
    auto view = viewOf(object);
    if (!view) return {};
    return accessibleDescription(*view).text.value_or("");
}

// Counts characters, not bytes: "é" is two bytes in UTF-8 and counts as one. ATK offsets are in
// characters while the strings here are indexed by byte, hence the conversions below.
gint charCount(const std::string& text) { return gint(g_utf8_strlen(text.c_str(), gssize(text.size()))); }

// A negative end means the end of the text, and start is clamped to end, so a reversed range is
// empty. For "Ton", 1 to -1 gives "on" and 3 to 2 gives "".
std::string charRange(const std::string& text, gint start, gint end) {
    gint count = charCount(text);
    if (end < 0 || end > count) end = count;
    start = std::clamp(start, 0, end);
    const char* from = g_utf8_offset_to_pointer(text.c_str(), start);
    const char* to = g_utf8_offset_to_pointer(text.c_str(), end);
    return std::string(from, to);
}

gchar* textGet(AtkText* object, gint start, gint end) { return g_strdup(charRange(textOf(object), start, end).c_str()); }
gint textCount(AtkText* object) { return charCount(textOf(object)); }

gint textCaret(AtkText* object) {
    auto view = viewOf(object);
    if (!view) return 0;
    AccessibleDescription d = accessibleDescription(*view);
    std::string text = d.text.value_or("");
    // The description gives the caret in bytes. In "né" a caret at byte 3 is reported as character
    // 2; the min keeps a caret beyond the text from being followed past its end.
    size_t caret = std::min(d.caret, text.size());
    return gint(g_utf8_pointer_to_offset(text.c_str(), text.c_str() + caret));
}

gboolean textSetCaret(AtkText* object, gint offset) {
    auto field = std::dynamic_pointer_cast<TextField>(viewOf(object));
    if (!field) return FALSE;
    std::string text = field->text();
    offset = std::clamp(offset, 0, charCount(text));
    // The reverse of textCaret: the field expects a byte position, so the clamped character offset
    // is turned into a distance from the start of the string.
    field->setCaretPosition(size_t(g_utf8_offset_to_pointer(text.c_str(), offset) - text.c_str()));
    return TRUE;
}

gunichar textCharAt(AtkText* object, gint offset) {
    std::string c = charRange(textOf(object), offset, offset + 1);
    // Past the last character the range is empty and the answer is 0.
    return c.empty() ? 0 : g_utf8_get_char(c.c_str());
}

gchar* textStringAt(AtkText* object, gint offset, AtkTextGranularity granularity, gint* start, gint* end) {
    std::string text = textOf(object);
    gint count = charCount(text);
    // The default is the whole text, which is also the answer for lines, sentences and paragraphs,
    // as just characters and words are told apart.
    gint from = 0, to = count;
    if (granularity == ATK_TEXT_GRANULARITY_CHAR) {
        from = std::clamp(offset, 0, count);
        to = std::min(from + 1, count);
    } else if (granularity == ATK_TEXT_GRANULARITY_WORD) {
        // Words are runs between spaces; the time fields and names have no other breaks worth telling.
        from = std::clamp(offset, 0, count);
        // Both ends grow outwards from the offset until they meet a space. In "ab cd", offset 4
        // gives "cd" from 3 to 5; offset 2, on the space, gives "ab", because the character before
        // it still belongs to a word.
        to = from;
        auto at = [&](gint i) { return g_utf8_get_char(g_utf8_offset_to_pointer(text.c_str(), i)); };
        while (from > 0 && !g_unichar_isspace(at(from - 1))) --from;
        while (to < count && !g_unichar_isspace(at(to))) ++to;
    }
    if (start) *start = from;
    if (end) *end = to;
    return g_strdup(charRange(text, from, to).c_str());
}

gchar* textAtOffset(AtkText* object, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    // Serves the older boundary call through the newer one. Word starts and word ends are treated
    // alike, and boundaries other than characters and words give the whole text.
    AtkTextGranularity g = ATK_TEXT_GRANULARITY_LINE;
    if (boundary == ATK_TEXT_BOUNDARY_CHAR) g = ATK_TEXT_GRANULARITY_CHAR;
    else if (boundary == ATK_TEXT_BOUNDARY_WORD_START || boundary == ATK_TEXT_BOUNDARY_WORD_END) g = ATK_TEXT_GRANULARITY_WORD;
    return textStringAt(object, offset, g, start, end);
}

void initText(AtkTextIface* iface) {
    iface->get_text = textGet;
    iface->get_character_count = textCount;
    iface->get_caret_offset = textCaret;
    iface->set_caret_offset = textSetCaret;
    iface->get_character_at_offset = textCharAt;
    iface->get_string_at_offset = textStringAt;
    iface->get_text_at_offset = textAtOffset;
}

// ---- EditableText

void editableSet(AtkEditableText* object, const gchar* text) {
    if (auto view = viewOf(object)) setAccessibleText(*view, text ? text : "");
}

void editableInsert(AtkEditableText* object, const gchar* text, gint length, gint* position) {
    auto view = viewOf(object);
    if (!view || !text || !position) return;
    std::string now = textOf(object);
    // The length counts bytes, with a negative one meaning text up to its terminator, whereas the
    // position counts characters.
    std::string piece = length < 0 ? std::string(text) : std::string(text, size_t(length));
    gint at = std::clamp(*position, 0, charCount(now));
    // The field has no insertion of its own here, so the whole text is rebuilt: "ac" with "b" at 1
    // is set to "abc", and the caller's position moves on to 2.
    setAccessibleText(*view, charRange(now, 0, at) + piece + charRange(now, at, -1));
    *position = at + charCount(piece);
}

void editableDelete(AtkEditableText* object, gint start, gint end) {
    auto view = viewOf(object);
    if (!view) return;
    std::string now = textOf(object);
    // Keeps what lies before start and from end onwards: deleting 1 to 3 from "hello" leaves
    // "hlo".
    setAccessibleText(*view, charRange(now, 0, start) + charRange(now, end, -1));
}

void initEditableText(AtkEditableTextIface* iface) {
    iface->set_text_contents = editableSet;
    iface->insert_text = editableInsert;
    iface->delete_text = editableDelete;
}

// ---- Value

AccessibleValue valueOf(gpointer object) {
    auto view = viewOf(object);
    if (!view) return {};
    // A missing view or value gives the defaults of AccessibleValue, so the functions below need
    // no check of their own.
    return accessibleDescription(*view).value.value_or(AccessibleValue{});
}

void valueAndText(AtkValue* object, gdouble* value, gchar** text) {
    AccessibleValue v = valueOf(object);
    if (value) *value = v.current;
    // The spoken form treats the value as seconds with one decimal, so 3 reads "3.0 s". The caller
    // frees the string.
    if (text) *text = g_strdup_printf("%.1f s", v.current);
}
AtkRange* valueRange(AtkValue* object) {
    AccessibleValue v = valueOf(object);
    return atk_range_new(v.minimum, v.maximum, nullptr);
}
gdouble valueIncrement(AtkValue* object) { return valueOf(object).step; }
void valueSet(AtkValue* object, gdouble value) {
    if (auto view = viewOf(object)) view->setAccessibilityValue(value);
}

// The older calls some clients still make.
void gvalueSet(GValue* out, double v) {
    // g_value_init requires an empty GValue, so one that already holds something is cleared first.
    if (G_IS_VALUE(out)) g_value_unset(out);
    g_value_init(out, G_TYPE_DOUBLE);
    g_value_set_double(out, v);
}
void valueCurrent(AtkValue* object, GValue* out) { gvalueSet(out, valueOf(object).current); }
void valueMinimum(AtkValue* object, GValue* out) { gvalueSet(out, valueOf(object).minimum); }
void valueMaximum(AtkValue* object, GValue* out) { gvalueSet(out, valueOf(object).maximum); }
void valueStep(AtkValue* object, GValue* out) { gvalueSet(out, valueOf(object).step); }
gboolean valueSetCurrent(AtkValue* object, const GValue* value) {
    auto view = viewOf(object);
    // Only doubles are accepted; a value of another numeric type is refused, not converted.
    if (!view || !G_VALUE_HOLDS_DOUBLE(value)) return FALSE;
    return view->setAccessibilityValue(g_value_get_double(value));
}

void initValue(AtkValueIface* iface) {
    iface->get_value_and_text = valueAndText;
    iface->get_range = valueRange;
    iface->get_increment = valueIncrement;
    iface->set_value = valueSet;
    iface->get_current_value = valueCurrent;
    iface->get_minimum_value = valueMinimum;
    iface->get_maximum_value = valueMaximum;
    iface->get_minimum_increment = valueStep;
    iface->set_current_value = valueSetCurrent;
}

// ---- Selection (lists: the row the keyboard stands on)

std::vector<AtkObject*> selectedChildren(AtkSelection* list) {
    std::vector<AtkObject*> out;
    for (AtkObject* child : g_bridge->childrenOf(ATK_OBJECT(list)))
        if (g_bridge->statesOf(child) & bit(ATK_STATE_SELECTED)) out.push_back(child);
    return out;
}

gint selectionCount(AtkSelection* list) { return gint(selectedChildren(list).size()); }

AtkObject* selectionRef(AtkSelection* list, gint i) {
    // This index counts within the selected children; in selectionIsSelected and selectionAdd it
    // counts within all the list's children.
    auto selected = selectedChildren(list);
    if (i < 0 || size_t(i) >= selected.size()) return nullptr;
    return ATK_OBJECT(g_object_ref(selected[size_t(i)]));
}

gboolean selectionIsSelected(AtkSelection* list, gint i) {
    auto children = g_bridge->childrenOf(ATK_OBJECT(list));
    if (i < 0 || size_t(i) >= children.size()) return FALSE;
    return (g_bridge->statesOf(children[size_t(i)]) & bit(ATK_STATE_SELECTED)) != 0;
}

gboolean selectionAdd(AtkSelection* list, gint i) {
    auto table = std::dynamic_pointer_cast<TableView>(viewOf(list));
    auto children = g_bridge->childrenOf(ATK_OBJECT(list));
    if (!table || i < 0 || size_t(i) >= children.size()) return FALSE;
    // The list's children need not be rows, so a child index is not a row number: it is traced to
    // its view, then its cell, then the cell's index path. A child that is not a cell gives FALSE.
    auto cell = std::dynamic_pointer_cast<TableViewCell>(viewOf(children[size_t(i)]));
    auto row = cell ? table->indexPathForCell(cell.get()) : std::nullopt;
    // Moves the one keyboard row instead of extending a selection, so the row chosen before is not
    // kept alongside.
    return row && table->setKeyboardRow(*row);
}

void initSelection(AtkSelectionIface* iface) {
    iface->get_selection_count = selectionCount;
    iface->ref_selection = selectionRef;
    iface->is_child_selected = selectionIsSelected;
    iface->add_selection = selectionAdd;
}

}  // namespace
}  // namespace ui

// C linkage and default visibility let the host find this by its plain name after loading the
// module. The single bridge is created on the first call and stays owned here, so the caller must
// not delete it.
extern "C" __attribute__((visibility("default"))) void* tonesmith_module_a11y() {
    static ui::Bridge bridge;
    // Converted to the base class before becoming void*, because the caller must cast back to
    // exactly that type for the address to be right.
    return static_cast<ui::AccessibilityEngine*>(&bridge);
}
