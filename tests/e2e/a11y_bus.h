// A session bus and an accessibility bus of the test's own, so that the
// accessibility registry holds only the programs of this test: programs that
// earlier tests killed stay registered on the shared desktop's bus, and asking
// the registry about them can stall for the whole D-Bus time-out.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "target_support.h"

extern char** environ;

namespace pelka::testing {

class PrivateA11yBus {
  public:
    PrivateA11yBus() {
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_ = old;
        FILE* p = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (!p) return;
        char addr[512] = {0}, pid[64] = {0};
        if (std::fgets(addr, sizeof addr, p) && std::fgets(pid, sizeof pid, p)) {
            address_ = addr;
            while (!address_.empty() && (address_.back() == '\n')) address_.pop_back();
            daemon_ = static_cast<pid_t>(std::atoi(pid));
        }
        ::pclose(p);
        if (address_.empty()) return;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        ::unsetenv("AT_SPI_BUS_ADDRESS");
        (void)run_program({"xprop", "-root", "-remove", "AT_SPI_BUS"});
        char* argv[] = {const_cast<char*>("/usr/libexec/at-spi-bus-launcher"),
                        const_cast<char*>("--launch-immediately"), nullptr};
        if (posix_spawn(&launcher_, argv[0], nullptr, nullptr, argv, environ) != 0) launcher_ = -1;
        for (int i = 0; i < 200 && !ready(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ~PrivateA11yBus() {
        if (launcher_ > 0) {
            ::kill(launcher_, SIGTERM);
            ::waitpid(launcher_, nullptr, 0);
        }
        if (daemon_ > 0) ::kill(daemon_, SIGTERM);
        if (old_.empty())
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            ::setenv("DBUS_SESSION_BUS_ADDRESS", old_.c_str(), 1);
        (void)run_program({"xprop", "-root", "-remove", "AT_SPI_BUS"});
    }
    bool ready() const {
        return launcher_ > 0 &&
               run_program({"gdbus", "call", "--session", "-d", "org.a11y.Bus", "-o",
                            "/org/a11y/bus", "-m", "org.a11y.Bus.GetAddress"}) == 0;
    }

  private:
    std::string old_;
    std::string address_;
    pid_t daemon_ = -1;
    pid_t launcher_ = -1;
};

}  // namespace pelka::testing
