// Process entry: the interface (in a window or headless) or one of the command-line front ends.
#include <cstring>

#include "app/AppDelegate.h"
#include "editor/sound/SoundCommands.h"
#include "platform/foundation/CommandLine.h"
#include "platform/host/Host.h"
#include "platform/host/HostOptions.h"

// Chooses by the first argument: make, library, suggest or send passes the whole argument list to
// the sound commands, and anything else is parsed as options for the headless or windowed host,
// whose return value becomes the exit status.
int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "make") == 0 || std::strcmp(argv[1], "library") == 0 ||
                     std::strcmp(argv[1], "suggest") == 0 || std::strcmp(argv[1], "send") == 0))
        return runSoundCommand(argc, argv);
    host::HostOptions options;
    auto commandLine = host::hostCommandLine(options);
    if (auto exit = foundation::parseCommandLine(*commandLine, {argv + 1, argv + argc})) return *exit;
    if (options.headless && !options.script)
        return foundation::reportUsageError(*commandLine, "--headless needs --script FILE");
    // Has to come before either host runs, because makeAppDelegate loads a nib that relies on
    // these registrations.
    registerAppClasses();
    if (options.headless) return host::runHeadless(options, makeAppDelegate);
    return host::runWindowHost(options, makeAppDelegate);
}
