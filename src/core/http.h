// The HTTP client (libcurl, one easy handle per request) and the device headers.
// Transport failures are errors with their kind (time-out, connect, send, body,
// decode); an answer with any status is a response. Every call has a body cap
// and a redirect rule (below); a request that carries credentials goes only
// over HTTPS or to this computer (core/http_policy.h). Those refusals, and an
// answer past its cap, fail with kind Other before or instead of the body.
//
// Thread safety: every function may be called from any thread at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace pelka {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct MultipartPart {
    std::string name;
    std::string data;
    std::string filename;      // empty: a plain text field
    std::string content_type;  // e.g. "audio/wav"
};

// How a request follows redirects (at most kMaxRedirects of them).
enum class Redirects {
    // Only within the origin (scheme, host and port) of the address: the
    // request's headers and body never reach another server. A redirect
    // elsewhere fails the call. What send() does unless told otherwise.
    SameOrigin,
    // Within the origin as above, and to any https:// address; another server
    // is asked with a plain GET, without the request's headers and body. A
    // redirect to plain HTTP elsewhere fails the call. What download() does
    // unless told otherwise.
    HttpsOnly,
};

inline constexpr int kMaxRedirects = 10;
// The most body bytes a call takes before it fails: an answer held in memory,
// and a streamed download.
inline constexpr uint64_t kMaxAnswerBytes = uint64_t{4} << 20;
inline constexpr uint64_t kMaxDownloadBytes = uint64_t{1} << 30;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    Headers headers;  // names as given; a value holding CR, LF or NUL refuses the request
    std::string body;
    std::vector<MultipartPart> multipart;              // non-empty: sent as multipart/form-data
    std::optional<std::chrono::milliseconds> timeout;  // whole exchange
    std::optional<std::chrono::milliseconds> connect_timeout;  // connecting only
    // The body cap; none: kMaxAnswerBytes for send, kMaxDownloadBytes for download.
    std::optional<uint64_t> max_body;
    // None: SameOrigin for send, HttpsOnly for download.
    std::optional<Redirects> redirects;
};

struct HttpResponse {
    long status = 0;
    Headers headers;  // names lower-cased
    std::string body;
    bool success() const { return status >= 200 && status < 300; }
    const std::string* header(std::string_view lower_name) const;
};

// Called with each piece of a streamed body and the announced total (0 when unknown);
// answering false aborts the transfer.
using BodySink = std::function<bool(std::string_view chunk, uint64_t total)>;

inline constexpr const char* kUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Pelka/0.1";

struct HttpClient {
    std::string user_agent = kUserAgent;
    std::chrono::milliseconds timeout{20000};  // a request's own time-out replaces it

    Result<HttpResponse> send(const HttpRequest& req) const;
    // As send, but the body goes to `sink` instead of the response.
    Result<HttpResponse> download(const HttpRequest& req, const BodySink& sink) const;
};

// A fresh client with the program's user agent and the 20-second time-out.
Result<HttpClient> http_client();

// The three device headers, or none while the device id is empty.
void add_device_headers(HttpRequest& req);
std::string device_name();  // "Linux PC — {name}" before encoding
// The computer name: COMPUTERNAME when set, else HOSTNAME (a set but blank
// COMPUTERNAME does not lead on to HOSTNAME), taken as it stands unless blank;
// otherwise the trimmed content of `hostname_file`; empty when there is none.
std::string computer_name(const std::optional<std::string>& computername,
                          const std::optional<std::string>& hostname,
                          const std::filesystem::path& hostname_file);
std::string percent_encode(std::string_view text);  // unreserved bytes kept, "%XX" otherwise

// The device id slot, set once by start-up.
void set_device_id(std::string id);
const std::string& device_id();

// A backend address: backend_url without trailing "/" followed by `path`.
std::string backend_address(std::string_view backend_url, std::string_view path);

// For the program's end: every transfer in flight stops at once (its socket is
// shut down, and its progress check ends it while a name is still being
// looked up) and fails with kind Other; no later request is sent. Nothing can
// undo it. The sockets of our transfers are never handed to a started program.
void abort_transfers();

}  // namespace pelka
