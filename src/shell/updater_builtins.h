// The updater's built-in commands: "plugin:updater|check", "download",
// "install", "download_and_install", and "plugin:resources|close" for the
// update objects a check hands out. Download notices go to the calling page's
// channel only.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "shell/dispatcher.h"

namespace pelka::shell {

// Whether `name` is one of these commands.
bool is_updater_builtin(std::string_view name);
// Whether it blocks on the network or the disk (a task, never on the UI thread).
bool updater_builtin_is_task(std::string_view name);

Result<std::string> run_updater_builtin(const Call& call, std::string_view name,
                                        const json::Value& args);

}  // namespace pelka::shell
