// The streaming service's messages: the start message, the replies and their
// tokens, the error classes of an error reply, and the small rules of the
// session that need no connection (back-off, level, the final-wait merge).
//
// Thread safety: pure functions.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelka {

struct SonioxToken {
    std::string text;
    bool is_final = false;
};

struct SonioxResponse {
    std::vector<SonioxToken> tokens;
    bool finished = false;
    std::optional<int64_t> error_code;
    std::optional<std::string> error_message;
};

// One compact JSON object; no "language_hints" when the language is empty or "auto".
std::string soniox_start_message(const std::string& api_key, const std::string& language,
                                 uint32_t sample_rate);

// A text or binary frame's payload (invalid UTF-8 becomes U+FFFD); nothing when
// it does not read as a reply.
std::optional<SonioxResponse> parse_soniox_response(std::string_view payload);

// "billing", "auth" or "server" for an error reply.
std::string_view soniox_error_class(int64_t code, std::string_view message);

// "ASRCODE:{class}: Soniox {code}: {message}".
std::string soniox_error_text(int64_t code, const std::optional<std::string>& message);

// The final text after the final wait: the partial text is added unless it is
// blank or already ends the final text.
std::string merge_partial(std::string final_text, std::string_view partial);

// min(base * 2^min(n-1, 5), cap) for the n-th failure (n >= 1).
std::chrono::milliseconds backoff_delay(uint32_t n, std::chrono::milliseconds base,
                                        std::chrono::milliseconds cap);

// The parts of a ws:// or wss:// address; nothing for any other address.
struct StreamUrl {
    bool tls = true;
    std::string host;
    std::string port;
    std::string host_header;  // host, with ":port" unless it is the scheme's default
    std::string path;
};
std::optional<StreamUrl> parse_stream_url(std::string_view url);

// min(1, 3.5 * sqrt(sum / count)), 0 for no samples.
double level_from(double sum_of_squares, uint64_t count);

}  // namespace pelka
