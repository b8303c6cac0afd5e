#include "platform/host/HostOptions.h"

#include <charconv>

#include "platform/foundation/Container.h"
#include "platform/media/MusicLibrary.h"
#include "platform/ui/Screen.h"

namespace host {

namespace {
std::string deviceNames() {
    std::string names;
    for (auto& p : ui::deviceProfiles()) names += (names.empty() ? "" : ", ") + p.name;
    return names;
}

foundation::Result<int> parseVersion(const std::string& s) {
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v < 1 || v > 99)
        return foundation::Error{"--system-version wants a major version number, not \"" + s + "\""};
    return v;
}
}  // namespace

foundation::Result<HostOptions> parseHostOptions(const std::vector<std::string>& args) {
    HostOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) -> bool {
            if (i + 1 >= args.size() || args[i + 1].empty()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--headless") {
            o.headless = true;
        } else if (a == "--real-time") {
            o.realTime = true;
        } else if (a == "--home" || a == "--music-dir" || a == "--device" || a == "--system-version" || a == "--script") {
            if (!value(v)) return foundation::Error{a + " needs a value"};
            if (a == "--home") o.home = v;
            else if (a == "--music-dir") o.musicDir = v;
            else if (a == "--script") o.script = v;
            else if (a == "--device") {
                if (!ui::deviceProfileNamed(v)) return foundation::Error{"unknown device \"" + v + "\" (known: " + deviceNames() + ")"};
                o.device = v;
            } else {
                auto version = parseVersion(v);
                if (!version) return version.error();
                o.systemVersion = version.value();
            }
        } else {
            return foundation::Error{"unknown option \"" + a + "\""};
        }
    }
    if (o.script && !o.headless) return foundation::Error{"--script needs --headless"};
    return o;
}

foundation::Result<HostOptions> parseHostOptions(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return parseHostOptions(args);
}

foundation::Status applyHostOptions(const HostOptions& options) {
    auto profile = ui::deviceProfileNamed(options.device);
    if (!profile) return foundation::Status::failure("unknown device \"" + options.device + "\"");
    ui::setDeviceProfile(*profile, options.systemVersion);
    if (options.home) {
        std::error_code ec;
        std::filesystem::create_directories(*options.home, ec);
        if (ec) return foundation::Status::failure("cannot create the home folder " + options.home->string() + ": " + ec.message());
        foundation::Container::setHome(*options.home);
    }
    if (options.musicDir) media::MusicLibrary::setDefaultMusicFolder(*options.musicDir);
    return {};
}

}  // namespace host
