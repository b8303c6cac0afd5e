/*
 * On its first call, records the launch figures if a report is asked for, then starts loading
 * modules in the background. The figures come from the monotonic clock and Linux's /proc, and are
 * taken before the preload, so its modules do not add to them.
 */
#include "platform/host/FirstFrame.h"

#include <time.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/foundation/Log.h"
#include "platform/foundation/Module.h"

namespace host {

namespace {

// The line reads like "VmHWM:   51200 kB"; skipping the six characters of the label gives 51200.
// Without such a line the answer is -1.
long peakResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// The files mapped now, each once, in the order of the map.
std::string mappedFiles() {
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> seen;
    std::string line, out;
    while (std::getline(maps, line)) {
        // address perms offset dev inode path: the path is what follows the fifth field.
        std::istringstream fields(line);
        std::string skip, path;
        for (int i = 0; i < 5; ++i) fields >> skip;
        std::getline(fields >> std::ws, path);
        // Drops anonymous memory and entries such as [heap], and further mappings of a file
        // already listed.
        if (path.empty() || path[0] != '/' || !seen.insert(path).second) continue;
        out += path + "\n";
    }
    return out;
}

void writeReport(const char* file, std::int64_t nanoseconds) {
    std::ofstream out(file, std::ios::trunc);
    out << "first-frame-ns " << nanoseconds << "\n"
        << "peak-kb " << peakResidentKilobytes() << "\n"
        << mappedFiles();
    if (!out) foundation::Log("cannot write the launch report to %s", file);
}

}  // namespace

void firstFrameDrawn(const std::function<void()>& draw) {
    static bool done = false;
    if (done) return;
    // Set before drawing, so a call made from within draw returns at once.
    done = true;
    if (const char* report = std::getenv("TONESMITH_LAUNCH_REPORT"); report && *report) {
        if (draw) draw();
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        writeReport(report, std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec);
    }
    foundation::preloadModules({"media", "analysis", "html", "mail", "net"});
}

}  // namespace host
