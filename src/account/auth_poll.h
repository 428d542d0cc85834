// Completing a sign-in: polling the session and storing the account's token and
// e-mail, then the first sync (first_sync.h) before the answer.
//
// Thread safety: callable from any thread, also overlapping itself; the locks of
// PelkaState are taken one at a time (Config before a list), never across a request.
#pragma once

#include <string>

#include "base/json.h"
#include "base/result.h"
#include "core/state.h"

namespace pelka {

struct AuthPollResult {
    std::string status;
    std::string email;
    friend bool operator==(const AuthPollResult&, const AuthPollResult&) = default;
};
const json::Record<AuthPollResult>& auth_poll_result_record();

// The answer to a session verified without a token. The pages end the sign-in
// attempt on this exact text (dist/signin_poll.js): no later poll can mend it.
inline constexpr const char* kMissingTokenError = "chybí token";

// One poll of the session. "verified" completes the sign-in and runs the first
// sync before answering. Errors: the HTTP client's or the reader's description,
// "chybí token" for a verified answer without a token, or the write error of
// config.json.
Result<AuthPollResult> auth_poll(const AppHandle& app, const std::string& session_id);

}  // namespace pelka
