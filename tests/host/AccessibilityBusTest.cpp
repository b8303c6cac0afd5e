// Whether the window joins the accessibility bus, asked of a real bus launcher on a private session
// bus: only when the launcher runs and a screen reader (or the desktop's switch) turned it on, and
// never with NO_AT_BRIDGE=1. A desktop without one must cost nothing, so asking must start nothing.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/AccessibilityBus.h"
#include "tests/support/DesktopBus.h"
#include "tests/support/Env.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tools.h"

// POSIX leaves this declaration to the program. The spawn below passes it so that the child gets
// the variables set just before.
extern char** environ;

namespace {

constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";

// The launcher on `bus`, stopped with the object.
class Launcher {
public:
    // The child takes its copy of the environment at the spawn, so these variables need to last
    // only until the constructor returns.
    explicit Launcher(const std::string& bus) {
        testsupport::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus);
        testsupport::ScopedEnv display("DISPLAY", nullptr);
        testsupport::ScopedEnv settings("GSETTINGS_BACKEND", "memory");
        char* argv[] = {const_cast<char*>(kLauncher), nullptr};
        // posix_spawn returns an error number and may leave the pid unspecified on failure, so -1
        // is put back for the destructor to test.
        if (posix_spawn(&m_pid, kLauncher, nullptr, nullptr, argv, environ) != 0) m_pid = -1;
    }
    // The check matters because kill with -1 would signal every process the user may signal. The
    // wait reaps the child, so no zombie is left.
    ~Launcher() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

// Asks the bus daemon itself, since NameHasOwner does not start a service and so cannot bring up
// the launcher it looks for. A failed call reads as false too.
bool busHas(const std::string& bus, const std::string& name) {
    auto r = testsupport::runTool({"gdbus", "call", "--address", bus, "-d", "org.freedesktop.DBus", "-o",
                                   "/org/freedesktop/DBus", "-m", "org.freedesktop.DBus.NameHasOwner", name});
    return r.status == 0 && r.out.find("true") != std::string::npos;
}

TEST(AccessibilityBus, JoinedOnlyWhenALauncherRunsAndIsTurnedOn) {
    if (::access(kLauncher, X_OK) != 0) GTEST_SKIP() << "at-spi2-core is not installed";
    // Declared before the launcher, so it is destroyed after it and the launcher still has its bus
    // while it stops.
    testsupport::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    testsupport::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.address());
    testsupport::ScopedEnv named("AT_SPI_BUS_ADDRESS", nullptr);
    testsupport::ScopedEnv allowed("NO_AT_BRIDGE", nullptr);

    EXPECT_FALSE(host::accessibilityBusWanted()) << "no launcher";
    EXPECT_FALSE(busHas(bus.address(), "org.a11y.Bus")) << "asking started one";

    Launcher launcher(bus.address());
    ASSERT_TRUE(launcher.started());
    // Up to 200 waits of 25 ms give the launcher five seconds, besides the time the calls take.
    for (int i = 0; i < 200 && !busHas(bus.address(), "org.a11y.Bus"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(busHas(bus.address(), "org.a11y.Bus")) << "the launcher did not come up";
    EXPECT_FALSE(host::accessibilityBusWanted()) << "a launcher nobody turned on";

    // What a screen reader does when it starts.
    auto on = testsupport::runTool({"gdbus", "call", "--address", bus.address(), "-d", "org.a11y.Bus", "-o",
                                    "/org/a11y/bus", "-m", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status",
                                    "IsEnabled", "<true>"});
    ASSERT_EQ(on.status, 0) << on.err;
    EXPECT_TRUE(host::accessibilityBusWanted());
    {
        // The launcher is still turned on here, so only this variable can turn the answer to
        // false.
        testsupport::ScopedEnv off("NO_AT_BRIDGE", "1");
        EXPECT_FALSE(host::accessibilityBusWanted());
    }
}

TEST(AccessibilityBus, ABusNamedInTheEnvironmentIsJoinedWithoutAsking) {
    testsupport::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", nullptr);
    // Nothing exists at this path, so a true answer shows that the address is taken as given,
    // without a connection to it.
    testsupport::ScopedEnv named("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/at-spi-bus");
    testsupport::ScopedEnv allowed("NO_AT_BRIDGE", nullptr);
    EXPECT_TRUE(host::accessibilityBusWanted());
    testsupport::ScopedEnv none("AT_SPI_BUS_ADDRESS", nullptr);
    EXPECT_FALSE(host::accessibilityBusWanted()) << "neither bus";
}

}  // namespace
