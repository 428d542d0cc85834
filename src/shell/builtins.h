// The built-in shell commands that the pages use: event listen/unlisten/emit,
// the application's identity and version, process restart/exit, window
// hide/show/set_focus, and the updater's (updater_builtins.h). Each is checked
// against the page permissions first.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "shell/dispatcher.h"

namespace pelka::shell {

// The permission error of a refused built-in command.
std::string permission_denied(std::string_view name);

// "only alphanumeric, '-', '/', ':', '_' permitted for event names: {}" when bad.
Result<void> check_listen_event_name(std::string_view name);

// Answers a built-in command (a name starting with "plugin:"): the permission
// error, "Command {} not found" for a granted one that is not served, or the
// command's own answer.
Result<std::string> run_builtin(const Call& call, std::string_view name, const json::Value& args);

}  // namespace pelka::shell
