// Weak stand-ins for the core's log and event helpers, so these tests link while
// the core library has no bodies for them; the core's own definitions win once
// they are linked in. Events go to the application's shell, as the real ones do.
#include <string>

#include "core/events.h"
#include "core/log.h"
#include "core/state.h"
#include "platform/shell.h"

namespace pelka {

__attribute__((weak)) void append_log(std::string_view) {}

__attribute__((weak)) Result<void> emit_signal(const AppHandle& app, std::string_view event) {
    if (app.shell) return app.shell->emit(event, "null");
    return ok();
}

__attribute__((weak)) Result<void> emit_status(const AppHandle& app, std::string_view event,
                                               const std::string& text) {
    if (app.shell) return app.shell->emit(event, "\"" + text + "\"");
    return ok();
}

}  // namespace pelka
