/*
 * Finds places a tone can be sent to and sends it there: phones and drives already mounted, and
 * phones paired through KDE Connect or GSConnect on the session bus. A search builds a list of
 * targets, and the address stored in each target is later what a send opens, so its meaning
 * depends on the kind. Mounted targets get a file copy through GIO, with progress and
 * cancellation; bus targets get a file URI handed to the daemon. The blocking calls do the work on
 * the calling thread, while the asynchronous pair wraps them in a background worker and reports to
 * the main loop.
 */
#include "platform/outside/PhoneTargets.h"

#include <gio/gio.h>
#include <gio/gunixmounts.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ScreenWork.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"
#include "platform/outside/DesktopServices.h"
#include "platform/outside/SessionBus.h"

namespace outside {

namespace {

constexpr const char* kKdeConnectName = "org.kde.kdeconnect";
constexpr const char* kKdeConnectDaemonPath = "/modules/kdeconnect";
// Ends in a slash because the device id is appended directly: id "abc" gives
// "/modules/kdeconnect/devices/abc".
constexpr const char* kKdeConnectDevicePath = "/modules/kdeconnect/devices/";
constexpr const char* kGSConnectName = "org.gnome.Shell.Extensions.GSConnect";
constexpr const char* kGSConnectPath = "/org/gnome/Shell/Extensions/GSConnect";
// The interface that marks an object as a device; managed objects without it are skipped during
// the search.
constexpr const char* kGSConnectDevice = "org.gnome.Shell.Extensions.GSConnect.Device";

template <class T>
using Ref = std::unique_ptr<T, sessionbus::GObjectUnref>;

// Drops one reference, so a Variant must be given a reference it owns, never one borrowed from a
// container.
struct VariantUnref {
    void operator()(GVariant* v) const {
        if (v) g_variant_unref(v);
    }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// Takes ownership of a GLib-allocated string: copies it, then frees it with g_free. Null becomes
// an empty string, and g_free accepts null, so callers can wrap GIO getters directly.
std::string takeString(char* s) {
    std::string text = s ? s : "";
    g_free(s);
    return text;
}

// --- the session bus ---

// A private connection on this thread's own context; every call on it never starts a service (a
// phone daemon that is not running has no phone to offer) and gives up at its time-out.
class BusSession {
public:
    // Must succeed before the first call, since it is what fills m_connection. A failure carries
    // the connection's own message, which a send puts into its error text.
    foundation::Status open(double timeout) {
        auto connection = sessionbus::connect(m_thread.context, m_cancellable.get(), m_token, timeout);
        if (!connection) return foundation::Status::failure(connection.message());
        m_connection = std::move(connection.value());
        return {};
    }
    // Blocks until the reply, a failure or the time-out. A null replyType leaves the reply's type
    // unchecked, for methods whose answer is not read; otherwise it is the tuple the caller
    // unpacks, such as "(b)".
    foundation::Result<Variant> call(const char* name, const std::string& path, const char* interface, const char* method,
                                     GVariant* parameters, const char* replyType, double timeout) {
        auto reply = sessionbus::call(m_connection.get(), m_thread.context, m_cancellable.get(), m_token, timeout, name,
                                      path.c_str(), interface, method, parameters,
                                      replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START);
        if (!reply) return foundation::Result<Variant>::failure(reply.message());
        // The reply's reference passes to the Variant here, so the caller must not unref it.
        return Variant(reply.value());
    }

private:
    // Declared first so it is destroyed last: members go in reverse order, which releases the
    // connection while the context it runs on still exists.
    sessionbus::ThreadContext m_thread;
    sessionbus::Cancellable m_cancellable{g_cancellable_new()};
    foundation::CancellationToken m_token;
    sessionbus::Connection m_connection;
};

// Asks the bus itself, so the daemon need not be running to get an answer. A failed call leaves
// `has` at FALSE, so an error counts as "not running" and the search for that daemon ends quietly.
bool nameHasOwner(BusSession& bus, const char* name, double timeout) {
    auto reply = bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                      g_variant_new("(s)", name), "(b)", timeout);
    gboolean has = FALSE;
    if (reply) g_variant_get(reply->get(), "(b)", &has);
    return has;
}

// A boolean or string from an a{sv} of properties.
bool lookupBool(GVariant* dict, const char* key, bool fallback) {
    // A missing key and a value of another type both make the lookup fail, and both give the
    // fallback.
    gboolean value = fallback;
    if (!g_variant_lookup(dict, key, "b", &value)) return fallback;
    return value;
}
// The "&s" format borrows the text from the dictionary; returning std::string copies it, so the
// result outlives the dictionary. A missing or non-string value gives an empty string.
std::string lookupString(GVariant* dict, const char* key) {
    const gchar* value = nullptr;
    return g_variant_lookup(dict, key, "&s", &value) && value ? value : "";
}

// Appends one target per paired device, using one call for the ids and then one for each device's
// properties. Each call has its own time-out, so with three devices that do not answer the search
// can take about three times `timeout` after the list arrives.
void findKdeConnect(BusSession& bus, double timeout, std::vector<PhoneTarget>& out) {
    if (!nameHasOwner(bus, kKdeConnectName, timeout)) return;
    // Paired devices, reachable or not.
    auto ids = bus.call(kKdeConnectName, kKdeConnectDaemonPath, "org.kde.kdeconnect.daemon", "devices",
                    g_variant_new("(bb)", FALSE, TRUE), "(as)", timeout);
    if (!ids) {
        foundation::LogString("KDE Connect: " + ids.message());
        return;
    }
    GVariantIter* iter = nullptr;
    // Allocates an iterator, which is why it is freed after the loop. The ids read through it are
    // borrowed from the reply, so `ids` has to stay alive while they are used.
    g_variant_get(ids->get(), "(as)", &iter);
    const gchar* id = nullptr;
    while (g_variant_iter_next(iter, "&s", &id)) {
        auto props = bus.call(kKdeConnectName, kKdeConnectDevicePath + std::string(id), "org.freedesktop.DBus.Properties",
                          "GetAll", g_variant_new("(s)", "org.kde.kdeconnect.device"), "(a{sv})", timeout);
        // One device that fails to answer is left out without losing the others.
        if (!props) continue;
        // The reply is a one-element tuple, so child 0 is the property dictionary. The call
        // returns a new reference, which the Variant releases.
        Variant dict(g_variant_get_child_value(props->get(), 0));
        PhoneTarget target;
        target.kind = PhoneTarget::Kind::KDEConnect;
        target.address = id;
        target.name = lookupString(dict.get(), "name");
        // A target needs some name to be shown and looked up by, so the id stands in for a missing
        // one.
        if (target.name.empty()) target.name = id;
        target.reachable = lookupBool(dict.get(), "isReachable", false);
        out.push_back(std::move(target));
    }
    g_variant_iter_free(iter);
}

// Unlike KDE Connect, a single call returns the objects together with their properties, so there
// is no further round trip per device. The object path becomes the address, and a send uses it
// unchanged.
void findGSConnect(BusSession& bus, double timeout, std::vector<PhoneTarget>& out) {
    if (!nameHasOwner(bus, kGSConnectName, timeout)) return;
    auto objects = bus.call(kGSConnectName, kGSConnectPath, "org.freedesktop.DBus.ObjectManager", "GetManagedObjects",
                        nullptr, "(a{oa{sa{sv}}})", timeout);
    if (!objects) {
        foundation::LogString("GSConnect: " + objects.message());
        return;
    }
    Variant all(g_variant_get_child_value(objects->get(), 0));
    GVariantIter iter;
    g_variant_iter_init(&iter, all.get());
    const gchar* path = nullptr;
    GVariant* interfaces = nullptr;
    // `path` is borrowed from the reply, but "@" yields a new reference to the interfaces on each
    // turn; `owned` releases it even when the entry is skipped.
    while (g_variant_iter_next(&iter, "{&o@a{sa{sv}}}", &path, &interfaces)) {
        Variant owned(interfaces);
        Variant props(g_variant_lookup_value(interfaces, kGSConnectDevice, G_VARIANT_TYPE("a{sv}")));
        // Unpaired devices are dropped here, whereas KDE Connect is asked to leave them out.
        // Paired devices that are not connected stay in the list, marked unreachable.
        if (!props || !lookupBool(props.get(), "Paired", false)) continue;
        PhoneTarget target;
        target.kind = PhoneTarget::Kind::GSConnect;
        target.address = path;
        target.name = lookupString(props.get(), "Name");
        if (target.name.empty()) target.name = path;
        target.reachable = lookupBool(props.get(), "Connected", false);
        out.push_back(std::move(target));
    }
}

// --- mounted phones ---

bool isDirectory(GFile* file) {
    // A missing or unreadable path reports an unknown type, so it counts as no directory and needs
    // no separate error handling.
    return g_file_query_file_type(file, G_FILE_QUERY_INFO_NONE, nullptr) == G_FILE_TYPE_DIRECTORY;
}

// One of the three folders is enough. This is also what makes an ordinary drive count as a target,
// so a USB stick with a Music folder is listed.
bool holdsToneFolders(GFile* folder) {
    for (const char* name : {"Ringtones", "Notifications", "Music"}) {
        Ref<GFile> child(g_file_get_child(folder, name));
        if (isDirectory(child.get())) return true;
    }
    return false;
}

// The storage folder of a mount that tones go under: the root itself when it holds the tone
// folders, else (a phone over MTP lists each storage as a folder of its root) the first storage
// that does; a phone's first storage when none does yet. Empty for a drive that is no phone's.
std::string storageOf(GFile* root, bool isPhone) {
    if (holdsToneFolders(root)) return takeString(g_file_get_uri(root));
    std::string firstStorage;
    GFileEnumerator* children = g_file_enumerate_children(root, G_FILE_ATTRIBUTE_STANDARD_NAME "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                                          G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    // When the root cannot be listed, a phone is still offered with its root as the storage, while
    // a drive is left out.
    if (!children) return isPhone ? takeString(g_file_get_uri(root)) : "";
    Ref<GFileEnumerator> own(children);
    while (GFileInfo* info = g_file_enumerator_next_file(children, nullptr, nullptr)) {
        Ref<GFileInfo> ownInfo(info);
        if (g_file_info_get_file_type(info) != G_FILE_TYPE_DIRECTORY) continue;
        Ref<GFile> storage(g_file_get_child(root, g_file_info_get_name(info)));
        // A later storage that has tone folders wins over an earlier one without: with "Card"
        // listed first and empty, and "Internal" holding Ringtones, the result is "Internal".
        // `firstStorage` is used only when the loop finds no such folder.
        if (holdsToneFolders(storage.get())) return takeString(g_file_get_uri(storage.get()));
        if (isPhone && firstStorage.empty()) firstStorage = takeString(g_file_get_uri(storage.get()));
    }
    if (!isPhone) return "";
    return firstStorage.empty() ? takeString(g_file_get_uri(root)) : firstStorage;
}

bool namesAnAppleDevice(const std::string& name) {
    for (const char* word : {"iPhone", "iPad", "iPod"})
        if (name.find(word) != std::string::npos) return true;
    return false;
}

// Sorts a mount by its URI scheme and adds at most one target. Apple devices are listed but marked
// unreachable, so they can be shown though a send refuses them.
void addMount(GFile* root, const std::string& name, std::vector<PhoneTarget>& out) {
    const std::string scheme = takeString(g_file_get_uri_scheme(root));
    const bool phoneScheme = scheme == "mtp" || scheme == "gphoto2";
    if (scheme == "afc" || (phoneScheme && namesAnAppleDevice(name))) {
        // The same iPhone shows as a photo camera and through its file service: list it once.
        for (const auto& t : out)
            if (t.kind == PhoneTarget::Kind::IPhone && t.name == name) return;
        PhoneTarget iphone;
        iphone.kind = PhoneTarget::Kind::IPhone;
        iphone.name = name;
        iphone.address = takeString(g_file_get_uri(root));
        iphone.reachable = false;
        out.push_back(std::move(iphone));
        return;
    }
    const std::string storage = storageOf(root, phoneScheme);
    // An empty storage is the sign for a drive without tone folders, which is not offered.
    if (storage.empty()) return;
    PhoneTarget target;
    target.kind = PhoneTarget::Kind::Mounted;
    target.name = name;
    target.address = storage;
    out.push_back(std::move(target));
}

// The volume monitor is one object per process, bound to the context it was made in: every
// look runs under this lock, in a context of the looking thread's own.
std::mutex g_monitorMutex;

// Adds targets from the mounts, by one of two routes depending on whether a session bus address
// exists. Both end in addMount, so the rules for what counts as a phone are the same.
void findMounts(std::vector<PhoneTarget>& out) {
    if (!DesktopServices::sessionBusAddress()) {
        // Without a bus the desktop's volume monitors (GVfs) cannot answer, and asking would make
        // GLib try to launch a bus: read the mount table the local monitor reads, with its rule for
        // which mounts a user sees.
        GList* mounts = g_unix_mounts_get(nullptr);
        for (GList* l = mounts; l; l = l->next) {
            auto* entry = static_cast<GUnixMountEntry*>(l->data);
            if (!g_unix_mount_guess_should_display(entry)) continue;
            Ref<GFile> root(g_file_new_for_path(g_unix_mount_get_mount_path(entry)));
            addMount(root.get(), takeString(g_unix_mount_guess_name(entry)), out);
        }
        g_list_free_full(mounts, reinterpret_cast<GDestroyNotify>(g_unix_mount_free));
        return;
    }
    std::lock_guard<std::mutex> lock(g_monitorMutex);
    GMainContext* context = g_main_context_new();
    // Made the thread's default before the monitor is created, so the monitor's event sources
    // attach to this private context and not to the main loop's.
    g_main_context_push_thread_default(context);
    {
        // Made afresh for each look (the last reference goes below), so the list is today's.
        Ref<GVolumeMonitor> monitor(g_volume_monitor_get());
        GList* mounts = g_volume_monitor_get_mounts(monitor.get());
        for (GList* l = mounts; l; l = l->next) {
            auto* mount = static_cast<GMount*>(l->data);
            // A shadowed mount is covered by another one, so taking both would list the same
            // device twice.
            if (g_mount_is_shadowed(mount)) continue;
            Ref<GFile> root(g_mount_get_root(mount));
            addMount(root.get(), takeString(g_mount_get_name(mount)), out);
        }
        g_list_free_full(mounts, g_object_unref);
    }
    // Runs whatever the monitor left queued, without waiting for more, before the context is
    // popped and released. The inner block has already dropped the monitor and the mounts by now.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

// --- copying to a mounted phone ---

struct CopyState {
    const std::function<void(std::uint64_t, std::uint64_t)>* progress;
    const foundation::CancellationToken* token;
    GCancellable* cancellable;
};

void onCopyProgress(goffset current, goffset total, gpointer data) {
    auto* state = static_cast<CopyState*>(data);
    // Carries our cancellation over to GIO: the copy sees the cancellable at its next check and
    // ends with a cancelled error.
    if (state->token->isCancelled()) g_cancellable_cancel(state->cancellable);
    // Offsets are signed, so negatives are raised to 0 first; converted directly, -1 would become
    // a huge unsigned number. The progress function may be empty and is tested before the call.
    if (*state->progress) (*state->progress)(std::uint64_t(std::max<goffset>(0, current)), std::uint64_t(std::max<goffset>(0, total)));
}

bool exists(GFile* file) { return g_file_query_exists(file, nullptr); }

// "Name.ogg", else "Name-1.ogg", "Name-2.ogg", ...
Ref<GFile> freeName(GFile* folder, const std::string& fileName) {
    const std::filesystem::path name(fileName);
    const std::string stem = name.stem().string(), extension = name.extension().string();
    for (int n = 0;; ++n) {
        const std::string candidate = n == 0 ? fileName : stem + "-" + std::to_string(n) + extension;
        Ref<GFile> file(g_file_get_child(folder, candidate.c_str()));
        // The search stops at 999 and returns that name even when it is taken. The final move does
        // not overwrite, so the send then fails and the existing tone is kept.
        if (!exists(file.get()) || n >= 999) return file;
    }
}

// Turns a GIO error into a sentence the user can act on. It must run before the error is cleared,
// as it reads the code and message. A null error gives "unknown error".
std::string copyFailure(const PhoneTarget& target, GFile* storage, GError* error) {
    std::string reason = error && error->message ? error->message : "unknown error";
    if (error && error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_NO_SPACE:
            return target.name + " is full: free some space on it and send the tone again (" + reason + ")";
        case G_IO_ERROR_READ_ONLY:
        case G_IO_ERROR_PERMISSION_DENIED:
            return target.name + " does not let files be written (read-only): unlock the phone and allow file transfer (" +
                   reason + ")";
        case G_IO_ERROR_CANCELLED:
            return "cancelled";
        default:
            break;
        }
    }
    // Checked only after the specific codes, because an unplugged phone can surface as various
    // errors. If the storage itself is gone, that explains the failure better than GIO's text.
    if (!exists(storage)) return target.name + " was unplugged during the copy: plug it in again and send the tone again";
    return "cannot copy to " + target.name + ": " + reason;
}

// Copies under a hidden temporary name in the tone folder, then renames. Sending "Beep.ogg" when
// that name is taken picks "Beep-1.ogg", writes ".Beep-1.ogg.part", and moves it into place when
// complete.
foundation::Result<PhoneSendReport> copyToMount(const PhoneTarget& target, const std::filesystem::path& file,
                                                PhoneToneKind kind,
                                                const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                                                const foundation::CancellationToken& token) {
    using R = foundation::Result<PhoneSendReport>;
    Ref<GFile> storage(g_file_new_for_uri(target.address.c_str()));
    if (!exists(storage.get())) return R::failure(target.name + " is not plugged in any more");
    Ref<GFile> folder(g_file_get_child(storage.get(), kind == PhoneToneKind::TextTone ? "Notifications" : "Ringtones"));
    GError* error = nullptr;
    // An existing folder is the normal case and is accepted; other errors end the send before
    // anything is copied.
    if (!g_file_make_directory(folder.get(), nullptr, &error) && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_EXISTS)) {
        std::string why = copyFailure(target, storage.get(), error);
        g_clear_error(&error);
        return R::failure(why);
    }
    // GIO needs a null error to write into, and the "already exists" case leaves one set, so it is
    // cleared before the copy reuses the variable.
    g_clear_error(&error);

    Ref<GFile> source(g_file_new_for_path(file.c_str()));
    Ref<GFile> destination = freeName(folder.get(), file.filename().string());
    const std::string finalName = takeString(g_file_get_basename(destination.get()));
    // Hidden while incomplete, so neither the phone's media scanner nor the user sees half a tone.
    Ref<GFile> partial(g_file_get_child(folder.get(), ("." + finalName + ".part").c_str()));
    Ref<GCancellable> cancellable(g_cancellable_new());
    CopyState state{&progress, &token, cancellable.get()};
    // Overwriting is allowed for the partial file only, so a leftover from an interrupted send
    // does not block this one.
    bool copied = g_file_copy(source.get(), partial.get(), G_FILE_COPY_OVERWRITE, cancellable.get(), onCopyProgress,
                              &state, &error);
    // Cancelling after the last progress report would go unnoticed by the copy, so the token is
    // looked at once more before the tone becomes visible.
    if (copied && token.isCancelled()) {
        copied = false;
        g_set_error_literal(&error, G_IO_ERROR, G_IO_ERROR_CANCELLED, "cancelled");
    }
    // The move has no overwrite flag: if something took the chosen name during the copy, this
    // fails and that file is kept.
    if (copied)
        copied = g_file_move(partial.get(), destination.get(), G_FILE_COPY_NONE, nullptr, nullptr, nullptr, &error);
    if (!copied) {
        std::string why = copyFailure(target, storage.get(), error);
        g_clear_error(&error);
        // Removes the partial file after a failed copy or a failed move. Its own error is ignored,
        // since the reason already composed is the one to report.
        g_file_delete(partial.get(), nullptr, nullptr);
        return R::failure(why);
    }
    return PhoneSendReport{finalName, takeString(g_file_get_uri(destination.get()))};
}

foundation::Result<PhoneSendReport> shareOverBus(const PhoneTarget& target, const std::filesystem::path& file,
                                                 double timeout) {
    using R = foundation::Result<PhoneSendReport>;
    // Uses the state recorded by the search and does not ask again, so a phone that has connected
    // since needs a new search.
    if (!target.reachable) return R::failure(target.name + " is not reachable now: unlock it and check it is on the same network");
    BusSession bus;
    if (auto opened = bus.open(timeout); !opened) return R::failure("cannot reach " + target.name + ": " + opened.message());
    const std::string uri = foundation::URL::fileURL(file.string()).absoluteString();
    // Placeholder only; both branches below replace it before it is read.
    foundation::Result<Variant> reply = foundation::Result<Variant>::failure("");
    if (target.kind == PhoneTarget::Kind::KDEConnect) {
        reply = bus.call(kKdeConnectName, kKdeConnectDevicePath + target.address + "/share",
                     "org.kde.kdeconnect.device.share", "shareUrl", g_variant_new("(s)", uri.c_str()), nullptr, timeout);
    } else {
        // GSConnect's device actions: shareFile takes (uri, open it when received).
        GVariantBuilder parameter;
        // The action's parameters travel as an array of variants, here holding one (uri, FALSE)
        // pair. Passing the builders to g_variant_new ends them, so they need no clearing.
        g_variant_builder_init(&parameter, G_VARIANT_TYPE("av"));
        g_variant_builder_add(&parameter, "v", g_variant_new("(sb)", uri.c_str(), FALSE));
        GVariantBuilder platformData;
        g_variant_builder_init(&platformData, G_VARIANT_TYPE("a{sv}"));
        reply = bus.call(kGSConnectName, target.address, "org.gtk.Actions", "Activate",
                     g_variant_new("(sava{sv})", "shareFile", &parameter, &platformData), nullptr, timeout);
    }
    if (!reply) return R::failure("cannot send to " + target.name + ": " + reply.message());
    // Success means the daemon answered the call; the transfer itself is not waited for. The URI
    // stays empty because the place on the phone is not known here.
    return PhoneSendReport{file.filename().string(), ""};
}

}  // namespace

std::string PhoneTarget::description() const {
    switch (kind) {
    case Kind::Mounted: {
        const std::string scheme = address.substr(0, address.find(':'));
        return scheme == "mtp" || scheme == "gphoto2" ? "phone over USB" : "removable drive";
    }
    case Kind::KDEConnect: return "KDE Connect";
    case Kind::GSConnect: return "GSConnect";
    case Kind::IPhone: return "iPhone";
    }
    return "";
}

// Accepts the extension with or without its leading dot and in either case, so ".MP3" and "mp3"
// both match. An empty extension matches nothing.
bool PhoneTarget::plays(const std::string& extension) const {
    std::string ext = foundation::asciiLower(extension);
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    if (kind == Kind::IPhone) return ext == "m4r";
    return ext == "ogg" || ext == "mp3" || ext == "m4a";
}

std::string PhoneTarget::landingPlace(PhoneToneKind tone) const {
    // These names must agree with the folders copyToMount creates, or the user is sent to the
    // wrong place.
    if (kind == Kind::Mounted) return tone == PhoneToneKind::TextTone ? "Notifications/" : "Ringtones/";
    return "the download folder";
}

// Mounts come first and are kept whatever the bus does, so a missing or silent bus only shortens
// the list. A phone paired with both daemons appears twice, once per kind.
std::vector<PhoneTarget> PhoneTargets::findNow(double callTimeout) {
    std::vector<PhoneTarget> targets;
    findMounts(targets);
    if (!DesktopServices::sessionBusAddress()) return targets;
    BusSession bus;
    if (bus.open(callTimeout)) {
        findKdeConnect(bus, callTimeout, targets);
        findGSConnect(bus, callTimeout, targets);
    }
    return targets;
}

foundation::CancellationToken PhoneTargets::find(std::function<void(std::vector<PhoneTarget>)> done) {
    // A script's dump waits for the list.
    auto pending = std::make_shared<foundation::ScreenWork::Token>();
    // The worker ignores its token, so cancelling does not cut a running search short; the call
    // time-outs bound its bus part.
    return foundation::BackgroundWork::shared().schedule(
        [](const foundation::CancellationToken&) { return findNow(); },
        [done = std::move(done), pending](std::vector<PhoneTarget> targets) {
            pending->end();
            if (done) done(std::move(targets));
        });
}

// The single entry for sending, blocking the caller. Progress and cancellation apply to mounted
// targets only; a bus send is bounded by callTimeout.
foundation::Result<PhoneSendReport> PhoneTargets::sendNow(const PhoneTarget& target, const std::filesystem::path& file,
                                                          PhoneToneKind kind,
                                                          const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                                                          const foundation::CancellationToken& token, double callTimeout) {
    using R = foundation::Result<PhoneSendReport>;
    std::error_code ec;
    // The error_code form does not throw, so a missing or unreadable file simply gives false and a
    // failure message.
    if (!std::filesystem::is_regular_file(file, ec)) return R::failure("no such tone file: " + file.string());
    switch (target.kind) {
    case PhoneTarget::Kind::IPhone: return R::failure(kIPhoneNote);
    case PhoneTarget::Kind::Mounted: return copyToMount(target, file, kind, progress, token);
    case PhoneTarget::Kind::KDEConnect:
    case PhoneTarget::Kind::GSConnect: return shareOverBus(target, file, callTimeout);
    }
    return R::failure("unknown target");
}

foundation::CancellationToken PhoneTargets::send(PhoneTarget target, std::filesystem::path file, PhoneToneKind kind,
                                                 std::function<void(double)> progress,
                                                 std::function<void(foundation::Result<PhoneSendReport>)> done) {
    auto pending = std::make_shared<foundation::ScreenWork::Token>();
    // Shared because progress posts queued on the main loop can still run after the worker has
    // finished; each post keeps the function alive.
    auto shared = std::make_shared<std::function<void(double)>>(std::move(progress));
    return foundation::BackgroundWork::shared().schedule(
        [target = std::move(target), file = std::move(file), kind, shared](const foundation::CancellationToken& token) {
            // At most a few posts a second: a slow link reports often.
            auto last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
            std::function<void(std::uint64_t, std::uint64_t)> report = [&](std::uint64_t done, std::uint64_t total) {
                const auto now = std::chrono::steady_clock::now();
                // A zero total is skipped to avoid dividing by it. The limit can also swallow the
                // final report, so `done`, not a fraction of 1.0, marks the end.
                if (!*shared || total == 0 || now - last < std::chrono::milliseconds(100)) return;
                last = now;
                const double fraction = double(done) / double(total);
                foundation::RunLoop::main().post([shared, fraction] { (*shared)(fraction); });
            };
            return sendNow(target, file, kind, report, token);
        },
        [done = std::move(done), pending](foundation::Result<PhoneSendReport> result) {
            // Ends the pending mark before the callback, on success and failure alike, and even
            // when no callback was given.
            pending->end();
            if (done) done(std::move(result));
        });
}

std::string PhoneTargets::advice(const PhoneTarget& target, PhoneToneKind kind) {
    const bool text = kind == PhoneToneKind::TextTone;
    const std::string setting = text ? "Settings > Sound > Default notification sound" : "Settings > Sound > Phone ringtone";
    if (target.kind == PhoneTarget::Kind::Mounted)
        return std::string("It is in the phone's ") + (text ? "notification sounds" : "ringtone list") + " now: " + setting + ".";
    return "The phone keeps it in its download folder. To use it, open " + setting +
           ", tap My sounds (or +) and pick it from Downloads.";
}

// An exact match wins, the first one if several share the name. Otherwise case is ignored, but
// only a single match counts: with "Pixel" and "pixel" listed, "pixel" finds the second and
// "PIXEL" gives null. The pointer leads into `targets`, so it is valid only while that vector
// lives unchanged.
const PhoneTarget* PhoneTargets::named(const std::vector<PhoneTarget>& targets, const std::string& name) {
    for (const auto& t : targets)
        if (t.name == name) return &t;
    const PhoneTarget* found = nullptr;
    for (const auto& t : targets) {
        if (foundation::asciiLower(t.name) != foundation::asciiLower(name)) continue;
        if (found) return nullptr;
        found = &t;
    }
    return found;
}

}  // namespace outside
