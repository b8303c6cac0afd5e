#pragma once
// The outside services' way onto the session bus, for a worker thread: a private connection (so a
// test's bus, or one that went away, never lingers in GLib's shared one) and method calls, each
// given up at its time-out or when the caller's token is cancelled, even on a bus that accepts the
// socket and then says nothing. Replies are delivered to the calling thread's own context
// (ThreadContext). Nothing is auto-launched.
#include <gio/gio.h>

#include <memory>
#include <string>

#include "platform/foundation/Cancellation.h"
#include "platform/foundation/Result.h"

namespace outside::sessionbus {

int milliseconds(double seconds);

struct GObjectUnref {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
using Cancellable = std::unique_ptr<GCancellable, GObjectUnref>;

struct ConnectionClose {
    void operator()(GDBusConnection* c) const {
        if (!c) return;
        g_dbus_connection_close_sync(c, nullptr, nullptr);
        g_object_unref(c);
    }
};
using Connection = std::unique_ptr<GDBusConnection, ConnectionClose>;

// The error's message (else `fallback`); frees the error.
std::string takeError(GError* error, const char* fallback);

// This thread's own GLib context for the life of a request: replies and signals are delivered to
// the context current when the call is made.
struct ThreadContext {
    GMainContext* context = g_main_context_new();
    ThreadContext() { g_main_context_push_thread_default(context); }
    ~ThreadContext() {
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;
};

// A private connection to the session bus (DesktopServices::sessionBusAddress), made on `context`.
foundation::Result<Connection> connect(GMainContext* context, GCancellable* cancellable,
                                       const foundation::CancellationToken& token, double timeout);

// A method call; the reply (the caller unrefs it) or why not.
foundation::Result<GVariant*> call(GDBusConnection* c, GMainContext* context, GCancellable* cancellable,
                                   const foundation::CancellationToken& token, double timeout, const char* name,
                                   const char* path, const char* interface, const char* method, GVariant* parameters,
                                   const GVariantType* replyType, GDBusCallFlags flags = G_DBUS_CALL_FLAGS_NONE);

}  // namespace outside::sessionbus
