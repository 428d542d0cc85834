// The setup step that runs once the windows exist (all hidden), and the
// handlers that stay for the whole run: tray menu, second start, sign-in notice.
#pragma once

#include <chrono>
#include <string>
#include <vector>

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
// installs the tray (logging once when the desktop shows no tray). Fails only
// when the tray cannot be installed.
Result<void> setup_app(const AppHandle& app, const ShellServices& services,
                       const SetupTimings& timings = {});

// What a start of the program asks for, read from its command line (the
// program's name first): "--main", "--settings" or "--quit" as the one argument.
// Anything else, nothing included, is a plain start. These words are all that is
// understood of what a further start hands over through the single-instance socket.
enum class StartRequest { Plain, Main, Settings, Quit };
StartRequest start_request(const std::vector<std::string>& args);

// Where desktops without a tray find the main window, the settings and "Konec".
inline constexpr const char* kNoTrayHostLog =
    "tray: no tray host on this desktop (no StatusNotifier host, no XEmbed tray); the "
    "main window, the settings and quitting are the desktop entry's actions, or pelka "
    "--main, --settings and --quit";

// "open" shows the main window, "settings" the settings, "quit" ends with 0.
void on_tray_menu_event(const AppHandle& app, const std::string& id);
// A further start of the program: "--main" shows the main window, "--quit" ends
// the program with 0, anything else shows the settings.
void on_second_instance(const AppHandle& app, StartRequest request);
// The first start's request once the setup step has run: the window it names
// (a plain start shows nothing more; "--quit" never gets this far).
void on_first_start(const AppHandle& app, StartRequest request);
// Shows the main window and tells the pages that a sign-in is needed.
void notify_login_required(const AppHandle& app);

}  // namespace pelka::shell
