#pragma once
// A stand-in for a phone plugged in by USB: a small ext2 image laid out like a phone's storage,
// loop-mounted for one command in a mount namespace of its own (so nothing shows outside it), at a
// folder under the command's $HOME, where the desktop's volume monitor lists user mounts. What
// landed on it is read back with debugfs, without mounting.
#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/Tools.h"

namespace testsupport {

class PhoneImage {
public:
    // Whether this machine lets a test loop-mount an image in a namespace of its own.
    static bool canMount() {
        static const bool can = [] {
            TempDir dir("ts-mount-probe");
            std::filesystem::create_directories(dir / "at");
            const std::string image = (dir / "probe.img").string();
            if (runTool({"sh", "-c", "truncate -s 256K \"$0\" && mkfs.ext2 -q -F \"$0\"", image}).status != 0) return false;
            return runTool({"unshare", "-m", "--propagation", "private", "mount", "-o", "loop", image, (dir / "at").string()})
                       .status == 0;
        }();
        return can;
    }

    // An image of `kilobytes` at `image` with the folders a phone's storage has (Music/, Alarms/).
    // Empty `error()` when made.
    PhoneImage(std::filesystem::path image, int kilobytes) : m_image(std::move(image)) {
        const auto layout = m_image.parent_path() / (m_image.filename().string() + ".layout");
        std::filesystem::create_directories(layout / "Music");
        std::filesystem::create_directories(layout / "Alarms");
        auto made = runTool({"sh", "-c", "truncate -s \"$1\"K \"$0\" && mkfs.ext2 -q -F -m 0 -d \"$2\" \"$0\"", m_image.string(),
                             std::to_string(kilobytes), layout.string()});
        if (made.status != 0) m_error = made.err.empty() ? "mkfs.ext2 failed" : made.err;
    }
    const std::string& error() const { return m_error; }

    // `command` run with the image mounted at `mountPoint` (read-only when asked) for its life.
    std::vector<std::string> mountedFor(const std::filesystem::path& mountPoint, std::vector<std::string> command,
                                        bool readOnly = false) const {
        std::vector<std::string> argv = {"unshare", "-m", "--propagation", "private", "sh", "-c",
                                         "mount -o \"$2\" \"$0\" \"$1\" && shift 2 && exec \"$@\"", m_image.string(),
                                         mountPoint.string(), readOnly ? "loop,ro" : "loop"};
        argv.insert(argv.end(), command.begin(), command.end());
        return argv;
    }

    // The names in a folder of the image, sorted; none when it has no such folder.
    std::vector<std::string> folder(const std::string& path) const {
        auto listed = runTool({"debugfs", "-R", "ls -p \"" + path + "\"", m_image.string()});
        std::vector<std::string> names;
        std::istringstream lines(listed.out);
        static const std::regex entry("/\\d+/\\d+/\\d+/\\d+/([^/]*)/\\d*/");
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (std::regex_match(line, m, entry) && m[1] != "." && m[1] != "..") names.push_back(m[1]);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // A file of the image copied out to `to`.
    std::filesystem::path file(const std::string& path, const std::filesystem::path& to) const {
        runTool({"debugfs", "-R", "dump \"" + path + "\" \"" + to.string() + "\"", m_image.string()});
        return to;
    }

private:
    std::filesystem::path m_image;
    std::string m_error;
};

}  // namespace testsupport
