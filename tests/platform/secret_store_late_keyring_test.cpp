// The secret store on a session bus of its own whose keyring is real, or a
// stand-in that never answers, or the stand-in first and the real one later.
// Its own program: the process's session bus is the first one it is given.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "../core/temp_dir.h"
#include "keyring_bus.h"
#include "platform/linux/secret_store_linux.h"

namespace {

using namespace std::chrono_literals;
using pelka::ErrorKind;
using pelka::platform::LinuxSecretStore;
using pelka::platform::SecretStoreOptions;
using pelka::testing::KeyringBus;
using pelka::testing::TempDir;

// Generous: only a fault waits this long.
constexpr auto kPatience = 60s;

// One bus for the whole program, made before anything reaches the session bus.
KeyringBus& bus() {
    static TempDir home;
    static KeyringBus* b = [] {
        auto* made = new KeyringBus(home / "keyring");
        ::setenv("DBUS_SESSION_BUS_ADDRESS", made->address().c_str(), 1);
        // The bus goes away at the program's end while a look-up may still wait
        // on it; GLib ends a process whose shared session bus closes.
        if (GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(session, FALSE);
            g_object_unref(session);
        }
        return made;
    }();
    return *b;
}

// A store with short waits, so a silent keyring costs the test little.
SecretStoreOptions quick(const std::filesystem::path& key_file) {
    return SecretStoreOptions{
        .key_file = key_file, .keyring_wait = 300ms, .retry_first = 50ms, .retry_max = 200ms};
}

// Counts the handler's calls and lets a test wait for one.
struct Arrivals {
    std::mutex m;
    std::condition_variable cv;
    int count = 0;
    std::function<void()> handler() {
        return [this] {
            std::lock_guard lk(m);
            ++count;
            cv.notify_all();
        };
    }
    bool wait_for_one() {
        std::unique_lock lk(m);
        return cv.wait_for(lk, kPatience, [&] { return count > 0; });
    }
};

struct LateKeyring : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(bus().ready()) << "no private session bus";
        ASSERT_TRUE(bus().serve()) << "the keyring did not start";
        ASSERT_TRUE(LinuxSecretStore::clear_service_key_for_testing().ok());
    }
    // A value sealed with the keyring's key (made now; no key file is written).
    std::string sealed_in_keyring(const std::string& plain) {
        LinuxSecretStore store(quick(tmp / "unused.key"));
        auto sealed = store.protect(plain);
        EXPECT_TRUE(sealed.ok()) << sealed.error().text;
        EXPECT_FALSE(std::filesystem::exists(tmp / "unused.key"));
        return sealed.ok() ? sealed.value() : std::string();
    }
    TempDir tmp;
};

TEST_F(LateKeyring, WhatTheKeyFileOpensNeverAsksTheKeyring) {
    ASSERT_TRUE(bus().silence());
    const int calls = bus().silent_calls();
    LinuxSecretStore by_file(
        SecretStoreOptions{.use_secret_service = false, .key_file = tmp / "secret.key"});
    const std::string sealed = by_file.protect("token").value();

    LinuxSecretStore store(quick(tmp / "secret.key"));
    auto opened = store.unprotect(sealed);
    ASSERT_TRUE(opened.ok()) << opened.error().text;
    EXPECT_EQ(*opened, "token");
    auto short_text = store.unprotect("x");
    ASSERT_FALSE(short_text.ok());
    EXPECT_NE(short_text.error().kind, ErrorKind::Unavailable);
    EXPECT_EQ(bus().silent_calls(), calls) << "the keyring was asked";
}

TEST_F(LateKeyring, WhatWaitsForTheKeyringOpensOnceItAnswers) {
    const std::string sealed = sealed_in_keyring("token");
    ASSERT_TRUE(bus().silence());
    LinuxSecretStore store(quick(tmp / "secret.key"));
    Arrivals arrivals;
    store.on_key_arrived(arrivals.handler());

    auto opened = store.unprotect(sealed);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().kind, ErrorKind::Unavailable) << opened.error().text;
    EXPECT_GT(bus().silent_calls(), 0);
    // Sealing meanwhile uses the key file rather than wait or fail.
    auto fresh = store.protect("new-key");
    ASSERT_TRUE(fresh.ok()) << fresh.error().text;
    EXPECT_TRUE(std::filesystem::exists(tmp / "secret.key"));

    ASSERT_TRUE(bus().serve());
    ASSERT_TRUE(arrivals.wait_for_one()) << "the key's arrival was never told";
    opened = store.unprotect(sealed);
    ASSERT_TRUE(opened.ok()) << opened.error().text;
    EXPECT_EQ(*opened, "token");
    EXPECT_EQ(store.unprotect(*fresh).value(), "new-key");
}

TEST_F(LateKeyring, AHandlerSetAfterTheKeyArrivedStillHearsOfIt) {
    const std::string sealed = sealed_in_keyring("token");
    ASSERT_TRUE(bus().silence());
    LinuxSecretStore store(quick(tmp / "secret.key"));
    ASSERT_EQ(store.unprotect(sealed).error().kind, ErrorKind::Unavailable);
    ASSERT_TRUE(bus().serve());
    // The look-up asks again on its own; the opening succeeds once it has.
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!store.unprotect(sealed).ok() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    Arrivals arrivals;
    store.on_key_arrived(arrivals.handler());
    EXPECT_TRUE(arrivals.wait_for_one());
}

TEST_F(LateKeyring, WhatNoKeyOpensIsNotWaitedFor) {
    (void)sealed_in_keyring("other");  // the keyring holds a key of ours
    LinuxSecretStore elsewhere(
        SecretStoreOptions{.use_secret_service = false, .key_file = tmp / "elsewhere.key"});
    const std::string foreign = elsewhere.protect("token").value();
    LinuxSecretStore store(quick(tmp / "secret.key"));
    auto opened = store.unprotect(foreign);
    ASSERT_FALSE(opened.ok());
    EXPECT_NE(opened.error().kind, ErrorKind::Unavailable) << opened.error().text;
    // A keyring without a key of ours answers the same.
    ASSERT_TRUE(LinuxSecretStore::clear_service_key_for_testing().ok());
    LinuxSecretStore empty_keyring(quick(tmp / "secret.key"));
    opened = empty_keyring.unprotect(foreign);
    ASSERT_FALSE(opened.ok());
    EXPECT_NE(opened.error().kind, ErrorKind::Unavailable) << opened.error().text;
}

}  // namespace
