// The store commands: the pages read and replace the dictionary, the snippets
// and the history. A list changes in memory and on disk under its own lock; a
// replaced dictionary or snippet list also goes to the account when signed in.
//
// Thread safety: run on the event-loop thread; each takes one list lock at a
// time, except save_snippets, which holds Config and then the snippets.
#pragma once

#include <string>

#include "base/json.h"
#include "base/result.h"
#include "core/state.h"

namespace pelka {

Result<std::string> command_get_dictionary(const AppHandle& app, const json::Value& args);
Result<std::string> command_save_dictionary(const AppHandle& app, const json::Value& args);
Result<std::string> command_get_snippets(const AppHandle& app, const json::Value& args);
Result<std::string> command_save_snippets(const AppHandle& app, const json::Value& args);
Result<std::string> command_get_history(const AppHandle& app, const json::Value& args);
Result<std::string> command_clear_history(const AppHandle& app, const json::Value& args);
Result<std::string> command_update_history(const AppHandle& app, const json::Value& args);
Result<std::string> command_delete_history(const AppHandle& app, const json::Value& args);

}  // namespace pelka
