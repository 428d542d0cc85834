// The program's entry point: start-up, then the main loop. The desktop shell
// will take over the loop (and the stand-ins of start-up) with one call here.
#include <cstdio>

#include "core/startup.h"
#include "platform/linux/secret_store_linux.h"
#include "platform/linux/signal_loop.h"

int main() {
    pelka::platform::hold_stop_signals();
    static pelka::platform::LinuxSecretStore secrets;
    auto started = pelka::start_up(&secrets, pelka::stand_in_seams());
    if (!started.state) {
        std::fprintf(stderr, "Pelka: %s\n", started.fatal.c_str());
        return started.exit_code;
    }
    return pelka::platform::run_until_stop_signal();
}
