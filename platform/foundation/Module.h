#pragma once
// Shared objects of our own that carry the heavy libraries (the media engine, the mail writer, the
// HTML engine), loaded on first use so that starting the application maps none of them. Each
// module has one extern "C" entry point, tonesmith_module_<name>, returning its interface. A module is looked for beside the
// executable, then in the package's private library folder (<exe>/../lib/tonesmith/modules), or in the
// folder named by TONESMITH_MODULES. Loaded modules stay loaded until the process ends.
#include <initializer_list>
#include <string>

#include "platform/foundation/Result.h"

namespace foundation {

// The version of the interfaces between the binary and its modules, raised whenever one of them
// changes. Each module reports the one it was built with (TONESMITH_MODULE_INTERFACE); a module of
// another version is refused before its entry point is called, since calling it would crash.
inline constexpr unsigned kModuleInterfaceVersion = 1;

// In one source file of each module: its report of the interface version, next to its entry point.
#define TONESMITH_MODULE_INTERFACE(name)                                                            \
    extern "C" __attribute__((visibility("default"))) unsigned tonesmith_module_##name##_interface() { \
        return ::foundation::kModuleInterfaceVersion;                                              \
    }

// The entry point's result for `module` ("media" for libtonesmith-media.so), loading the module
// on the first call; later calls (from any thread) give the same answer. An error names the
// module and why it could not be used (not found, a library it needs is missing, no entry point,
// another interface version). A module file, or the folder holding it, that another user can
// write is refused, as a shell refuses such start-up files: its code would run as ours.
Result<void*> moduleEntry(const std::string& module);

// The interface a module's entry point returns, typed.
template <class Interface>
Result<Interface*> moduleInterface(const std::string& module) {
    auto entry = moduleEntry(module);
    if (!entry) return entry.error();
    return static_cast<Interface*>(*entry);
}

// Whether the module is loaded already (never loads it).
bool isModuleLoaded(const std::string& module);

// Loads the named modules on a background worker, so the first real use finds them ready.
void preloadModules(std::initializer_list<const char*> modules);

}  // namespace foundation
