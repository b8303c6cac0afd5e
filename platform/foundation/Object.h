#pragma once
// Base of every object that can be named in a nib, be a control's target, or be performed on by
// name (catalogue actions, nib actions, button targets). Operations and outlets are found in
// per-class tables; an unknown name is logged and ignored, never a crash.
#include <functional>
#include <map>
#include <memory>
#include <string>

// Declares, in the public part of a class body, the name the class is known by: className()
// answers it and ui::Nib::registerClass<T>() registers the class under it, so the name is written
// once. Usage: `class KTWaveView : public ui::View { public: TS_CLASS_NAME(KTWaveView) ... };`
#define TS_CLASS_NAME(Name)                                       \
    using DeclaredClass = Name;                                   \
    static constexpr const char* kClassName = #Name;              \
    std::string className() const override { return kClassName; }

namespace foundation {

class Object;
using ObjectPtr = std::shared_ptr<Object>;

void logUnknownSelector(const std::string& className, const std::string& selector);

// Named operations of one class, chained to its base class's table.
class ActionTable {
public:
    using Action = std::function<void(Object& self, const ObjectPtr& sender)>;
    explicit ActionTable(const ActionTable* parent = nullptr) : m_parent(parent) {}

    // "playButtonClicked:" style names; the member takes the sender, or nothing.
    template <class T>
    ActionTable& add(const std::string& name, void (T::*fn)(const ObjectPtr&)) {
        m_actions[name] = [fn](Object& self, const ObjectPtr& sender) { (static_cast<T&>(self).*fn)(sender); };
        return *this;
    }
    template <class T>
    ActionTable& add(const std::string& name, void (T::*fn)()) {
        m_actions[name] = [fn](Object& self, const ObjectPtr&) { (static_cast<T&>(self).*fn)(); };
        return *this;
    }
    ActionTable& add(const std::string& name, Action action) {
        m_actions[name] = std::move(action);
        return *this;
    }
    const Action* find(const std::string& name) const {
        auto it = m_actions.find(name);
        if (it != m_actions.end()) return &it->second;
        return m_parent ? m_parent->find(name) : nullptr;
    }

private:
    const ActionTable* m_parent;
    std::map<std::string, Action> m_actions;
};

// Named references ("outlets") that a nib fills on its owner, chained like ActionTable.
class OutletTable {
public:
    using Setter = std::function<void(Object& self, const ObjectPtr& value)>;
    explicit OutletTable(const OutletTable* parent = nullptr) : m_parent(parent) {}

    // Member holding shared_ptr<V> (retained outlet) or weak_ptr<V>.
    template <class T, class V>
    OutletTable& add(const std::string& name, std::shared_ptr<V> T::*member) {
        m_setters[name] = [member](Object& self, const ObjectPtr& value) {
            static_cast<T&>(self).*member = std::dynamic_pointer_cast<V>(value);
        };
        return *this;
    }
    template <class T, class V>
    OutletTable& add(const std::string& name, std::weak_ptr<V> T::*member) {
        m_setters[name] = [member](Object& self, const ObjectPtr& value) {
            static_cast<T&>(self).*member = std::dynamic_pointer_cast<V>(value);
        };
        return *this;
    }
    OutletTable& add(const std::string& name, Setter setter) {
        m_setters[name] = std::move(setter);
        return *this;
    }
    const Setter* find(const std::string& name) const {
        auto it = m_setters.find(name);
        if (it != m_setters.end()) return &it->second;
        return m_parent ? m_parent->find(name) : nullptr;
    }

private:
    const OutletTable* m_parent;
    std::map<std::string, Setter> m_setters;
};

class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object() = default;

    using DeclaredClass = Object;
    static constexpr const char* kClassName = "Object";
    // The registered class name ("KTWaveView", "Button"); subclasses declare theirs with
    // TS_CLASS_NAME.
    virtual std::string className() const { return kClassName; }

    // Each class that adds operations or outlets overrides these, returning a static table whose
    // parent is the base class's table.
    virtual const ActionTable& actionTable() const {
        static const ActionTable table;
        return table;
    }
    virtual const OutletTable& outletTable() const {
        static const OutletTable table;
        return table;
    }

    bool respondsToSelector(const std::string& selector) const { return actionTable().find(selector) != nullptr; }
    // Performs a named operation; false (and a log line) when the class has none by that name.
    bool performSelector(const std::string& selector, const ObjectPtr& sender = nullptr) {
        if (auto* action = actionTable().find(selector)) {
            (*action)(*this, sender);
            return true;
        }
        logUnknownSelector(className(), selector);
        return false;
    }
    // Sets a named outlet; false (and a log line) when the class has none by that name.
    bool setOutlet(const std::string& name, const ObjectPtr& value) {
        if (auto* setter = outletTable().find(name)) {
            (*setter)(*this, value);
            return true;
        }
        logUnknownSelector(className(), "outlet " + name);
        return false;
    }

    template <class T>
    std::shared_ptr<T> sharedAs() { return std::dynamic_pointer_cast<T>(shared_from_this()); }
    template <class T>
    std::weak_ptr<T> weakAs() { return sharedAs<T>(); }
};

}  // namespace foundation
