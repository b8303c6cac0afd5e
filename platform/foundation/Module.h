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

// The entry point's result for `module` ("media" for libtonesmith-media.so), loading the module
// on the first call; later calls (from any thread) give the same answer. An error names the
// module and why it could not be used (not found, a library it needs is missing, no entry point).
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
