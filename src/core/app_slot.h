// APP_HANDLE: the process-wide slot for the application handle. Empty at
// start; the shell's setup step fills it once, and the hotkey controller
// ignores key events while it is empty. Thread safety: any thread.
#pragma once

#include "core/state.h"

namespace pelka {

// Stores `app` unless the slot is already set (the first value stays).
void set_app_handle(const AppHandle& app);
// The stored handle, or nullptr while the slot is empty.
const AppHandle* app_handle();

}  // namespace pelka
