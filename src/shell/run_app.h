// Hands the started program over to the desktop shell: single instance, the
// four windows, the command dispatcher, the setup step and the event loop.
#pragma once

#include <string>
#include <vector>

#include "context/app_context.h"
#include "core/state.h"

namespace pelka::shell {

// Runs until "Konec", SIGINT/SIGTERM or a restart, then ends the process itself
// with the exit code (core/process_end.h): it never returns. A second start
// hands its request over to the running copy and ends with 0 at once. `args` is
// the program's command line, its name first ("--main", "--settings", "--quit":
// see StartRequest). Needs a desktop build.
[[noreturn]] void run_app(AppHandle app, const AppContext& context,
                          const std::vector<std::string>& args);

}  // namespace pelka::shell
