/*
 * Builds and reads the streaming service's JSON messages and keeps the session rules that need no
 * connection. The start message is assembled as a JSON object and written compactly. Replies are
 * read through two static field tables, and a reply that fails to read is dropped as a whole. An
 * error reply is classed by code and message keywords and turned into an "ASRCODE:" text. The
 * merge, back-off, address and level helpers are plain computations that the session feeds with
 * its own state.
 */
#include "recognition/soniox_protocol.h"
#include "base/text.h"

#include <algorithm>
#include <cmath>

#include "base/json.h"
#include "recognition/unicode_text.h"

namespace pelka {

namespace {

using Type = json::Value::Type;

// A type mismatch is a Parse error that names the key, for example "invalid type for error_code".
Result<void> wrong_type(std::string_view what) {
    return Error(ErrorKind::Parse, std::string("invalid type for ") + std::string(what));
}

// The table is a function-local static, so it is built once, on first use.
const json::Record<SonioxToken>& token_record() {
    static const json::Record<SonioxToken> r{
        "SonioxToken",
        {
            json::text_field<SonioxToken>("text", &SonioxToken::text, std::nullopt),
            json::flag_field<SonioxToken>("is_final", &SonioxToken::is_final, false),
        }};
    return r;
}

const json::Record<SonioxResponse>& response_record() {
    using R = SonioxResponse;
    static const json::Record<R> r{
        "SonioxResponse",
        {
            json::Field<R>{"tokens",
                           [](R& out, const json::Value& v) -> Result<void> {
                               // Each element of the tokens array goes through the token table, so
                               // a single bad token fails the whole list and with it the reply.
                               auto list = json::read_list(v, token_record());
                               if (!list.ok()) return list.take_error();
                               out.tokens = std::move(*list);
                               return ok();
                           },
                           [](const R&) { return json::Value::array(); },
                           [](R& out) { out.tokens.clear(); }},
            json::flag_field<R>("finished", &R::finished, false),
            json::Field<R>{"error_code",
                           [](R& out, const json::Value& v) -> Result<void> {
                               // A null error_code is treated like an absent one: the optional
                               // stays empty and the session does not take the reply for an error.
                               if (v.is_null()) return ok();
                               // The code may arrive signed or unsigned. An unsigned value above
                               // INT64_MAX cannot fit, so it is rejected like a wrong type.
                               if (v.type == Type::Int) {
                                   out.error_code = v.i;
                               } else if (v.type == Type::UInt && v.u <= INT64_MAX) {
                                   out.error_code = static_cast<int64_t>(v.u);
                               } else {
                                   return wrong_type("error_code");
                               }
                               return ok();
                           },
                           [](const R&) { return json::Value::null(); }, [](R&) {}},
            json::Field<R>{"error_message",
                           [](R& out, const json::Value& v) -> Result<void> {
                               if (v.is_null()) return ok();
                               if (v.type != Type::String) return wrong_type("error_message");
                               out.error_message = v.s;
                               return ok();
                           },
                           [](const R&) { return json::Value::null(); }, [](R&) {}},
        }};
    return r;
}

// This is a substring match, not a word match: "authorization" matches "auth". The caller
// lowercases the message first.
bool contains_any(std::string_view s, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return s.find(w) != std::string_view::npos; });
}

}  // namespace

std::string soniox_start_message(const std::string& api_key, const std::string& language,
                                 uint32_t sample_rate) {
    // A free object: written with its keys in byte order, which is the wire order.
    json::Value m = json::Value::object();
    m.set("api_key", json::Value::string(api_key));
    m.set("audio_format", json::Value::string("pcm_s16le"));
    m.set("enable_endpoint_detection", json::Value::boolean(true));
    // Only a concrete language becomes a one-element hint list.
    if (!language.empty() && language != "auto") {
        json::Value hints = json::Value::array();
        hints.items.push_back(json::Value::string(language));
        m.set("language_hints", std::move(hints));
    }
    m.set("model", json::Value::string("stt-rt-v4"));
    // The stream is declared mono 16-bit little-endian, which is exactly the byte layout that the
    // session's take_samples writes.
    m.set("num_channels", json::Value::uinteger(1));
    m.set("sample_rate", json::Value::uinteger(sample_rate));
    return json::write_compact(m);
}

std::optional<SonioxResponse> parse_soniox_response(std::string_view payload) {
    auto v = json::parse(text::to_valid_utf8(payload));
    // Anything other than an object, such as an array or a bare string, gives nothing, and the
    // session ignores such a frame.
    if (!v.ok() || v->type != Type::Object) return std::nullopt;
    auto r = json::read_record(*v, response_record());
    if (!r.ok()) return std::nullopt;
    return std::move(*r);
}

std::string_view soniox_error_class(int64_t code, std::string_view message) {
    const std::string m = text::to_lower(message);
    // Billing is checked before auth, so (401, "Insufficient balance") is "billing". Everything
    // without code 401/402 or a keyword, 5xx included, is "server".
    if (code == 402) return "billing";
    if (contains_any(m, {"balance", "insufficient", "add funds", "autopay", "credit"}))
        return "billing";
    if (code == 401) return "auth";
    if (contains_any(m, {"auth", "api key", "api_key", "unauthorized", "invalid key"}))
        return "auth";
    return "server";
}

std::string soniox_error_text(int64_t code, const std::optional<std::string>& message) {
    // A missing message gives an empty tail: (401, nullopt) yields "ASRCODE:auth: Soniox 401: ".
    const std::string msg = message.value_or("");
    std::string t = "ASRCODE:";
    t += soniox_error_class(code, msg);
    t += ": Soniox " + std::to_string(code) + ": " + msg;
    return t;
}

std::string merge_partial(std::string final_text, std::string_view partial) {
    const std::string_view p = text::trim(partial);
    if (p.empty()) return final_text;
    const std::string_view f = recog::trim_end(final_text);
    // The trimmed partial is compared with the end of the final text, but it is the untrimmed
    // partial that gets appended. Final "hello world" with partial "world" stays unchanged; final
    // "hello" with partial " there" becomes "hello there".
    if (f.size() >= p.size() && f.substr(f.size() - p.size()) == p) return final_text;
    final_text += partial;
    return final_text;
}

std::chrono::milliseconds backoff_delay(uint32_t n, std::chrono::milliseconds base,
                                        std::chrono::milliseconds cap) {
    // n = 0 counts as n = 1, and the shift stops at 5, which also bounds the multiplication. With
    // base 200 ms and cap 3000 ms the delays are 200, 400, 800, 1600, then 3000 for every n ≥ 5.
    const uint32_t shift = std::min<uint32_t>(n == 0 ? 0 : n - 1, 5);
    return std::min(base * (int64_t{1} << shift), cap);
}

std::optional<StreamUrl> parse_stream_url(std::string_view url) {
    StreamUrl u;
    if (url.starts_with("wss://")) {
        url.remove_prefix(6);
    } else if (url.starts_with("ws://")) {
        u.tls = false;
        url.remove_prefix(5);
    } else {
        return std::nullopt;
    }
    const size_t slash = url.find('/');
    std::string_view authority = url.substr(0, slash);
    // Without a slash the whole rest is the authority and the path becomes "/". A query string
    // stays part of the path.
    u.path = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
    const size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
        u.host = authority.substr(0, colon);
        u.port = authority.substr(colon + 1);
    } else {
        u.host = authority;
        u.port = u.tls ? "443" : "80";
    }
    // An authority such as "h:" (empty port) or ":80" (empty host) is rejected.
    if (u.host.empty() || u.port.empty()) return std::nullopt;
    const bool default_port = u.port == (u.tls ? "443" : "80");
    u.host_header = default_port ? u.host : u.host + ":" + u.port;
    return u;
}

double level_from(double sum_of_squares, uint64_t count) {
    if (count == 0) return 0.0;
    // This is the RMS of samples scaled to [-1, 1), times 3.5, clipped at 1. An RMS of 0.1 shows
    // as 0.35, and any RMS above about 0.286 shows as full.
    return std::min(1.0, 3.5 * std::sqrt(sum_of_squares / static_cast<double>(count)));
}

}  // namespace pelka
