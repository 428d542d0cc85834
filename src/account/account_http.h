// What every account request shares: the backend paths, the bearer header, the
// gate on a stored sign-in, and session ids made safe for a URL.
//
// Thread safety: pure.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "core/http.h"

namespace pelka {

inline constexpr std::string_view kMagicLinkPath = "/auth/magic-link";
inline constexpr std::string_view kSessionPath = "/auth/session";
inline constexpr std::string_view kGoogleSignInPath = "/auth/google?session_id=";
inline constexpr std::string_view kPollPath = "/auth/poll/";
inline constexpr std::string_view kStatsPath = "/api/pelka/stats";
inline constexpr std::string_view kStatsSeedPath = "/api/pelka/stats/seed";
inline constexpr std::string_view kDictionaryPath = "/api/pelka/dictionary";
inline constexpr std::string_view kSnippetsPath = "/api/pelka/snippets";

// A sign-in is stored when the token is not blank (white space trimmed).
bool has_sign_in(std::string_view token);

// The sign-in calls carry no credential header, yet what they send and answer
// is as good as one (the session id alone fetches the token), so they follow the
// rule of every call that carries credentials: HTTPS, or plain HTTP to this
// computer only. Anything else fails before a request is sent, with a text for
// the page that names the server.
Result<void> check_sign_in_address(std::string_view url, std::string_view base);

// A request with a JSON body and its content type.
HttpRequest json_request(std::string method, std::string url, std::string body);
// "authorization: Bearer {token}", the token as stored.
void add_bearer(HttpRequest& req, const std::string& token);

// A session id as one path segment: every byte but letters, digits, "-", "_"
// and "~" percent-encoded, dots included, so that neither "/", "?", "#" nor a
// dot segment such as ".." can change which address is asked.
std::string encode_path_segment(std::string_view text);
// A session id as a query value.
std::string encode_query_value(std::string_view text);

}  // namespace pelka
