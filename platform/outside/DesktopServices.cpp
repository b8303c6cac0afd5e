/*
 * Asks the desktop, over the D-Bus session bus, to let the user pick a file and to point out a
 * file in the file manager. Each request opens its own connection on the calling thread, under a
 * GLib context that belongs to that request, and turns GLib's asynchronous calls into blocking
 * ones by running that context until an answer, a deadline or a cancellation. The blocking forms
 * do the work; chooseFile and showInFolder hand them to BackgroundWork and pass the outcome to a
 * callback. Files the file manager accepted are kept in one process-wide list, which showInFolder
 * appends to under a mutex.
 */
#include "platform/outside/DesktopServices.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ScreenWork.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Application.h"

namespace outside {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kChooserInterface = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";

// The floor of 0.1 s also keeps negative values away from GDBus, which reads -1 as "use the
// default time-out": 0 becomes 100, 8 becomes 8000.
int milliseconds(double seconds) { return int(std::max(0.1, seconds) * 1000); }

struct GObjectUnref {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
using Cancellable = std::unique_ptr<GCancellable, GObjectUnref>;

// Closing affects no other user of the bus, because connect() makes a private connection for each
// request. The close is synchronous, so it has been carried out before the request's context is
// torn down.
struct ConnectionClose {
    void operator()(GDBusConnection* c) const {
        if (!c) return;
        g_dbus_connection_close_sync(c, nullptr, nullptr);
        g_object_unref(c);
    }
};
using Connection = std::unique_ptr<GDBusConnection, ConnectionClose>;

// Takes ownership of `error`: the message is copied out before the error is freed, so the caller
// must not touch the pointer again. A null error, or one without a message, yields `fallback`.
std::string takeError(GError* error, const char* fallback) {
    std::string text = error && error->message ? error->message : fallback;
    if (error) g_error_free(error);
    return text;
}

// Runs this thread's context until `finished`, the token is cancelled or the deadline passes. On
// giving up it cancels the pending operation and waits for its (immediate) cancelled completion,
// so nothing refers to the caller's state afterwards. True when it finished on its own.
template <class Finished>
bool pump(GMainContext* context, GCancellable* cancellable, const foundation::CancellationToken& token,
          std::chrono::steady_clock::time_point deadline, Finished finished) {
    while (!finished()) {
        // Dispatches everything that is ready without blocking, so control comes back to the
        // checks below. With the 10 ms sleep, a cancellation or a passed deadline is noticed soon
        // after it happens even when the bus stays silent.
        while (g_main_context_iteration(context, FALSE)) {
        }
        if (finished()) break;
        if (token.isCancelled() || std::chrono::steady_clock::now() >= deadline) {
            // The completion callback writes into a struct on the caller's stack, so returning
            // before it has run would leave it a dangling pointer. The cancellable stays cancelled
            // afterwards; a request that gets here has to end rather than start another call with
            // it.
            g_cancellable_cancel(cancellable);
            while (!finished()) g_main_context_iteration(context, TRUE);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Uses the same 0.1 s floor as milliseconds(), so a deadline and the D-Bus time-out built from the
// same number agree. The steady clock keeps a change of the system time from stretching or cutting
// the wait.
std::chrono::steady_clock::time_point after(double seconds) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(int(std::max(0.1, seconds) * 1000));
}

// A private connection, so a test's bus (or a bus that went away) never lingers in GLib's shared
// one. Made asynchronously on the calling thread's context: a bus that accepts the socket and then
// says nothing is given up at the deadline or on cancellation.
foundation::Result<Connection> connect(GMainContext* context, GCancellable* cancellable,
                                       const foundation::CancellationToken& token, double timeout) {
    auto address = DesktopServices::sessionBusAddress();
    if (!address) return foundation::Result<Connection>::failure("no session bus");
    // Lives on this stack frame and is filled in by the callback; that works because pump() does
    // not return before `done` is set.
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
    // The pointer decides, not `finished`: without a connection there is an error to report,
    // whichever way the wait ended.
    GDBusConnection* c = pending.connection;
    if (!c) {
        // After a give-up the error would only say that the operation was cancelled, so
        // takeError() is called just to free it and the text names the time-out instead.
        const std::string why = finished ? takeError(pending.error, "unknown error") : (takeError(pending.error, ""), "no answer in time");
        return foundation::Result<Connection>::failure("cannot reach the session bus: " + why);
    }
    if (pending.error) g_error_free(pending.error);
    // With exit-on-close set, GLib would end the whole process when the bus disappears. A lost bus
    // must only fail the request, which chooseFileNow checks for while it waits.
    g_dbus_connection_set_exit_on_close(c, FALSE);
    return Connection(c);
}

// A method call that gives up at its time-out or on cancellation, whichever comes first.
foundation::Result<GVariant*> call(GDBusConnection* c, GMainContext* context, GCancellable* cancellable,
                                   const foundation::CancellationToken& token, double timeout, const char* name,
                                   const char* path, const char* interface, const char* method, GVariant* parameters,
                                   const GVariantType* replyType) {
    struct Pending {
        bool done = false;
        GVariant* reply = nullptr;
        GError* error = nullptr;
    } pending;
    g_dbus_connection_call(
        c, name, path, interface, method, parameters, replyType, G_DBUS_CALL_FLAGS_NONE, milliseconds(timeout), cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* p = static_cast<Pending*>(data);
            p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &p->error);
            p->done = true;
        },
        &pending);
    // The extra half second lets GDBus's own time-out fire first and supply its error text; this
    // deadline is the backstop. With a time-out of 8, GDBus gives up at 8.0 s and pump() at 8.5 s.
    const bool finished = pump(context, cancellable, token, after(timeout + 0.5), [&] { return pending.done; });
    // On success the caller owns the reply and must unref it.
    if (pending.reply) return pending.reply;
    // Runs even when its text goes unused, because it also frees the error. Cancellation is
    // reported ahead of the rest, then the error of a call that ended by itself, then the missed
    // deadline.
    const std::string why = takeError(pending.error, "no reply");
    return foundation::Result<GVariant*>::failure(token.isCancelled() ? "cancelled" : finished ? why : "no reply in time");
}

// This thread's own GLib context for the life of a request: replies and signals are delivered to
// the context current when the call is made.
struct ThreadContext {
    // Created before the constructor body pushes it. Push and pop have to happen on the same
    // thread, so the object belongs on the stack of the function making the request, declared
    // before the connection so that it outlives it.
    GMainContext* context = g_main_context_new();
    ThreadContext() { g_main_context_push_thread_default(context); }
    ~ThreadContext() {
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }
    // A copy would pop and unref the same context a second time.
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;
};


// The portal's request object path for our connection and token (its documented form), known
// before the call so the answer cannot come before we listen for it.
std::string requestPath(GDBusConnection* c, const std::string& token) {
    // The unique name loses its colon and its dots become underscores: ":1.42" with token
    // "tonesmith1234_1" gives "/org/freedesktop/portal/desktop/request/1_42/tonesmith1234_1".
    std::string sender = g_dbus_connection_get_unique_name(c) ? g_dbus_connection_get_unique_name(c) : "";
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    for (char& ch : sender)
        if (ch == '.') ch = '_';
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

// Filled in by onResponse, which runs on the requesting thread while that thread iterates its
// context, so no lock is needed. `response` starts at a non-zero value because only 0 means that
// the user chose something.
struct ChooserState {
    bool answered = false;
    guint32 response = 2;
    std::vector<std::string> uris;
};

void onResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                gpointer data) {
    auto* state = static_cast<ChooserState*>(data);
    // A signal of another shape is ignored and leaves `answered` false, so the wait goes on.
    // Without the check, g_variant_get would be unpacking a value that does not match its format.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &state->response, &results);
    if (results) {
        const gchar** uris = nullptr;
        // "^a&s" allocates only the array; the strings still belong to `results`. Hence g_free
        // rather than g_strfreev, and the copies into `uris` are made before `results` is
        // released.
        if (g_variant_lookup(results, "uris", "^a&s", &uris) && uris) {
            for (auto u = uris; *u; ++u) state->uris.emplace_back(*u);
            g_free(uris);
        }
        g_variant_unref(results);
    }
    state->answered = true;
}

// Returns a floating value that the g_variant_new call around it takes over, so the caller does
// not unref it. `token` must be the one requestPath() was given, or the answer would arrive at a
// different path.
GVariant* chooserOptions(const DesktopServices::ChooserRequest& request, const std::string& token) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
    if (!request.extensions.empty()) {
        // Glob patterns in both cases: file names on removable media are often upper case.
        GVariantBuilder patterns;
        g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
        for (const auto& ext : request.extensions) {
            const std::string upper = foundation::asciiUpper(ext);
            g_variant_builder_add(&patterns, "(us)", 0u, ("*." + ext).c_str());
            // The extension "mid" gives "*.mid" and "*.MID"; one that is already upper case, or
            // has no letters, gives a single pattern.
            if (upper != ext) g_variant_builder_add(&patterns, "(us)", 0u, ("*." + upper).c_str());
        }
        GVariant* filter = g_variant_new("(s@a(us))", request.filterName.c_str(), g_variant_builder_end(&patterns));
        // The array takes over the floating reference of `filter`, and the entry below then adds a
        // reference of its own, so the value may be used twice without an extra ref or unref. The
        // same value in both places makes the current filter match one of those offered.
        g_variant_builder_add(&options, "{sv}", "filters", g_variant_new_array(G_VARIANT_TYPE("(sa(us))"), &filter, 1));
        g_variant_builder_add(&options, "{sv}", "current_filter", filter);
    }
    // Sent as bytes with the terminating zero, since a path need not be valid UTF-8 as a D-Bus
    // string must be. Without a folder the option is left out and the portal picks the starting
    // place.
    if (!request.folder.empty())
        g_variant_builder_add(&options, "{sv}", "current_folder", g_variant_new_bytestring(request.folder.c_str()));
    return g_variant_builder_end(&options);
}

std::mutex g_shownMutex;
// Inside a function, so the list is built on first use and does not depend on the order in which
// globals are initialised.
std::vector<std::string>& shownList() {
    static std::vector<std::string> list;
    return list;
}

}  // namespace

std::optional<std::string> DesktopServices::sessionBusAddress() {
    // A variable that is set but empty means "no bus" and ends the search; the runtime folder is
    // tried only when the variable is absent.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        if (*address) return std::string(address);
        return std::nullopt;
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        // With XDG_RUNTIME_DIR at /run/user/1000 the address is "unix:path=/run/user/1000/bus",
        // given only if a socket really exists there.
        const std::string socket = std::string(runtime) + "/bus";
        struct stat st {};
        if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + socket;
    }
    return std::nullopt;
}

foundation::Result<DesktopServices::ChooserAnswer> DesktopServices::chooseFileNow(const ChooserRequest& request,
                                                                                  const foundation::CancellationToken& token,
                                                                                  double callTimeout) {
    using R = foundation::Result<ChooserAnswer>;
    // Declaration order matters here: locals are destroyed in reverse, so the connection closes
    // while the thread's context is still in place, and the cancellable goes last.
    Cancellable cancellable(g_cancellable_new());
    ThreadContext thread;
    GMainContext* context = thread.context;

    auto connection = connect(context, cancellable.get(), token, callTimeout);
    if (!connection) return R::failure(connection.message());
    GDBusConnection* c = connection.value().get();

    // Atomic because requests may run on several threads at once. Process id and counter together
    // keep the handles apart: "tonesmith1234_1", then "tonesmith1234_2".
    static std::atomic<unsigned> counter{0};
    const std::string handleToken = "tonesmith" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    std::string path = requestPath(c, handleToken);
    // The subscription holds a pointer to this, so each return after subscribing must unsubscribe
    // first.
    ChooserState state;
    // No sender filter: the portal answers from its unique name; the path is ours alone.
    auto subscribe = [&](const std::string& at) {
        return g_dbus_connection_signal_subscribe(c, nullptr, kRequestInterface, "Response", at.c_str(), nullptr,
                                                  G_DBUS_SIGNAL_FLAGS_NONE, onResponse, &state, nullptr);
    };
    guint subscription = subscribe(path);

    // The portal replies as soon as it has accepted the request, so `callTimeout` covers only this
    // step and, separately, the connecting. The user's choice arrives later as the Response
    // signal.
    auto reply = call(c, context, cancellable.get(), token, callTimeout, kPortalName, kPortalPath, kChooserInterface, "OpenFile",
                      g_variant_new("(ss@a{sv})", "", request.title.c_str(), chooserOptions(request, handleToken)),
                      G_VARIANT_TYPE("(o)"));
    if (!reply) {
        g_dbus_connection_signal_unsubscribe(c, subscription);
        return R::failure("no file chooser portal: " + reply.message());
    }
    const gchar* handle = nullptr;
    // "&o" borrows the string from the reply, so the path is compared and copied before the reply
    // is released below.
    g_variant_get(*reply, "(&o)", &handle);
    if (handle && path != handle) {
        // An older portal picks its own path.
        g_dbus_connection_signal_unsubscribe(c, subscription);
        path = handle;
        subscription = subscribe(path);
    }
    g_variant_unref(*reply);

    // The user may take long; only cancellation ends the wait early.
    while (!state.answered) {
        while (g_main_context_iteration(context, FALSE)) {
        }
        if (state.answered) break;
        if (token.isCancelled() || g_dbus_connection_is_closed(c)) {
            // Asks the portal to take its dialog down, since nobody is waiting for it any more. No
            // callback is given because the answer does not matter, but the flush is needed: the
            // connection closes on return, and the message has to be out by then.
            g_dbus_connection_call(c, kPortalName, path.c_str(), kRequestInterface, "Close", nullptr, nullptr,
                                   G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr, nullptr);
            g_dbus_connection_flush_sync(c, nullptr, nullptr);
            g_dbus_connection_signal_unsubscribe(c, subscription);
            return R::failure(token.isCancelled() ? "cancelled" : "the session bus went away");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    g_dbus_connection_signal_unsubscribe(c, subscription);

    ChooserAnswer answer;
    // Dismissing the dialog is a successful result with `cancelled` set, not a failure, so callers
    // have to look at that flag before using `file`.
    if (state.response != 0 || state.uris.empty()) {
        answer.cancelled = true;
        return answer;
    }
    // file://otherhost/… names a file on another machine, not the local path after the host.
    gchar* host = nullptr;
    gchar* file = g_filename_from_uri(state.uris.front().c_str(), &host, nullptr);
    const bool local = !host || !*host || std::string(host) == "localhost";
    g_free(host);
    if (!file || !local) {
        g_free(file);
        return R::failure("the file chooser answered with a file that is not local: " + state.uris.front());
    }
    answer.file = file;
    g_free(file);
    return answer;
}

foundation::CancellationToken DesktopServices::chooseFile(ChooserRequest request,
                                                          std::function<void(foundation::Result<ChooserAnswer>)> done) {
    // The request is moved into the job so it outlives this call. Cancelling the returned token
    // ends the wait in chooseFileNow, which then closes the dialog and answers with the failure
    // "cancelled".
    return foundation::BackgroundWork::shared().schedule(
        [request = std::move(request)](const foundation::CancellationToken& token) { return chooseFileNow(request, token); },
        [done = std::move(done)](foundation::Result<ChooserAnswer> answer) {
            if (done) done(std::move(answer));
        });
}

foundation::Status DesktopServices::showItemNow(const std::filesystem::path& file, double callTimeout,
                                                const foundation::CancellationToken& token) {
    Cancellable cancellable(g_cancellable_new());
    ThreadContext thread;
    auto connection = connect(thread.context, cancellable.get(), token, callTimeout);
    if (!connection) return foundation::Status::failure(connection.message());
    const std::string uri = foundation::URL::fileURL(file.string()).absoluteString();
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", uri.c_str());
    // Auto-start allowed: the file manager is usually started by the bus on demand.
    auto reply = call(connection.value().get(), thread.context, cancellable.get(), token, callTimeout, kFileManagerName,
                      kFileManagerPath, kFileManagerName, "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr);
    if (!reply) return foundation::Status::failure("the file manager did not answer: " + reply.message());
    g_variant_unref(*reply);
    return {};
}

void DesktopServices::showInFolder(const std::filesystem::path& file, std::function<void(ShownBy)> done) {
    // A script's screenshot or dump waits for the answer.
    auto pending = std::make_shared<foundation::ScreenWork::Token>();
    foundation::BackgroundWork::shared().schedule(
        [file](const foundation::CancellationToken& token) { return showItemNow(file, 8, token); },
        [file, done = std::move(done), pending](foundation::Status shown) {
            ShownBy by = ShownBy::FileManager;
            if (shown.ok()) {
                std::lock_guard<std::mutex> lock(g_shownMutex);
                // Only files the file manager accepted are listed; opening the parent folder
                // instead adds nothing.
                shownList().push_back(foundation::URL::fileURL(file.string()).absoluteString());
            } else {
                foundation::LogString("Show in folder: " + shown.message() + "; opening the folder instead");
                by = ui::Application::sharedApplication().openURL(foundation::URL::fileURL(file.parent_path().string()))
                         ? ShownBy::FolderOpener
                         : ShownBy::Nothing;
            }
            pending->end();
            if (done) done(by);
        });
}

// This is the live list rather than a copy, so later requests and resets show through the
// reference.
const std::vector<std::string>& DesktopServices::shownItems() { return shownList(); }

void DesktopServices::resetShownItems() {
    std::lock_guard<std::mutex> lock(g_shownMutex);
    shownList().clear();
}

}  // namespace outside
