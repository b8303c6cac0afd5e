#pragma once
// A private session bus (dbus-daemon on a socket in a temp folder, no service activation) and a
// stand-in for the desktop's portal file chooser and file manager on it, recording the calls it
// gets. The stand-in runs its own GLib loop on a thread it joins.
#include <gio/gio.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"

namespace testsupport {

class PrivateSessionBus {
public:
    PrivateSessionBus() : m_dir("ts-bus") {
        const auto config = m_dir / "bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type><listen>unix:path="
                              << (m_dir / "bus").string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>\n";
        // The pipe carries the daemon's standard output, where --print-address writes the address.
        // If it can't be made, m_pid stays -1 and the address stays empty.
        int out[2];
        if (::pipe(out) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            // Its warnings (an fd limit it may not raise) are no test's business.
            if (int null = ::open("/dev/null", O_WRONLY); null >= 0) ::dup2(null, 2);
            ::close(out[0]);
            ::close(out[1]);
            const std::string arg = "--config-file=" + config.string();
            ::execlp("dbus-daemon", "dbus-daemon", arg.c_str(), "--nofork", "--print-address", nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent's write end is closed by now, so if the child fails to exec and exits, read
        // returns 0 and the loop ends instead of blocking. The address may arrive in pieces, hence
        // the appending until a newline shows up.
        char buf[512];
        std::string line;
        ssize_t n;
        while (line.find('\n') == std::string::npos && (n = ::read(out[0], buf, sizeof buf)) > 0) line.append(buf, size_t(n));
        ::close(out[0]);
        if (auto nl = line.find('\n'); nl != std::string::npos) m_address = line.substr(0, nl);
    }
    ~PrivateSessionBus() {
        // A failed fork leaves -1 here, and kill with -1 would signal every process the user may
        // signal. Waiting reaps the child and makes sure the daemon has ended before m_dir is
        // destroyed.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // A copy would signal and wait for the same process a second time.
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Empty when the daemon did not start.
    const std::string& address() const { return m_address; }

private:
    TempDir m_dir;
    pid_t m_pid = -1;
    std::string m_address;
};

// Owns org.freedesktop.portal.Desktop (FileChooser.OpenFile) and org.freedesktop.FileManager1
// (ShowItems) on the given bus. OpenFile answers through the request's Response signal with the
// URI set by answerWith (or a cancel when it is empty). A misbehaving desktop is one call away:
// one that acknowledges OpenFile but never sends the response, or one that never replies at all.
class DesktopStandIn {
public:
    // NeverReplies holds back every method, ShowItems included, and such calls aren't recorded.
    // AcknowledgesOnly changes OpenFile alone: the request path is returned but no Response
    // follows.
    enum class Manner { Answers, AcknowledgesOnly, NeverReplies };

    // Titles and folders grow together, so the same index in both belongs to one OpenFile call;
    // the folder is empty when the caller gave none. The patterns are replaced on each call, and
    // end up empty if it had no filters.
    struct Calls {
        std::vector<std::string> shownItems;     // ShowItems' URIs
        std::vector<std::string> chooserTitles;  // OpenFile's titles
        std::vector<std::string> chooserFolders; // OpenFile's current_folder
        std::vector<std::string> chooserPatterns;  // the first filter's patterns, last call
    };

    // Returns once run has finished its set-up, whether or not that worked, or after ten seconds.
    // The thread starts in the body, when the members it uses are already initialised. The two
    // flags choose which objects and names are registered.
    explicit DesktopStandIn(const std::string& address, bool portal = true, bool fileManager = true)
        : m_portal(portal), m_fileManager(fileManager) {
        m_thread = std::thread([this, address] { run(address); });
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_ready; });
    }
    ~DesktopStandIn() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        // The loop may be blocked waiting for events, so setting m_stop isn't enough. A wake-up
        // that lands between the loop's check and its next iteration still makes that iteration
        // return. The context is released after the join because the thread uses it to the end.
        if (m_context) g_main_context_wakeup(m_context);
        if (m_thread.joinable()) m_thread.join();
        if (m_context) g_main_context_unref(m_context);
    }
    DesktopStandIn(const DesktopStandIn&) = delete;
    DesktopStandIn& operator=(const DesktopStandIn&) = delete;

    bool ready() const { return m_ready && m_ok; }
    // The value is read when the response goes out, not when OpenFile arrives, so a change made in
    // the short delay between them still counts.
    void answerWith(std::string uri) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answer = std::move(uri);
    }
    void behave(Manner manner) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_manner = manner;
    }
    Calls calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    // The order of the interfaces matters: run registers them by index, the file chooser as 0 and
    // the file manager as 1.
    static constexpr const char* kXml =
        "<node><interface name='org.freedesktop.portal.FileChooser'>"
        "<method name='OpenFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method></interface>"
        "<interface name='org.freedesktop.FileManager1'>"
        "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>";

    // Carries one OpenFile call to its delayed response. Both pointers are borrowed; they hold
    // because the callback runs inside the loop, which ends before run releases the connection.
    struct Pending {
        DesktopStandIn* self;
        GDBusConnection* connection;
        std::string path;
    };

    static gboolean emitResponse(gpointer data) {
        auto* p = static_cast<Pending*>(data);
        std::string answer;
        {
            std::lock_guard<std::mutex> lock(p->self->m_mutex);
            answer = p->self->m_answer;
        }
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
        if (!answer.empty()) {
            const gchar* uris[] = {answer.c_str(), nullptr};
            g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris, 1));
        }
        g_dbus_connection_emit_signal(p->connection, nullptr, p->path.c_str(), "org.freedesktop.portal.Request", "Response",
                                      g_variant_new("(ua{sv})", answer.empty() ? 1u : 0u, &results), nullptr);
        delete p;
        return G_SOURCE_REMOVE;
    }

    static void onCall(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar* interface,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<DesktopStandIn*>(data);
        std::string name = method;
        Manner manner;
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            manner = self->m_manner;
            if (manner == Manner::NeverReplies) {
                // Held until the stand-in goes, so the caller hears nothing before its time-out.
                self->m_held.push_back(G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)));
                return;
            }
        }
        if (name == "ShowItems" && std::string(interface) == "org.freedesktop.FileManager1") {
            const gchar** uris = nullptr;
            const gchar* startup = nullptr;
            // This format allocates the array but borrows its strings from parameters, so the
            // array alone is freed, and the strings are copied before the invocation is answered.
            g_variant_get(parameters, "(^a&s&s)", &uris, &startup);
            {
                std::lock_guard<std::mutex> lock(self->m_mutex);
                for (auto u = uris; u && *u; ++u) self->m_calls.shownItems.emplace_back(*u);
            }
            g_free(uris);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        if (name == "OpenFile") {
            const gchar *parent = nullptr, *title = nullptr;
            GVariant* options = nullptr;
            g_variant_get(parameters, "(&s&s@a{sv})", &parent, &title, &options);
            // The lookup leaves this default in place when the caller sends no token. A token that
            // is found points into options, so the path must be built before options is released.
            const gchar* token = "t";
            g_variant_lookup(options, "handle_token", "&s", &token);
            std::string folder;
            if (GVariant* f = g_variant_lookup_value(options, "current_folder", G_VARIANT_TYPE_BYTESTRING)) {
                folder = g_variant_get_bytestring(f);
                g_variant_unref(f);
            }
            std::vector<std::string> patterns;
            // Each filter is a name with a list of kind and pattern pairs. From ("Audio", [(0,
            // "*.wav"), (0, "*.mp3")]) the patterns become *.wav and *.mp3; the kind is ignored.
            if (GVariant* filters = g_variant_lookup_value(options, "filters", G_VARIANT_TYPE("a(sa(us))"))) {
                if (g_variant_n_children(filters) > 0) {
                    GVariant* first = g_variant_get_child_value(filters, 0);
                    GVariant* list = g_variant_get_child_value(first, 1);
                    for (gsize i = 0; i < g_variant_n_children(list); ++i) {
                        guint32 kind = 0;
                        const gchar* pattern = nullptr;
                        g_variant_get_child(list, i, "(u&s)", &kind, &pattern);
                        patterns.emplace_back(pattern);
                    }
                    g_variant_unref(list);
                    g_variant_unref(first);
                }
                g_variant_unref(filters);
            }
            // Builds the request path by the portal's convention, which lets a caller subscribe
            // before it calls: sender :1.42 with token t gives
            // /org/freedesktop/portal/desktop/request/1_42/t. Adding 1 skips the leading colon.
            std::string unique = sender + 1;
            for (char& c : unique)
                if (c == '.') c = '_';
            std::string path = std::string("/org/freedesktop/portal/desktop/request/") + unique + "/" + token;
            {
                std::lock_guard<std::mutex> lock(self->m_mutex);
                self->m_calls.chooserTitles.emplace_back(title);
                self->m_calls.chooserFolders.push_back(folder);
                self->m_calls.chooserPatterns = patterns;
            }
            g_variant_unref(options);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
            if (manner == Manner::AcknowledgesOnly) return;
            // The answer comes later, as a user's would.
            GSource* later = g_timeout_source_new(50);
            g_source_set_callback(later, emitResponse, new Pending{self, connection, path}, nullptr);
            g_source_attach(later, self->m_context);
            g_source_unref(later);
            return;
        }
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown");
    }

    void run(const std::string& address) {
        m_context = g_main_context_new();
        // GDBus delivers calls to the context that is the thread's default when an object is
        // registered, so this must come before the registrations below.
        g_main_context_push_thread_default(m_context);
        GError* error = nullptr;
        GDBusConnection* c = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (error) g_error_free(error);
        if (c) {
            g_dbus_connection_set_exit_on_close(c, FALSE);
            GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
            static const GDBusInterfaceVTable vtable = {onCall, nullptr, nullptr, {}};
            // The first failure skips the remaining steps through the short-circuit. Objects are
            // registered before names are requested, so a client that sees a name owned finds its
            // object already there.
            bool ok = true;
            if (m_portal)
                ok = ok && g_dbus_connection_register_object(c, "/org/freedesktop/portal/desktop", info->interfaces[0], &vtable,
                                                            this, nullptr, nullptr) > 0;
            if (m_fileManager)
                ok = ok && g_dbus_connection_register_object(c, "/org/freedesktop/FileManager1", info->interfaces[1], &vtable,
                                                            this, nullptr, nullptr) > 0;
            auto own = [&](const char* name) {
                GVariant* r = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                          "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                                          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
                if (r) g_variant_unref(r);
                return r != nullptr;
            };
            if (m_portal) ok = ok && own("org.freedesktop.portal.Desktop");
            if (m_fileManager) ok = ok && own("org.freedesktop.FileManager1");
            g_dbus_node_info_unref(info);
            m_ok = ok;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Set even when the connection failed, so the constructor wakes at once; m_ok, written
            // beforehand, tells the outcome.
            m_ready = true;
        }
        m_cv.notify_all();
        while (true) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stop) break;
            }
            g_main_context_iteration(m_context, TRUE);
        }
        // Held calls get an error while the connection is still open. The loop has ended, so
        // onCall can't add to the list any more.
        for (GDBusMethodInvocation* held : m_held)
            g_dbus_method_invocation_return_dbus_error(held, "org.freedesktop.DBus.Error.Failed", "gone");
        if (c) {
            g_dbus_connection_close_sync(c, nullptr, nullptr);
            g_object_unref(c);
        }
        g_main_context_pop_thread_default(m_context);
    }

    bool m_portal, m_fileManager;
    std::thread m_thread;
    GMainContext* m_context = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_ready = false, m_ok = false, m_stop = false;
    std::string m_answer;
    Manner m_manner = Manner::Answers;
    std::vector<GDBusMethodInvocation*> m_held;
    Calls m_calls;
};

}  // namespace testsupport
