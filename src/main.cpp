// The program's entry point: start-up, then the desktop shell takes the loop.
#include <cstdio>
#include <string>
#include <vector>

#include "context/app_context.h"
#include "core/startup.h"
#include "platform/linux/secret_store_linux.h"
#include "platform/linux/signal_loop.h"
#include "shell/run_app.h"

int main(int argc, char** argv) {
    pelka::platform::hold_stop_signals();
    static pelka::platform::LinuxSecretStore secrets;
    pelka::AppContext context;
    auto seams = pelka::stand_in_seams();
    seams.build_app_context = [&context]() -> pelka::Result<void> {
        context = pelka::build_app_context(pelka::embedded_assets());
        return pelka::ok();
    };
    auto started = pelka::start_up(&secrets, seams);
    if (!started.state) {
        std::fprintf(stderr, "Pelka: %s\n", started.fatal.c_str());
        return started.exit_code;
    }
    pelka::AppHandle app;
    app.state = started.state;
    app.secrets = &secrets;
    return pelka::shell::run_app(app, context, std::vector<std::string>(argv, argv + argc));
}
