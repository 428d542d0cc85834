#include "account/account_http.h"

#include "base/text.h"

namespace pelka {

bool has_sign_in(std::string_view token) {
    return !text::is_blank(token);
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
