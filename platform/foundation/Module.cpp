#include "platform/foundation/Module.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/Log.h"

namespace foundation {

namespace fs = std::filesystem;

namespace {

struct Loaded {
    Result<void*> entry = Error{"not loaded"};
    bool done = false;
};

std::mutex& modulesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, Loaded>& loadedModules() {
    static auto* modules = new std::map<std::string, Loaded>;  // outlives every static destructor
    return *modules;
}

std::vector<fs::path> moduleFolders() {
    std::vector<fs::path> folders;
    if (const char* dir = std::getenv("TONESMITH_MODULES"); dir && *dir) folders.emplace_back(dir);
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        folders.push_back(exe.parent_path());
        folders.push_back(exe.parent_path().parent_path() / "lib" / "tonesmith" / "modules");
#ifdef TONESMITH_BINARY_DIR
        // Tests and benchmarks deeper in the build tree use the modules built at its top.
        fs::path build = fs::path(TONESMITH_BINARY_DIR);
        auto [end, ignored] = std::mismatch(build.begin(), build.end(), exe.begin(), exe.end());
        if (end == build.end()) folders.push_back(build);
#endif
    }
    return folders;
}

// Why code at `path` may not be trusted: owned by someone other than us (or root), or writable by
// others (by the group too, unless the group is our own).
std::string untrusted(const fs::path& path, const char* what) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    if (st.st_uid != ::getuid() && st.st_uid != 0) return std::string("the ") + what + " belongs to another user";
    if (st.st_mode & S_IWOTH) return std::string("the ") + what + " can be written by every user";
    if ((st.st_mode & S_IWGRP) && st.st_gid != ::getgid()) return std::string("the ") + what + " can be written by its group";
    return {};
}

Result<void*> load(const std::string& module) {
    const std::string entryPoint = "tonesmith_module_" + module;
    const std::string file = "libtonesmith-" + module + ".so";
    std::string why = "not found";
    for (const fs::path& folder : moduleFolders()) {
        fs::path path = folder / file;
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) continue;
        why = untrusted(folder, "folder");
        if (why.empty()) why = untrusted(path, "file");
        if (!why.empty()) {
            why += " (" + path.string() + ")";
            break;
        }
        // Bound at once, so a missing library shows here and not as a crash at first call; local,
        // so modules never see one another's symbols. Never unloaded: objects and threads of the
        // module may live until the process ends.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* error = dlerror();
            why = error ? error : "cannot load";
            break;
        }
        dlerror();
        void* symbol = dlsym(handle, entryPoint.c_str());
        if (!symbol) {
            why = "no entry point " + entryPoint;
            break;
        }
        using Version = unsigned (*)();
        auto version = reinterpret_cast<Version>(dlsym(handle, (entryPoint + "_interface").c_str()));
        if (!version) {
            why = "it reports no interface version";
            break;
        }
        if (const unsigned built = version(); built != kModuleInterfaceVersion) {
            why = "it was built for interface version " + std::to_string(built) + ", this program needs " +
                  std::to_string(kModuleInterfaceVersion);
            break;
        }
        using Entry = void* (*)();
        void* interface = reinterpret_cast<Entry>(symbol)();
        if (!interface) {
            why = "the module did not start";
            break;
        }
        return interface;
    }
    return Error{"The " + module + " module (" + file + ") cannot be used: " + why};
}

}  // namespace

Result<void*> moduleEntry(const std::string& module) {
    std::lock_guard<std::mutex> lock(modulesMutex());
    Loaded& slot = loadedModules()[module];
    if (!slot.done) {
        slot.entry = load(module);
        slot.done = true;
        if (!slot.entry) Log("%s", slot.entry.message().c_str());
    }
    return slot.entry;
}

bool isModuleLoaded(const std::string& module) {
    std::lock_guard<std::mutex> lock(modulesMutex());
    auto it = loadedModules().find(module);
    return it != loadedModules().end() && it->second.done && it->second.entry.ok();
}

void preloadModules(std::initializer_list<const char*> modules) {
    std::vector<std::string> names(modules.begin(), modules.end());
    BackgroundWork::shared().schedule([names](const CancellationToken& token) {
        for (const std::string& name : names) {
            if (token.isCancelled()) return;
            // Only warms the cache: a module that fails is logged here and answers the same later.
            (void)moduleEntry(name);
        }
    });
}

}  // namespace foundation
