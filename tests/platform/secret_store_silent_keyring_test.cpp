// The secret store on a session bus whose keyring takes every call and never
// answers: a save must not wait for it. A bus of the test's own (dbus-daemon)
// with a stand-in that owns the Secret Service's name and drops every call.
// Its own program: the process's session bus is the first one it is given.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../core/temp_dir.h"
#include "platform/linux/secret_store_linux.h"

using pelka::platform::LinuxSecretStore;
using pelka::platform::SecretStoreOptions;
using pelka::testing::TempDir;

namespace {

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

}  // namespace

// Left waiting on the keyring, a save would take the whole D-Bus time-out
// (25 s); this test's own time-out is well below that.
TEST(SilentKeyring, SecretsAreSealedWithTheKeyFileWithoutWaitingForTheKeyring) {
    SilentKeyring keyring;
    ASSERT_TRUE(keyring.ready()) << "no private session bus";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", keyring.address().c_str(), 1);
    TempDir tmp;
    LinuxSecretStore store(SecretStoreOptions{.key_file = tmp / "secret.key",
                                              .keyring_wait = std::chrono::milliseconds(300)});
    for (int i = 0; i < 3; ++i) {
        auto sealed = store.protect("token");
        ASSERT_TRUE(sealed.ok()) << sealed.error().text;
        auto opened = store.unprotect(*sealed);
        ASSERT_TRUE(opened.ok()) << opened.error().text;
        EXPECT_EQ(*opened, "token");
    }
    EXPECT_TRUE(std::filesystem::exists(tmp / "secret.key"));
    EXPECT_GT(keyring.calls(), 0) << "the store never asked the keyring";
}
