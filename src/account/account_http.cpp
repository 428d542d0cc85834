/*
 * Builds what every account request shares: the test for a stored sign-in, the HTTPS-or-local
 * address check that fails with a message naming the server, a JSON POST or GET request, the
 * bearer header, and session ids escaped for a path or a query.
 */
#include "account/account_http.h"

#include "base/text.h"
#include "core/http_policy.h"

namespace pelka {

bool has_sign_in(std::string_view token) {
    return !text::is_blank(token);
}

Result<void> check_sign_in_address(std::string_view url, std::string_view base) {
    if (may_carry_credentials(url)) return ok();
    return Error(ErrorKind::Other,
                 "Přihlášení je možné jen přes zabezpečené spojení (HTTPS), ne na adrese „" +
                     text::to_valid_utf8(base) + "“.");
}

HttpRequest json_request(std::string method, std::string url, std::string body) {
    HttpRequest req;
    req.method = std::move(method);
    req.url = std::move(url);
    req.headers.emplace_back("content-type", "application/json");
    req.body = std::move(body);
    return req;
}

void add_bearer(HttpRequest& req, const std::string& token) {
    req.headers.emplace_back("authorization", "Bearer " + token);
}

std::string encode_path_segment(std::string_view text) {
    std::string encoded = percent_encode(text);
    std::string out;
    out.reserve(encoded.size());
    for (char c : encoded) {
        // Any dot percent_encode leaves becomes "%2E", so a session id of ".." is sent as "%2E%2E"
        // and cannot climb out of the poll path.
        if (c == '.')
            out += "%2E";
        else
            out += c;
    }
    return out;
}

std::string encode_query_value(std::string_view text) {
    return percent_encode(text);
}

}  // namespace pelka
