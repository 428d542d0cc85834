// The secret store on a session bus whose keyring takes every call and never
// answers: a save must not wait for it. Its own program: the process's session
// bus is the first one it is given.
#include <gtest/gtest.h>

#include "../core/temp_dir.h"
#include "platform/linux/secret_store_linux.h"
#include "silent_keyring.h"

using pelka::platform::LinuxSecretStore;
using pelka::platform::SecretStoreOptions;
using pelka::testing::SilentKeyring;
using pelka::testing::TempDir;

// Left waiting on the keyring, a save would take the whole D-Bus time-out
// (25 s); this test's own time-out is well below that.
TEST(SilentKeyring, SecretsAreSealedWithTheKeyFileWithoutWaitingForTheKeyring) {
    SilentKeyring keyring;
    ASSERT_TRUE(keyring.ready()) << "no private session bus";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", keyring.address().c_str(), 1);
    // The keyring's bus goes away when the test ends, while the store's look-up
    // still waits on it. GLib ends a process whose shared session bus closes;
    // this one must end on its own.
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(session, nullptr);
    g_dbus_connection_set_exit_on_close(session, FALSE);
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
    g_object_unref(session);
}
