// Hands the started program over to the desktop shell: single instance, the
// four windows, the command dispatcher, the setup step and the event loop.
#pragma once

#include <string>
#include <vector>

#include "context/app_context.h"
#include "core/state.h"

namespace pelka::shell {

// Runs until "Konec" (or a restart) and answers the process's exit code. A
// second start hands over to the running copy and answers 0 at once. `args`
// is the program's command line, its name first. Needs a desktop build.
int run_app(AppHandle app, const AppContext& context, const std::vector<std::string>& args);

}  // namespace pelka::shell
