#pragma once
// The desktop's own services on the session bus: the file chooser of the desktop portal and the
// file manager's "show this file". Calls go over a private connection on a background worker, with
// timeouts, so the main loop never waits on the bus; with no bus every call fails at once and the
// caller takes its fallback.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Cancellation.h"
#include "platform/foundation/Result.h"

namespace outside {

class DesktopServices {
public:
    // The session bus: $DBUS_SESSION_BUS_ADDRESS, else the user bus socket in $XDG_RUNTIME_DIR;
    // nothing when neither is there. Nothing is ever auto-launched.
    static std::optional<std::string> sessionBusAddress();

    // --- file chooser ---
    struct ChooserRequest {
        std::string title;
        // The folder the chooser opens in (the music folder).
        std::filesystem::path folder;
        // One filter: its name and the file extensions it shows ("mp3", without the dot).
        std::string filterName;
        std::vector<std::string> extensions;
    };
    struct ChooserAnswer {
        bool cancelled = false;
        std::filesystem::path file;  // the chosen local file when not cancelled
    };
    // Asks the portal's file chooser, blocking the calling thread (a worker) until the user answers
    // or `token` is cancelled. A failure means no portal answered: no bus, no portal, or a time-out.
    static foundation::Result<ChooserAnswer> chooseFileNow(const ChooserRequest& request,
                                                           const foundation::CancellationToken& token,
                                                           double callTimeout = 10);
    // The same on a background worker; `done` runs on the main loop. Cancelling the token closes
    // the chooser and delivers nothing.
    static foundation::CancellationToken chooseFile(ChooserRequest request,
                                                    std::function<void(foundation::Result<ChooserAnswer>)> done);

    // --- the file manager ---
    // Asks the file manager to show `file` in its folder (blocking, a worker's call); the timeout
    // leaves room for the bus to start a file manager. Cancelling `token` (the application
    // ending) gives up at once.
    static foundation::Status showItemNow(const std::filesystem::path& file, double callTimeout = 8,
                                          const foundation::CancellationToken& token = {});
    // Who showed a file: the file manager, the URL opener (its folder), or nothing at all.
    enum class ShownBy { FileManager, FolderOpener, Nothing };
    // Shows `file` in the file manager, else opens its folder with the application's URL opener.
    // Either way the file or folder is recorded (shownItems, Application::openedURLs). `done`
    // (optional) hears on the main loop which of them took it.
    static void showInFolder(const std::filesystem::path& file, std::function<void(ShownBy)> done = {});
    // The file URIs the file manager was asked to show, oldest first (views dumps, tests).
    static const std::vector<std::string>& shownItems();
    static void resetShownItems();
};

}  // namespace outside
