// Completing a sign-in: polling the session, storing the account's token and
// e-mail, and the first sync with the account (a one-time statistics seed, then
// the dictionary and the snippets merged both ways).
//
// Thread safety: callable from any thread, also overlapping itself; the locks of
// PelkaState are taken one at a time (Config before a list), never across a request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "core/state.h"
#include "core/stores.h"

namespace pelka {

struct AuthPollResult {
    std::string status;
    std::string email;
    friend bool operator==(const AuthPollResult&, const AuthPollResult&) = default;
};
const json::Record<AuthPollResult>& auth_poll_result_record();

struct StatsSeed {
    uint64_t words = 0;
    uint64_t seconds = 0;
    uint64_t dictations = 0;
};
const json::Record<StatsSeed>& stats_seed_record();
StatsSeed stats_seed(const std::vector<HistEntry>& history);

// One poll of the session. "verified" completes the sign-in and runs the first
// sync before answering. Errors: the HTTP client's or the reader's description,
// "chybí token" for a verified answer without a token, or the write error of
// config.json.
Result<AuthPollResult> auth_poll(const AppHandle& app, const std::string& session_id);

// The first sync with the stored account; does nothing without a sign-in.
void first_sync(const AppHandle& app);

}  // namespace pelka
