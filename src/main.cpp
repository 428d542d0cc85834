// The program's entry point: start-up on the desktop's services, then the
// desktop shell takes the loop.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "context/app_context.h"
#include "core/app_slot.h"
#include "core/startup.h"
#include "dictation/dictation_install.h"
#include "dictation/hotkey.h"
#include "dictation/startup_seams.h"
#include "platform/linux/desktop_linux.h"
#include "platform/linux/focused_text_atspi.h"
#include "platform/linux/secret_store_linux.h"
#include "platform/linux/signal_loop.h"
#include "platform/shell.h"
#include "shell/run_app.h"

namespace {

// The application handle once the setup step has stored it.
std::optional<pelka::AppHandle> stored_app() {
    const pelka::AppHandle* app = pelka::app_handle();
    if (!app) return std::nullopt;
    return *app;
}

}  // namespace

int main(int argc, char** argv) {
    pelka::platform::catch_stop_signals();
    static pelka::platform::AtspiFocusedText focused_text;
    pelka::install_dictation(&focused_text);
    static pelka::platform::LinuxSecretStore secrets;
    // The clipboard works on the shell's UI thread, which exists from the setup step on.
    static pelka::platform::LinuxDesktop desktop([](std::function<void()> fn) {
        if (auto app = stored_app(); app && app->shell) app->shell->run_on_ui(std::move(fn));
    });
    static pelka::Hooks hooks;
    hooks.rearm_hotkey = [](const std::string& hotkey) { pelka::rearm_hotkey(hotkey); };

    pelka::AppContext context;
    auto seams = pelka::stand_in_seams();
    pelka::use_desktop_threads(seams, *desktop.desktop(), stored_app);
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
    app.desktop = desktop.desktop();
    app.hooks = &hooks;
    pelka::shell::run_app(app, context, std::vector<std::string>(argv, argv + argc));
}
