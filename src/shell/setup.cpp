#include "shell/setup.h"

#include "core/app_slot.h"
#include "core/config.h"
#include "core/late_secrets.h"
#include "core/log.h"
#include "dictation/hotkey.h"
#include "platform/autostart.h"
#include "platform/shell.h"
#include "platform/tray.h"
#include "shell/overlay_geometry.h"
#include "shell/windows.h"

namespace pelka::shell {

namespace {

bool blank(const std::string& s) {
    return s.find_first_not_of(" \t\n\r\f\v") == std::string::npos;
}

// Shows the overlay once far off-screen and hides it again, so its first real
// showing is instant. The pause is a loop timer: the loop keeps serving.
void warm_up_overlay(const AppHandle& app, const SetupTimings& timings) {
    auto* shell = app.shell;
    if (!shell || !shell->has_window(kOverlay)) return;
    (void)shell->set_transparent_background(kOverlay);
    (void)shell->set_position(kOverlay, platform::Position{-32000, -32000});
    (void)shell->show(kOverlay);
    (void)shell->set_size(kOverlay, 1, 1);
    (void)shell->set_size(kOverlay, kOverlayWidth, kOverlayHeight);
    shell->run_on_ui_later(timings.overlay_warmup, [shell] { (void)shell->hide(kOverlay); });
}

}  // namespace

Result<void> setup_app(const AppHandle& app, const ShellServices& services,
                       const SetupTimings& timings) {
    set_app_handle(app);
    warm_up_overlay(app, timings);
    // Secrets that waited for the keyring at start come back once it answers;
    // one that answered meanwhile counts for the sign-in notice below.
    reopen_secrets_when_keys_arrive(app);

    Config cfg;
    {
        std::lock_guard lk(app.state->config->mutex);
        cfg = app.state->config->value;
    }
    if (!cfg.onboarded) {
        show_window(app, kOnboarding);
    } else if (blank(cfg.auth_token) && app.shell) {
        // Counted from the pages' first load, so the notice's event finds their
        // listeners: on a busy machine the pages can take longer than the pause.
        app.shell->when_pages_loaded([app, timings] {
            app.shell->run_on_ui_later(timings.login_notice, [app] { notify_login_required(app); });
        });
    }

    arm_hotkey(cfg.hotkey);
    if (app.autostart) (void)app.autostart->set_enabled(cfg.autostart);

    if (!services.tray) return ok();
    platform::TraySpec tray;
    tray.icon_path = services.tray_icon_path;
    tray.tooltip = kTrayTooltip;
    tray.items = {{"open", "Otevřít Pelku"}, {"settings", "Nastavení…"}, {"quit", "Konec"}};
    tray.on_item = [app](const std::string& id) { on_tray_menu_event(app, id); };
    tray.on_activate = [app] { show_window(app, kMenu); };
    auto installed = services.tray->install(std::move(tray));
    if (installed) {
        services.tray->check_host([](bool present) {
            if (!present) append_log(kNoTrayHostLog);
        });
    }
    return installed;
}

StartRequest start_request(const std::vector<std::string>& args) {
    if (args.size() != 2) return StartRequest::Plain;
    const std::string& word = args[1];
    if (word == "--main") return StartRequest::Main;
    if (word == "--settings") return StartRequest::Settings;
    if (word == "--quit") return StartRequest::Quit;
    return StartRequest::Plain;
}

void on_tray_menu_event(const AppHandle& app, const std::string& id) {
    if (id == "open") {
        show_window(app, kMenu);
    } else if (id == "settings") {
        show_window(app, kSettings);
    } else if (id == "quit") {
        if (app.shell) app.shell->exit(0);
    }
}

void on_second_instance(const AppHandle& app, StartRequest request) {
    switch (request) {
        case StartRequest::Main:
            show_window(app, kMenu);
            break;
        case StartRequest::Quit:
            if (app.shell) app.shell->exit(0);
            break;
        case StartRequest::Settings:
        case StartRequest::Plain:
            show_window(app, kSettings);
            break;
    }
}

void on_first_start(const AppHandle& app, StartRequest request) {
    if (request == StartRequest::Main) show_window(app, kMenu);
    if (request == StartRequest::Settings) show_window(app, kSettings);
}

void notify_login_required(const AppHandle& app) {
    show_window(app, kMenu);
    if (app.shell) (void)app.shell->emit(kLoginRequiredEvent, "null");
}

}  // namespace pelka::shell
