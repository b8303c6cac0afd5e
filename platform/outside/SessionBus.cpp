#include "platform/outside/SessionBus.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/outside/DesktopServices.h"

namespace outside::sessionbus {

namespace {

// Runs this thread's context until `finished`, the token is cancelled or the deadline passes. On
// giving up it cancels the pending operation and waits for its (immediate) cancelled completion,
// so nothing refers to the caller's state afterwards. True when it finished on its own.
template <class Finished>
bool pump(GMainContext* context, GCancellable* cancellable, const foundation::CancellationToken& token,
          std::chrono::steady_clock::time_point deadline, Finished finished) {
    while (!finished()) {
        while (g_main_context_iteration(context, FALSE)) {
        }
        if (finished()) break;
        if (token.isCancelled() || std::chrono::steady_clock::now() >= deadline) {
            g_cancellable_cancel(cancellable);
            while (!finished()) g_main_context_iteration(context, TRUE);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::chrono::steady_clock::time_point after(double seconds) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(int(std::max(0.1, seconds) * 1000));
}

}  // namespace

int milliseconds(double seconds) { return int(std::max(0.1, seconds) * 1000); }

std::string takeError(GError* error, const char* fallback) {
    std::string text = error && error->message ? error->message : fallback;
    if (error) g_error_free(error);
    return text;
}

// A private connection, so a test's bus (or a bus that went away) never lingers in GLib's shared
// one. Made asynchronously on the calling thread's context: a bus that accepts the socket and then
// says nothing is given up at the deadline or on cancellation.
foundation::Result<Connection> connect(GMainContext* context, GCancellable* cancellable,
                                       const foundation::CancellationToken& token, double timeout) {
    auto address = DesktopServices::sessionBusAddress();
    if (!address) return foundation::Result<Connection>::failure("no session bus");
    struct Pending {
        bool done = false;
        GDBusConnection* connection = nullptr;
        GError* error = nullptr;
    } pending;
    g_dbus_connection_new_for_address(
        address->c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto* p = static_cast<Pending*>(data);
            p->connection = g_dbus_connection_new_for_address_finish(result, &p->error);
            p->done = true;
        },
        &pending);
    const bool finished = pump(context, cancellable, token, after(timeout), [&] { return pending.done; });
    GDBusConnection* c = pending.connection;
    if (!c) {
        const std::string why = finished ? takeError(pending.error, "unknown error") : (takeError(pending.error, ""), "no answer in time");
        return foundation::Result<Connection>::failure("cannot reach the session bus: " + why);
    }
    if (pending.error) g_error_free(pending.error);
    g_dbus_connection_set_exit_on_close(c, FALSE);
    return Connection(c);
}

// A method call that gives up at its time-out or on cancellation, whichever comes first.
foundation::Result<GVariant*> call(GDBusConnection* c, GMainContext* context, GCancellable* cancellable,
                                   const foundation::CancellationToken& token, double timeout, const char* name,
                                   const char* path, const char* interface, const char* method, GVariant* parameters,
                                   const GVariantType* replyType, GDBusCallFlags flags) {
    struct Pending {
        bool done = false;
        GVariant* reply = nullptr;
        GError* error = nullptr;
    } pending;
    g_dbus_connection_call(
        c, name, path, interface, method, parameters, replyType, flags, milliseconds(timeout), cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* p = static_cast<Pending*>(data);
            p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &p->error);
            p->done = true;
        },
        &pending);
    const bool finished = pump(context, cancellable, token, after(timeout + 0.5), [&] { return pending.done; });
    if (pending.reply) return pending.reply;
    const std::string why = takeError(pending.error, "no reply");
    return foundation::Result<GVariant*>::failure(token.isCancelled() ? "cancelled" : finished ? why : "no reply in time");
}


}  // namespace outside::sessionbus
