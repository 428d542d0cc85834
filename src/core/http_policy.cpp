#include "core/http_policy.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace pelka {
namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(const Origin&) const = default;
};

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
    char* value = nullptr;
    if (curl_url_get(u, which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
}

using Url = std::unique_ptr<CURLU, UrlDeleter>;

// An address read by libcurl's own parser (the one that will send the
// request), so both agree on the host; `flags` as curl_url_set takes them.
Url parsed(std::string_view url, unsigned flags = 0) {
    Url u(curl_url());
    if (!u) return nullptr;
    std::string text(url);
    if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), flags) != CURLUE_OK) return nullptr;
    return u;
}

// The origin of an http(s) address.
std::optional<Origin> origin_of(std::string_view url) {
    Url u = parsed(url);
    if (!u) return std::nullopt;
    auto scheme = part(u.get(), CURLUPART_SCHEME);
    auto host = part(u.get(), CURLUPART_HOST);
    auto port = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;
    Origin o{lower(*scheme), lower(*host), *port};
    if (o.scheme != "http" && o.scheme != "https") return std::nullopt;
    return o;
}

bool is_loopback_host(const std::string& host) {
    if (host == "localhost" || host == "[::1]") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    return false;
}

// The scheme (lower case) of an address on this computer; none for any other.
// Any scheme is read, the recognition stream's ws:// too.
std::optional<std::string> loopback_scheme(std::string_view url) {
    Url u = parsed(url, CURLU_NON_SUPPORT_SCHEME);
    if (!u) return std::nullopt;
    // A user part is where a host is smuggled past a reader that splits the
    // address differently.
    if (part(u.get(), CURLUPART_USER)) return std::nullopt;
    auto host = part(u.get(), CURLUPART_HOST);
    auto scheme = part(u.get(), CURLUPART_SCHEME);
    if (!host || !scheme || !is_loopback_host(lower(*host))) return std::nullopt;
    return lower(*scheme);
}

}  // namespace

bool carries_credentials(const Headers& headers) {
    for (const auto& [name, value] : headers) {
        std::string n = lower(name);
        if (n == "authorization" || n == "proxy-authorization" || n == "x-api-key" ||
            n == "cookie" || n.rfind("x-pelka-device-", 0) == 0)
            return true;
    }
    return false;
}

bool may_carry_credentials(std::string_view url) {
    auto o = origin_of(url);
    if (!o) return false;
    return o->scheme == "https" || is_loopback_host(o->host);
}

bool is_loopback_address(std::string_view url) {
    return loopback_scheme(url).has_value();
}

bool is_loopback_http(std::string_view url) {
    return loopback_scheme(url) == "http";
}

bool is_https(std::string_view url) {
    auto o = origin_of(url);
    return o && o->scheme == "https";
}

bool same_origin(std::string_view a, std::string_view b) {
    auto oa = origin_of(a);
    auto ob = origin_of(b);
    return oa && ob && *oa == *ob;
}

}  // namespace pelka
