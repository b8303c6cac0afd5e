#pragma once
// The nib loader. A nib is an XML property list in the bundle (Name.nib, Name-iPad.nib beside it)
// whose "objects" array describes the top-level objects: class, frame, properties, subviews, tag,
// the owner's outlet it fills and control actions whose target is the owner. Classes are created
// through a registry of names: the ui stand-ins under their short names, application classes under
// their own. Unknown classes, outlets and actions are logged and skipped.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Geometry.h"

namespace foundation { class Bundle; }

namespace ui {

class View;

class Nib {
public:
    using Factory = std::function<std::shared_ptr<foundation::Object>()>;

    // Registers (or replaces) a class by name.
    static void registerClass(const std::string& name, Factory factory);
    // Registers T under the name its TS_CLASS_NAME declares.
    template <class T>
    static void registerClass() {
        static_assert(std::is_same_v<typename T::DeclaredClass, T>, "declare the class's name with TS_CLASS_NAME");
        registerClass(T::kClassName, [] { return std::make_shared<T>(); });
    }
    template <class... T>
    static void registerClasses() { (registerClass<T>(), ...); }
    // Registers T under another name than its own (a stand-in playing an application class).
    template <class T>
    static void registerClass(const std::string& name) {
        registerClass(name, [] { return std::make_shared<T>(); });
    }
    static bool isClassRegistered(const std::string& name);
    // A new object of a registered class; null (and a log line) for an unknown name.
    static std::shared_ptr<foundation::Object> createObject(const std::string& className);

    // A nib read once and instantiated many times (cells). Fails when the file is missing or
    // malformed.
    static foundation::Result<std::shared_ptr<Nib>> nibWithNibName(const std::string& name,
                                                                   const foundation::Bundle* bundle = nullptr);
    static foundation::Result<std::shared_ptr<Nib>> nibWithContents(const foundation::Value& plist);
    // Path of "<name>.nib" in the bundle (main bundle when null).
    static std::optional<std::filesystem::path> pathForNib(const std::string& name,
                                                           const foundation::Bundle* bundle = nullptr);

    // Builds the objects; outlets and actions are connected to `owner` when it is given.
    std::vector<std::shared_ptr<foundation::Object>> instantiateWithOwner(const std::shared_ptr<foundation::Object>& owner) const;

    // Reads and instantiates in one go: the top-level objects, in order.
    static foundation::Result<std::vector<std::shared_ptr<foundation::Object>>> loadNibNamed(
        const std::string& name, const std::shared_ptr<foundation::Object>& owner,
        const foundation::Bundle* bundle = nullptr);

    // The outlet name a nib filled with this object ("playBtn"), empty when none.
    static std::string outletNameFor(const foundation::Object* object);

    // Parses "{{x, y}, {w, h}}" (also "x y w h").
    static std::optional<Rect> parseRect(const std::string& text);

private:
    explicit Nib(foundation::Value plist) : m_plist(std::move(plist)) {}
    foundation::Value m_plist;
    std::string m_name;
};

}  // namespace ui
