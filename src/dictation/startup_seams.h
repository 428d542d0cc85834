// The audio thread, the keyboard hook and the hotkey controller as start-up's
// seams, on the given desktop services.
#pragma once

#include <functional>
#include <optional>

#include "core/startup.h"
#include "core/state.h"
#include "platform/desktop.h"

namespace pelka {

// Replaces the stand-ins of the three threads. `desktop` must outlive the program;
// `app` answers the application handle once the setup step has stored it.
void use_desktop_threads(StartupSeams& seams, platform::Desktop& desktop,
                         std::function<std::optional<AppHandle>()> app);

}  // namespace pelka
