// A session bus of the test's own (dbus-daemon) on which a stand-in owns the
// Secret Service's name and takes every call without ever answering it.
#pragma once

#include <gio/gio.h>
#include <signal.h>

#include <atomic>
#include <string>

#include "private_bus.h"

namespace pelka::testing {

class SilentKeyring {
  public:
    SilentKeyring() {
        PrivateBus bus = start_private_bus();
        address_ = bus.address;
        daemon_ = bus.daemon;
        if (address_.empty()) return;
        bus_ = connect_to_bus(address_);
        if (bus_) owns_ = own_secret_service_silently(bus_, &calls_);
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
