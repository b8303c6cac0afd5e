// Process entry: the interface (in a window or headless) or one of the command-line front ends.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/AppDelegate.h"
#include "editor/sound/SoundCommands.h"
#include "platform/host/Host.h"
#include "platform/host/HostOptions.h"

namespace {

const char* const kUsage =
    "usage: tonesmith [--home DIR] [--music-dir DIR] [--device NAME] [--system-version N]\n"
    "       tonesmith --headless --script FILE [--real-time] [options above]\n"
    "       tonesmith make SONG --from T --to T [--fade] [--text-tone] [--home DIR]\n"
    "       tonesmith library [--music-dir DIR] [--home DIR]\n"
    "\n"
    "Without a command, opens the ringtone maker in a window (the mouse is a finger, ctrl+wheel\n"
    "pinches). --headless runs it without a window on a script of taps, waits and checks.\n"
    "Devices: iphone-3.5, iphone-3.5-retina, iphone-4in (default), ipad, ipad-retina.\n"
    "Times are seconds (75.5) or m:ss.t (1:15.5). Run 'tonesmith make --help' for more.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "make") == 0 || std::strcmp(argv[1], "library") == 0))
        return runSoundCommand(argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    auto options = host::parseHostOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr, "tonesmith: %s\n\n%s", options.message().c_str(), kUsage);
        return 2;
    }
    registerAppClasses();
    if (options->headless) {
        if (!options->script) {
            std::fprintf(stderr, "tonesmith: --headless needs --script FILE\n");
            return 2;
        }
        return host::runHeadless(*options, makeAppDelegate);
    }
    return host::runWindowHost(*options, makeAppDelegate);
}
