/*
 * Answers D-Bus calls in process and keeps a list of what was shared, so a test can drive the real
 * bus client and then read the result. setUp() publishes one object tree per daemon whose device
 * list is not empty. Each object carries a Registration that leads the static GDBus callbacks back
 * to the instance and the device. Share calls go through onCall() to record(), and shared() hands
 * the list to the test under the same mutex.
 */
#pragma once
// Stand-ins for the phone daemons on a private session bus (DesktopBus.h): a KDE Connect daemon
// with paired devices, some out of reach, and GSConnect with its device actions. Each records the
// files it was asked to share, by device.
#include <gio/gio.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/BusStandIn.h"

namespace testsupport {

// The device lists are filled before start() and not changed afterwards, so the callbacks read
// them without the lock; only m_shared needs m_mutex.
class PhoneDaemonStandIn : public BusStandIn {
public:
    // The id becomes part of an object path, so it may hold only letters, digits and underscores;
    // otherwise registration fails.
    struct Device {
        std::string id, name;
        bool reachable = true;
    };
    struct Shared {
        // An id "abc" is recorded as "abc" for KDE Connect, but as ".../GSConnect/Device/abc" for
        // GSConnect; compare the latter with gsconnectPath().
        std::string device;  // KDE Connect: the id; GSConnect: the object path
        std::string uri;
    };

    // KDE Connect's devices at /modules/kdeconnect; GSConnect's (all paired) when `gsconnect` has any.
    PhoneDaemonStandIn(const std::string& address, std::vector<Device> kdeConnect, std::vector<Device> gsconnect = {})
        : m_kde(std::move(kdeConnect)), m_gs(std::move(gsconnect)) {
        // Called from this constructor's body because the device lists are filled by now and a
        // virtual call to setUp() reaches this class's override.
        start(address);
    }
    // Stops here and not only in the base, since the registrations the callbacks point to are
    // destroyed before the base destructor runs.
    ~PhoneDaemonStandIn() override { stop(); }

    // Returns a copy in order of arrival, so the caller can walk it while further shares come in.
    std::vector<Shared> shared() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_shared;
    }
    static std::string gsconnectPath(const std::string& id) { return "/org/gnome/Shell/Extensions/GSConnect/Device/" + id; }

private:
    // The argument types here must agree with the format strings in onCall(): the two 'b' inputs
    // of "devices", for example, are what "(bb)" unpacks.
    static constexpr const char* kXml =
        "<node>"
        "<interface name='org.kde.kdeconnect.daemon'><method name='devices'><arg type='b' direction='in'/>"
        "<arg type='b' direction='in'/><arg type='as' direction='out'/></method></interface>"
        "<interface name='org.kde.kdeconnect.device'><property name='name' type='s' access='read'/>"
        "<property name='isReachable' type='b' access='read'/><property name='isPaired' type='b' access='read'/></interface>"
        "<interface name='org.kde.kdeconnect.device.share'><method name='shareUrl'><arg type='s' direction='in'/></method></interface>"
        "<interface name='org.freedesktop.DBus.ObjectManager'><method name='GetManagedObjects'>"
        "<arg type='a{oa{sa{sv}}}' direction='out'/></method></interface>"
        "<interface name='org.gtk.Actions'><method name='Activate'><arg type='s' direction='in'/>"
        "<arg type='av' direction='in'/><arg type='a{sv}' direction='in'/></method></interface>"
        "</node>";

    // The user data of one registered object. For the two daemon-level objects the index is 0 and
    // goes unread.
    struct Registration {
        PhoneDaemonStandIn* self;
        std::size_t device;  // index into m_kde or m_gs
    };

    void record(std::string device, std::string uri) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shared.push_back({std::move(device), std::move(uri)});
    }

    // Every branch must answer the invocation exactly once, or the caller waits until its timeout.
    static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* reg = static_cast<Registration*>(data);
        PhoneDaemonStandIn* self = reg->self;
        const std::string name = method, iface = interface;
        if (iface == "org.kde.kdeconnect.daemon" && name == "devices") {
            gboolean onlyReachable = FALSE, onlyPaired = FALSE;
            g_variant_get(parameters, "(bb)", &onlyReachable, &onlyPaired);
            GVariantBuilder ids;
            g_variant_builder_init(&ids, G_VARIANT_TYPE("as"));
            // Only the first flag filters, since every device here counts as paired. With A
            // reachable and B not, true gives [A] and false gives [A, B].
            for (const auto& d : self->m_kde)
                if (!onlyReachable || d.reachable) g_variant_builder_add(&ids, "s", d.id.c_str());
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &ids));
            return;
        }
        if (iface == "org.kde.kdeconnect.device.share" && name == "shareUrl") {
            const gchar* url = nullptr;
            // "&s" borrows the string from the parameters; record() takes its own copy.
            g_variant_get(parameters, "(&s)", &url);
            self->record(self->m_kde[reg->device].id, url);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        if (name == "GetManagedObjects") {
            GVariantBuilder objects;
            g_variant_builder_init(&objects, G_VARIANT_TYPE("a{oa{sa{sv}}}"));
            // Unreachable devices are listed too, with Connected false. Adding a builder to its
            // parent ends it, so props and interfaces are built anew for each device.
            for (const auto& d : self->m_gs) {
                GVariantBuilder props;
                g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
                g_variant_builder_add(&props, "{sv}", "Name", g_variant_new_string(d.name.c_str()));
                g_variant_builder_add(&props, "{sv}", "Paired", g_variant_new_boolean(TRUE));
                g_variant_builder_add(&props, "{sv}", "Connected", g_variant_new_boolean(d.reachable));
                GVariantBuilder interfaces;
                g_variant_builder_init(&interfaces, G_VARIANT_TYPE("a{sa{sv}}"));
                g_variant_builder_add(&interfaces, "{sa{sv}}", "org.gnome.Shell.Extensions.GSConnect.Device", &props);
                g_variant_builder_add(&objects, "{oa{sa{sv}}}", gsconnectPath(d.id).c_str(), &interfaces);
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{oa{sa{sv}}})", &objects));
            return;
        }
        if (name == "Activate") {
            const gchar* action = nullptr;
            GVariant* args = nullptr;
            GVariant* platform = nullptr;
            // "@" hands back new references, which is why args and platform are released below.
            g_variant_get(parameters, "(&s@av@a{sv})", &action, &args, &platform);
            std::string uri;
            // A share is the action "shareFile" with a single (sb) argument. Any other activation
            // is still recorded, with an empty uri, so a test can notice it.
            if (std::string(action) == "shareFile" && g_variant_n_children(args) == 1) {
                GVariant* boxed = g_variant_get_child_value(args, 0);
                // Each element of an "av" is itself a variant box, so it is unwrapped before its
                // type is checked.
                GVariant* inner = g_variant_get_variant(boxed);
                if (g_variant_is_of_type(inner, G_VARIANT_TYPE("(sb)"))) {
                    const gchar* u = nullptr;
                    gboolean open = FALSE;
                    g_variant_get(inner, "(&sb)", &u, &open);
                    // Copied before inner is released, because u points into it.
                    uri = u;
                }
                g_variant_unref(inner);
                g_variant_unref(boxed);
            }
            g_variant_unref(args);
            g_variant_unref(platform);
            self->record(gsconnectPath(self->m_gs[reg->device].id), uri);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown");
    }

    // Only KDE Connect device objects declare properties, so the index always refers to m_kde.
    static GVariant* onProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                GError**, gpointer data) {
        auto* reg = static_cast<Registration*>(data);
        const Device& d = reg->self->m_kde[reg->device];
        const std::string name = property;
        if (name == "name") return g_variant_new_string(d.name.c_str());
        if (name == "isReachable") return g_variant_new_boolean(d.reachable);
        return g_variant_new_boolean(TRUE);  // isPaired
    }

    // Each Registration has its own heap allocation, so the pointer given to GDBus stays valid
    // when the vector grows. GDBus returns 0 as the id on failure.
    bool registerObject(GDBusConnection* c, const std::string& path, GDBusInterfaceInfo* info, std::size_t device) {
        static const GDBusInterfaceVTable vtable = {onCall, onProperty, nullptr, {}};
        m_registrations.push_back(std::make_unique<Registration>(Registration{this, device}));
        return g_dbus_connection_register_object(c, path.c_str(), info, &vtable, m_registrations.back().get(), nullptr,
                                                 nullptr) > 0;
    }

    // After the first failure, ok short-circuits the remaining steps and false is returned.
    bool setUp(GDBusConnection* c) override {
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
        auto iface = [&](const char* name) { return g_dbus_node_info_lookup_interface(info, name); };
        bool ok = true;
        if (!m_kde.empty()) {
            ok = ok && registerObject(c, "/modules/kdeconnect", iface("org.kde.kdeconnect.daemon"), 0);
            for (std::size_t i = 0; i < m_kde.size(); ++i) {
                const std::string path = "/modules/kdeconnect/devices/" + m_kde[i].id;
                ok = ok && registerObject(c, path, iface("org.kde.kdeconnect.device"), i);
                ok = ok && registerObject(c, path + "/share", iface("org.kde.kdeconnect.device.share"), i);
            }
            // The name is requested after the objects are registered, so a client that sees the
            // name appear finds the devices already there.
            ok = ok && ownName(c, "org.kde.kdeconnect");
        }
        if (!m_gs.empty()) {
            ok = ok && registerObject(c, "/org/gnome/Shell/Extensions/GSConnect", iface("org.freedesktop.DBus.ObjectManager"), 0);
            for (std::size_t i = 0; i < m_gs.size(); ++i)
                ok = ok && registerObject(c, gsconnectPath(m_gs[i].id), iface("org.gtk.Actions"), i);
            ok = ok && ownName(c, "org.gnome.Shell.Extensions.GSConnect");
        }
        // GDBus holds its own reference to each registered interface description, so the parsed
        // tree can go.
        g_dbus_node_info_unref(info);
        return ok;
    }

    std::vector<Device> m_kde, m_gs;
    std::vector<std::unique_ptr<Registration>> m_registrations;
    std::vector<Shared> m_shared;
};

}  // namespace testsupport
