// A session bus of the test's own (dbus-daemon), and a stand-in that owns the
// Secret Service's name on it and takes every call without ever answering.
#pragma once

#include <gio/gio.h>
#include <sys/types.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace pelka::testing {

struct PrivateBus {
    std::string address;  // empty when the bus could not be started
    pid_t daemon = -1;
};

inline PrivateBus start_private_bus() {
    PrivateBus bus;
    FILE* p = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    if (!p) return bus;
    char addr[512] = {0}, pid[64] = {0};
    if (std::fgets(addr, sizeof addr, p) && std::fgets(pid, sizeof pid, p)) {
        bus.address = addr;
        while (!bus.address.empty() && bus.address.back() == '\n') bus.address.pop_back();
        bus.daemon = static_cast<pid_t>(std::atoi(pid));
    }
    ::pclose(p);
    return bus;
}

// A client connection to the bus at `address`, null when it cannot be made.
inline GDBusConnection* connect_to_bus(const std::string& address) {
    GError* err = nullptr;
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    if (!c) g_error_free(err);
    return c;
}

// Makes `connection` the Secret Service that never answers: every call addressed
// to it is taken in and dropped (no reply, no error) and counted in `calls`, which
// must outlive the connection. True when it became the name's primary owner.
inline bool own_secret_service_silently(GDBusConnection* connection, std::atomic<int>* calls) {
    g_dbus_connection_add_filter(
        connection,
        [](GDBusConnection*, GDBusMessage* message, gboolean incoming,
           gpointer counter) -> GDBusMessage* {
            if (incoming &&
                g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
                ++*static_cast<std::atomic<int>*>(counter);
                g_object_unref(message);
                return nullptr;
            }
            return message;
        },
        calls, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!owned) return false;
    guint32 reply = 0;
    g_variant_get(owned, "(u)", &reply);
    g_variant_unref(owned);
    return reply == 1;  // primary owner
}

}  // namespace pelka::testing
