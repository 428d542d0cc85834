// A session bus of the test's own (dbus-daemon) on which a stand-in owns the
// Secret Service's name and takes every call without ever answering it.
#pragma once

#include <gio/gio.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace pelka::testing {

class SilentKeyring {
  public:
    SilentKeyring() {
        FILE* p = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (!p) return;
        char addr[512] = {0}, pid[64] = {0};
        if (std::fgets(addr, sizeof addr, p) && std::fgets(pid, sizeof pid, p)) {
            address_ = addr;
            while (!address_.empty() && address_.back() == '\n') address_.pop_back();
            daemon_ = static_cast<pid_t>(std::atoi(pid));
        }
        ::pclose(p);
        if (address_.empty()) return;
        GError* err = nullptr;
        bus_ = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &err);
        if (!bus_) {
            g_error_free(err);
            return;
        }
        // Every call addressed to us is taken in and dropped: no reply, no error.
        g_dbus_connection_add_filter(
            bus_,
            [](GDBusConnection*, GDBusMessage* message, gboolean incoming,
               gpointer self) -> GDBusMessage* {
                if (incoming &&
                    g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
                    static_cast<SilentKeyring*>(self)->calls_++;
                    g_object_unref(message);
                    return nullptr;
                }
                return message;
            },
            this, nullptr);
        GVariant* owned = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u), nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (owned) {
            guint32 reply = 0;
            g_variant_get(owned, "(u)", &reply);
            owns_ = reply == 1;  // primary owner
            g_variant_unref(owned);
        }
    }
    ~SilentKeyring() {
        if (bus_) g_object_unref(bus_);
        if (daemon_ > 0) ::kill(daemon_, SIGTERM);
    }
    bool ready() const { return owns_; }
    const std::string& address() const { return address_; }
    int calls() const { return calls_; }

  private:
    std::string address_;
    pid_t daemon_ = -1;
    GDBusConnection* bus_ = nullptr;
    bool owns_ = false;
    std::atomic<int> calls_{0};
};

}  // namespace pelka::testing
