#pragma once
// The frame of a stand-in service on a session bus: one connection and its own GLib loop on a
// thread it joins. A subclass registers its objects and names in setUp (on that thread), answers
// from its callbacks there, and calls stop() first in its destructor, so the thread ends before the
// subclass's members do.
#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class BusStandIn {
public:
    BusStandIn(const BusStandIn&) = delete;
    BusStandIn& operator=(const BusStandIn&) = delete;
    virtual ~BusStandIn() { stop(); }

    // Connected, and everything setUp registered is there.
    bool ready() const { return m_ready && m_ok; }

protected:
    BusStandIn() = default;

    // Connects to `address` and runs setUp on the stand-in's thread; returns once it has.
    void start(const std::string& address) {
        m_thread = std::thread([this, address] { run(address); });
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_ready; });
    }
    void stop() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        if (m_context) g_main_context_wakeup(m_context);
        if (m_thread.joinable()) m_thread.join();
        if (m_context) g_main_context_unref(m_context);
        m_context = nullptr;
    }
    // Registers the stand-in's objects and names; whether all went well.
    virtual bool setUp(GDBusConnection* connection) = 0;
    // Runs on the thread after the loop ends, before the connection closes.
    virtual void tearDown() {}

    static bool ownName(GDBusConnection* c, const char* name) {
        GVariant* r = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                  "RequestName", g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (r) g_variant_unref(r);
        return r != nullptr;
    }
    GMainContext* context() const { return m_context; }

    // Guards what the subclass records, as well as the stop flag.
    std::mutex m_mutex;

private:
    void run(const std::string& address) {
        m_context = g_main_context_new();
        g_main_context_push_thread_default(m_context);
        GError* error = nullptr;
        GDBusConnection* c = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (error) g_error_free(error);
        if (c) {
            g_dbus_connection_set_exit_on_close(c, FALSE);
            m_ok = setUp(c);
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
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
        tearDown();
        if (c) {
            g_dbus_connection_close_sync(c, nullptr, nullptr);
            g_object_unref(c);
        }
        g_main_context_pop_thread_default(m_context);
    }

    std::thread m_thread;
    GMainContext* m_context = nullptr;
    std::condition_variable m_cv;
    bool m_ready = false, m_ok = false, m_stop = false;
};

}  // namespace testsupport
