// The account commands: the sign-in state (read, sign out) and the arms of the
// asynchronous sign-in, poll and server-statistics commands.
//
// Thread safety: auth_status and auth_logout run on the event-loop thread; the
// other arms run as tasks and may overlap each other.
#pragma once

#include <string>

#include "base/json.h"
#include "base/result.h"
#include "core/state.h"

namespace pelka::platform {
class Opener;
}

namespace pelka {

Result<std::string> command_auth_status(const AppHandle& app, const json::Value& args);
Result<std::string> command_auth_logout(const AppHandle& app, const json::Value& args);
Result<std::string> command_auth_request_magic_link(const AppHandle& app, const json::Value& args);
Result<std::string> command_auth_google_start(const AppHandle& app, platform::Opener* opener,
                                              const json::Value& args);
Result<std::string> command_auth_poll(const AppHandle& app, const json::Value& args);
Result<std::string> command_fetch_server_stats(const AppHandle& app, const json::Value& args);

}  // namespace pelka
