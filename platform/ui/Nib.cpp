/*
 * Turns a property list into live objects. A Nib holds the list after a check of its outer shape;
 * instantiateWithOwner() passes each entry to a Loader, which creates the object through the class
 * registry, applies its properties, builds its children and wires actions and outlets to the
 * owner. Views are woken only after all entries are built. Faulty entries are logged and skipped,
 * so the remaining ones still load. The class registry and the map of outlet names are shared by
 * the whole process, each behind its own mutex.
 */
#include "platform/ui/Nib.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

namespace ui {

using foundation::Object;
using foundation::ObjectPtr;
using foundation::Value;

namespace {

struct ClassRegistry {
    std::mutex mutex;
    std::map<std::string, Nib::Factory> factories;
};

template <class... T>
void addClasses(ClassRegistry& reg) {
    // A class without its own declaration would inherit its base's name and replace the base's
    // factory in the map; this stops the build instead.
    static_assert((std::is_same_v<typename T::DeclaredClass, T> && ...), "declare the class's name with TS_CLASS_NAME");
    ((reg.factories[T::kClassName] = [] { return std::make_shared<T>(); }), ...);
}

// The built-in classes are added inside the static's initialiser, which runs once, so no lock is
// needed there. The registry is never deleted and stays usable while other statics are destroyed.
ClassRegistry& classes() {
    static ClassRegistry* r = [] {
        auto* reg = new ClassRegistry;
        addClasses<Object, View, Window, Control, Button, Label, TextField, ImageView, ScrollView, TableView, TableViewCell, WebView, NavigationBar, NavigationItem, BarButtonItem, ViewController, NavigationController>(*reg);
        return reg;
    }();
    return *r;
}

// Outlet names of nib objects that are not views (views keep theirs themselves).
struct OutletNames {
    std::mutex mutex;
    // Keyed by address, which a new object may reuse after the old one dies. The weak pointer
    // tells whether the entry still belongs to a living object, without keeping it alive.
    std::map<const Object*, std::pair<std::weak_ptr<Object>, std::string>> names;
};
OutletNames& outletNames() {
    static OutletNames* n = new OutletNames;  // outlives every nib object
    return *n;
}

void remember(const ObjectPtr& object, const std::string& outlet) {
    if (auto view = std::dynamic_pointer_cast<View>(object)) {
        view->setOutletName(outlet);
        return;
    }
    auto& n = outletNames();
    std::lock_guard lock(n.mutex);
    // Dead entries are dropped on each insertion; otherwise the map would grow with every nib
    // loaded.
    std::erase_if(n.names, [](auto& e) { return e.second.first.expired(); });
    n.names[object.get()] = {object, outlet};
}

// Does the work of one instantiation. The owner may be null, in which case outlets, actions and
// connections are logged and skipped.
class Loader {
public:
    Loader(std::string nibName, ObjectPtr owner) : m_nib(std::move(nibName)), m_owner(std::move(owner)) {}

    // Builds one object and, by recursion, everything nested in it; null means the entry was
    // skipped. Properties come first, then children, then actions and connections, and the
    // object's own outlet last.
    ObjectPtr build(const Value& desc) {
        if (!desc.isDictionary()) {
            log("an object description is not a dictionary");
            return nullptr;
        }
        std::string cls = desc["class"].asString();
        ObjectPtr object = Nib::createObject(cls);
        if (!object) {
            log("unknown class \"" + cls + "\"; object skipped");
            return nullptr;
        }
        auto view = std::dynamic_pointer_cast<View>(object);
        // Recorded before the children are built, so awake() reaches a parent before its subviews.
        if (view) m_views.push_back(view);

        // The frame first: other properties may depend on the size.
        if (desc.contains("frame")) applyProperty(*object, view.get(), "frame", desc["frame"]);
        for (const auto& [key, value] : desc.asDictionary()) {
            // These keys are handled elsewhere in build(), apart from id, which is accepted and
            // ignored. Without the list they would be logged as unknown properties. A new
            // structural key has to be added here too.
            if (key == "class" || key == "frame" || key == "outlet" || key == "subviews" || key == "actions" ||
                key == "connections" || key == "viewControllers" || key == "view" || key == "id")
                continue;
            applyProperty(*object, view.get(), key, value);
        }
        if (desc.contains("subviews")) {
            for (const auto& child : desc["subviews"].asArray()) {
                auto built = build(child);
                // build() has already logged the reason.
                if (!built) continue;
                auto childView = std::dynamic_pointer_cast<View>(built);
                if (view && childView) view->addSubview(childView);
                else log("subview of class " + child["class"].asString() + " is not a view; skipped");
            }
        }
        if (auto vc = std::dynamic_pointer_cast<ViewController>(object)) buildController(*vc, desc);
        if (desc.contains("actions")) wireActions(object, desc["actions"]);
        if (desc.contains("connections")) connect(object, desc["connections"]);
        // Filled last, so an outlet setter on the owner receives an object complete with its
        // children. Outlets of nested objects are therefore set before those of their container.
        std::string outlet = desc["outlet"].asString();
        if (!outlet.empty()) {
            // Done whether or not the owner can take the outlet, so outletNameFor() works in
            // either case.
            remember(object, outlet);
            if (!m_owner) log("outlet " + outlet + " has no owner to fill");
            else if (!m_owner->outletTable().find(outlet)) log("owner " + m_owner->className() + " has no outlet " + outlet + "; skipped");
            else m_owner->setOutlet(outlet, object);
        }
        return object;
    }

    // Call once, after the last build(), so that awakeFromNib() can rely on outlets and subviews
    // from the whole nib.
    void awake() {
        for (auto& v : m_views) v->awakeFromNib();
    }

private:
    void log(const std::string& what) { foundation::LogString("nib " + m_nib + ": " + what); }

    // Views are handled completely in the first branch: common keys here, the others through
    // setNibProperty(). For other objects, a key that no branch takes falls through to the log
    // line at the end.
    void applyProperty(Object& object, View* view, const std::string& key, const Value& value) {
        if (view) {
            if (key == "frame") {
                auto r = value.isString() ? Nib::parseRect(value.asString()) : std::nullopt;
                // A bad frame is logged and the view keeps the one it had.
                if (!r) return log("bad frame \"" + value.asString() + "\"");
                view->setFrame(*r);
                return;
            }
            if (key == "tag") return view->setTag(static_cast<int>(value.asInteger()));
            if (key == "hidden") return view->setHidden(value.asBool());
            if (key == "alpha") return view->setAlpha(value.asReal(1));
            if (key == "backgroundColor") {
                auto c = Color::fromNibValue(value);
                if (!c) return log("bad colour for backgroundColor");
                view->setBackgroundColor(*c);
                return;
            }
            if (!view->setNibProperty(key, value)) log(object.className() + ": unknown property " + key);
            return;
        }
        if (auto vc = dynamic_cast<ViewController*>(&object)) {
            if (key == "title") return vc->setTitle(value.asString());
            if (key == "nibName") return vc->setNibName(value.asString());
            // On a controller that is not a NavigationController this key falls through and is
            // logged as unknown.
            if (key == "navigationBarHidden")
                if (auto nav = dynamic_cast<NavigationController*>(vc)) return nav->setNavigationBarHidden(value.asBool());
        }
        if (auto item = dynamic_cast<BarButtonItem*>(&object)) {
            if (key == "title") return item->setTitle(value.asString());
            if (key == "tag") return item->setTag(static_cast<int>(value.asInteger()));
            if (key == "style") {
                std::string s = value.asString();
                // A style other than done or bordered becomes Plain without a message.
                item->setStyle(s == "done" ? BarButtonItemStyle::Done
                               : s == "bordered" ? BarButtonItemStyle::Bordered
                                                 : BarButtonItemStyle::Plain);
                return;
            }
            if (key == "action") {
                item->setAction(value.asString());
                // Without an owner the action name is still stored, only the target is left unset.
                if (m_owner) item->setTarget(m_owner);
                return;
            }
        }
        if (auto item = dynamic_cast<NavigationItem*>(&object)) {
            if (key == "title") return item->setTitle(value.asString());
        }
        log(object.className() + ": unknown property " + key);
    }

    // Handles the nested parts of a controller. Its plain properties have been applied by the time
    // this runs.
    void buildController(ViewController& vc, const Value& desc) {
        if (desc.contains("view")) {
            auto built = std::dynamic_pointer_cast<View>(build(desc["view"]));
            if (built) vc.setView(built);
        }
        if (desc.contains("viewControllers")) {
            auto* nav = dynamic_cast<NavigationController*>(&vc);
            if (!nav) return log(vc.className() + " takes no viewControllers");
            for (const auto& child : desc["viewControllers"].asArray()) {
                auto built = std::dynamic_pointer_cast<ViewController>(build(child));
                // Pushed in list order without animation, so for [A, B] the root is A and B ends
                // up on top.
                if (built) nav->pushViewController(built, false);
                else log("an entry of viewControllers is not a view controller; skipped");
            }
        }
    }

    void wireActions(const ObjectPtr& object, const Value& actions) {
        auto control = std::dynamic_pointer_cast<Control>(object);
        if (!control) return log(object->className() + " is not a control; actions skipped");
        for (const auto& action : actions.asArray()) {
            std::string selector = action["selector"].asString();
            // An action that names no event is wired to touchUpInside.
            std::string eventName = action["event"].asString("touchUpInside");
            auto event = controlEventFromName(eventName);
            if (!event) {
                log("unknown control event " + eventName + "; action " + selector + " skipped");
                continue;
            }
            if (!m_owner) {
                log("action " + selector + " has no owner; skipped");
                continue;
            }
            // Checked while loading, so a misspelt selector shows up in the log and is not
            // registered on the control.
            if (!m_owner->respondsToSelector(selector)) {
                log("owner " + m_owner->className() + " has no action " + selector + "; skipped");
                continue;
            }
            control->addTarget(m_owner, selector, *event);
        }
    }

    // {"dataSource": "owner"}: the object's own outlets pointing at the owner.
    void connect(const ObjectPtr& object, const Value& connections) {
        // The word "owner" is the only target understood; connections to other objects in the nib
        // are logged and skipped.
        for (const auto& [name, target] : connections.asDictionary()) {
            if (target.asString() != "owner" || !m_owner) {
                log("connection " + name + " needs the owner; skipped");
                continue;
            }
            if (!object->outletTable().find(name)) {
                log(object->className() + " has no outlet " + name + "; skipped");
                continue;
            }
            object->setOutlet(name, m_owner);
        }
    }

    std::string m_nib;
    ObjectPtr m_owner;
    std::vector<std::shared_ptr<View>> m_views;
};

}  // namespace

// Registering a name again replaces its factory, built-in classes included; objects already
// created are unaffected.
void Nib::registerClass(const std::string& name, Factory factory) {
    auto& r = classes();
    std::lock_guard lock(r.mutex);
    r.factories[name] = std::move(factory);
}

bool Nib::isClassRegistered(const std::string& name) {
    auto& r = classes();
    std::lock_guard lock(r.mutex);
    return r.factories.count(name) != 0;
}

// The factory is copied under the lock and called after it is released. The mutex is not
// recursive, so a factory that itself created or registered a class would otherwise deadlock. An
// empty factory is treated like an unknown class.
ObjectPtr Nib::createObject(const std::string& className) {
    Factory factory;
    {
        auto& r = classes();
        std::lock_guard lock(r.mutex);
        auto it = r.factories.find(className);
        if (it != r.factories.end()) factory = it->second;
    }
    if (!factory) {
        foundation::LogString("nib: unknown class \"" + className + "\"");
        return nullptr;
    }
    return factory();
}

// A null bundle means the main bundle.
std::optional<std::filesystem::path> Nib::pathForNib(const std::string& name, const foundation::Bundle* bundle) {
    const auto& b = bundle ? *bundle : foundation::Bundle::mainBundle();
    return b.pathForResource(name, "nib");
}

// Checks only the outer shape. Individual entries are checked when they are built, so a nib with
// bad entries is still created.
foundation::Result<std::shared_ptr<Nib>> Nib::nibWithContents(const Value& plist) {
    if (!plist.isDictionary() || !plist["objects"].isArray())
        return foundation::Error{"a nib must be a dictionary with an \"objects\" array"};
    return std::shared_ptr<Nib>(new Nib(plist));
}

foundation::Result<std::shared_ptr<Nib>> Nib::nibWithNibName(const std::string& name, const foundation::Bundle* bundle) {
    auto path = pathForNib(name, bundle);
    if (!path) return foundation::Error{"no nib named " + name};
    auto plist = foundation::readPropertyList(*path);
    if (!plist) return foundation::Error{"nib " + name + ": " + plist.message()};
    auto nib = nibWithContents(plist.value());
    if (!nib) return foundation::Error{"nib " + name + ": " + nib.message()};
    // Kept for log messages; a nib made straight from contents has no name and is logged as "(in
    // memory)".
    nib.value()->m_name = name;
    return nib;
}

// Each call builds a new set of objects and leaves the nib unchanged, so it can be repeated.
// Skipped entries are left out of the result, so positions may differ from those in the objects
// array.
std::vector<ObjectPtr> Nib::instantiateWithOwner(const ObjectPtr& owner) const {
    Loader loader(m_name.empty() ? std::string("(in memory)") : m_name, owner);
    std::vector<ObjectPtr> top;
    for (const auto& desc : m_plist["objects"].asArray())
        if (auto object = loader.build(desc)) top.push_back(object);
    loader.awake();
    return top;
}

foundation::Result<std::vector<ObjectPtr>> Nib::loadNibNamed(const std::string& name, const ObjectPtr& owner,
                                                             const foundation::Bundle* bundle) {
    auto nib = nibWithNibName(name, bundle);
    if (!nib) return nib.error();
    return nib.value()->instantiateWithOwner(owner);
}

// Gives an empty string for null or for an object without a recorded outlet. The expiry test keeps
// a new object from being given the name of a dead one at the same address.
std::string Nib::outletNameFor(const Object* object) {
    if (!object) return {};
    if (auto view = dynamic_cast<const View*>(object)) return view->outletName();
    auto& n = outletNames();
    std::lock_guard lock(n.mutex);
    auto it = n.names.find(object);
    if (it == n.names.end() || it->second.first.expired()) return {};
    return it->second.second;
}

std::optional<Rect> Nib::parseRect(const std::string& text) {
    if (auto r = rectFromString(text)) return r;
    double x, y, w, h;
    char extra;
    // The fifth conversion catches trailing text: "0 0 320 44" converts 4 items and is accepted,
    // "0 0 320 44 px" converts 5 and is refused, "0 0 320" only 3. The space before %c lets
    // trailing blanks pass.
    if (std::sscanf(text.c_str(), "%lf %lf %lf %lf %c", &x, &y, &w, &h, &extra) == 4) return Rect{x, y, w, h};
    return std::nullopt;
}

}  // namespace ui
