/*
 * Answers yes or no from the cheapest evidence to the dearest: two environment variables, then up
 * to three synchronous calls on a private session bus connection. A failure on the way, from a
 * missing address to a reply of the wrong type, counts as no. accessibilityBusWanted owns the
 * connection and lends it to the helpers. No answer is kept, so a later call sees changed
 * settings.
 */
#include "platform/host/AccessibilityBus.h"

#include <gio/gio.h>

#include <cstdlib>
#include <cstring>

#include "platform/outside/DesktopServices.h"

namespace host {

namespace {

constexpr int kTimeoutMs = 1000;

// A call on the session bus answering one value; nullptr when it fails.
GVariant* call(GDBusConnection* c, const char* name, const char* path, const char* interface, const char* method,
               GVariant* args, const char* replyType) {
    // A reply of another type than replyType also counts as a failure. The caller must unref what
    // it gets.
    return g_dbus_connection_call_sync(c, name, path, interface, method, args, G_VARIANT_TYPE(replyType),
                                       G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeoutMs, nullptr, nullptr);
}

bool statusProperty(GDBusConnection* c, const char* property) {
    GVariant* reply = call(c, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.a11y.Status", property), "(v)");
    if (!reply) return false;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // The property arrives wrapped in a variant of any type, so the type is tested before the
    // boolean is read.
    bool on = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    if (value) g_variant_unref(value);
    g_variant_unref(reply);
    return on;
}

}  // namespace

bool accessibilityBusWanted() {
    if (const char* off = std::getenv("NO_AT_BRIDGE"); off && std::strcmp(off, "1") == 0) return false;
    if (const char* bus = std::getenv("AT_SPI_BUS_ADDRESS"); bus && *bus) return true;
    auto address = outside::DesktopServices::sessionBusAddress();
    if (!address) return false;
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address->c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!c) return false;
    // Otherwise GIO could end the whole process when the bus goes away.
    g_dbus_connection_set_exit_on_close(c, FALSE);
    bool wanted = false;
    // Asking whether the launcher runs starts nothing; only then is it asked for its switches.
    if (GVariant* owner = call(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                               g_variant_new("(s)", "org.a11y.Bus"), "(b)")) {
        gboolean has = FALSE;
        g_variant_get(owner, "(b)", &has);
        g_variant_unref(owner);
        wanted = has && (statusProperty(c, "IsEnabled") || statusProperty(c, "ScreenReaderEnabled"));
    }
    g_dbus_connection_close_sync(c, nullptr, nullptr);
    g_object_unref(c);
    return wanted;
}

}  // namespace host
