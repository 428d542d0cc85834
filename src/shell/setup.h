// The setup step that runs once the windows exist (all hidden), and the
// handlers that stay for the whole run: tray menu, second start, sign-in notice.
#pragma once

#include <chrono>
#include <string>

#include "base/result.h"
#include "core/state.h"
#include "shell/services.h"

namespace pelka::shell {

struct SetupTimings {
    // How long the overlay stays shown off-screen while it warms up.
    std::chrono::milliseconds overlay_warmup{80};
    // The delay of the sign-in notice after start.
    std::chrono::milliseconds login_notice{1800};
};

inline constexpr const char* kTrayTooltip = "Pelka — mluv a piš";
inline constexpr const char* kLoginRequiredEvent = "pelka://login-required";

// Stores the handle, warms the overlay up, shows onboarding or schedules the
// sign-in notice, arms the hotkey, matches start at login to `autostart` and
// installs the tray. Fails only when the tray cannot be installed.
Result<void> setup_app(const AppHandle& app, const ShellServices& services,
                       const SetupTimings& timings = {});

// "open" shows the main window, "settings" the settings, "quit" ends with 0.
void on_tray_menu_event(const AppHandle& app, const std::string& id);
// A further start of the program: show the settings.
void on_second_instance(const AppHandle& app);
// Shows the main window and tells the pages that a sign-in is needed.
void notify_login_required(const AppHandle& app);

}  // namespace pelka::shell
