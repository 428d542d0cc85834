// A session bus of the test's own (dbus-daemon) on which the Secret Service is
// either a real keyring (gnome-keyring-daemon, unlocked, its data in a folder
// of the test's, so that it keeps its items from one run to the next) or a
// stand-in that takes every call and never answers: a keyring that is slow,
// locked behind a prompt nobody answers, or hung. Switching from the stand-in
// to the real keyring is a keyring that answers late: the calls the stand-in
// held fail at once (the bus answers them when it goes), and a caller that
// asks again reaches the real keyring.
#pragma once

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "private_bus.h"

extern char** environ;

namespace pelka::testing {

class KeyringBus {
  public:
    // The longest a switch waits for the bus to see the new owner.
    static constexpr std::chrono::seconds kSwitchPatience{20};

    explicit KeyringBus(std::filesystem::path home) : home_(std::move(home)) {
        std::filesystem::create_directories(home_ / "run");
        ::chmod((home_ / "run").c_str(), 0700);
        PrivateBus bus = start_private_bus();
        address_ = bus.address;
        daemon_ = bus.daemon;
        if (!address_.empty()) bus_ = connect();
    }
    ~KeyringBus() {
        stop_keyring();
        drop_stand_in();
        if (bus_) {
            g_dbus_connection_set_exit_on_close(bus_, FALSE);
            g_object_unref(bus_);
        }
        if (daemon_ > 0) ::kill(daemon_, SIGTERM);
    }
    KeyringBus(const KeyringBus&) = delete;
    KeyringBus& operator=(const KeyringBus&) = delete;

    bool ready() const { return bus_ != nullptr; }
    const std::string& address() const { return address_; }
    // Calls the stand-in took in.
    int silent_calls() const { return calls_; }

    // The real keyring answers from now on.
    bool serve() {
        if (keyring_ > 0) return true;
        drop_stand_in();
        if (!owner_is(false)) return false;
        int in[2];
        if (::pipe(in) != 0) return false;
        // The environment is made before the spawn: the child only execs.
        std::map<std::string, std::string> vars;
        for (char** e = environ; *e; ++e) {
            std::string kv = *e;
            auto eq = kv.find('=');
            if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        vars["DBUS_SESSION_BUS_ADDRESS"] = address_;
        vars["HOME"] = home_.string();
        vars["XDG_DATA_HOME"] = (home_ / "data").string();
        vars["XDG_CONFIG_HOME"] = (home_ / "config").string();
        vars["XDG_RUNTIME_DIR"] = (home_ / "run").string();
        std::vector<std::string> env_text;
        for (const auto& [k, v] : vars) env_text.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& kv : env_text) envp.push_back(kv.data());
        envp.push_back(nullptr);
        const char* argv[] = {"gnome-keyring-daemon", "--foreground", "--unlock",
                              "--components=secrets", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        const std::string log = (home_ / "keyring.log").string();
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        int rc =
            ::posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        // The unlock password: an empty line.
        if (rc == 0) (void)!::write(in[1], "\n", 1);
        ::close(in[1]);
        if (rc != 0) return false;
        keyring_ = pid;
        return keyring_ > 0 && owner_is(true);
    }

    // A stand-in that never answers holds the keyring's name from now on.
    bool silence() {
        stop_keyring();
        if (stand_in_) return true;
        if (!owner_is(false)) return false;
        stand_in_ = connect();
        if (!stand_in_) return false;
        return own_secret_service_silently(stand_in_, &calls_);
    }

  private:
    GDBusConnection* connect() const { return connect_to_bus(address_); }

    bool has_owner() const {
        GVariant* r = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (!r) return false;
        gboolean owned = FALSE;
        g_variant_get(r, "(b)", &owned);
        g_variant_unref(r);
        return owned;
    }

    // Whether the name comes to have an owner (or none) within the patience.
    bool owner_is(bool owned) const {
        if (!bus_) return false;
        const auto end = std::chrono::steady_clock::now() + kSwitchPatience;
        while (has_owner() != owned) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    void stop_keyring() {
        if (keyring_ <= 0) return;
        ::kill(keyring_, SIGTERM);
        ::waitpid(keyring_, nullptr, 0);
        keyring_ = -1;
    }

    // Closing the stand-in's connection makes the bus answer every call it held.
    void drop_stand_in() {
        if (!stand_in_) return;
        g_dbus_connection_close_sync(stand_in_, nullptr, nullptr);
        g_object_unref(stand_in_);
        stand_in_ = nullptr;
    }

    std::filesystem::path home_;
    std::string address_;
    pid_t daemon_ = -1;
    pid_t keyring_ = -1;
    GDBusConnection* bus_ = nullptr;
    GDBusConnection* stand_in_ = nullptr;
    std::atomic<int> calls_{0};
};

}  // namespace pelka::testing
