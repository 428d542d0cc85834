/*
 * Carries out HTTP requests through libcurl, with size-capped answers and redirects followed one
 * checked step at a time. HttpClient::send and download both go through perform. perform validates
 * headers and credentials on every hop, calls perform_once for each exchange, and rewrites the
 * request with redirected whenever a followed status names a new address. Transfer holds the
 * per-exchange state shared by the header and body callbacks. Every socket libcurl opens is
 * recorded in a process-wide set, so abort_transfers can shut them all down and make later
 * transfers fail at once. The file also keeps the device identity headers, set once per process.
 */
#include "core/http.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

#include "base/text.h"
#include "core/http_policy.h"

namespace pelka {
namespace {

void global_init_once() {
    static std::once_flag once;
    // libcurl needs curl_global_init before any other use; call_once runs it a single time even
    // when several threads arrive together, and both perform and http_client call this first.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string s) {
    // Going through unsigned char keeps bytes above 127 valid for tolower; header names are stored
    // lowercase so header() can compare exactly.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool has_line_break_or_nul(std::string_view s) {
    // The explicit length 3 includes the NUL byte, which a plain literal would end at; any CR, LF
    // or NUL matches.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The address as it may appear in an error text: without its query, which can
// carry tokens.
std::string url_for_message(std::string_view url) {
    return std::string(url.substr(0, url.find_first_of("?#")));
}

ErrorKind kind_of(CURLcode code) {
    // Codes not listed fall to Other; a size limit failure never reaches here because perform_once
    // reports it first.
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return ErrorKind::Timeout;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_PROXY:
            return ErrorKind::Connect;
        case CURLE_SEND_ERROR:
        case CURLE_SEND_FAIL_REWIND:
        case CURLE_READ_ERROR:
            return ErrorKind::Send;
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_WRITE_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3:
            return ErrorKind::Body;
        case CURLE_BAD_CONTENT_ENCODING:
            return ErrorKind::Decode;
        default:
            return ErrorKind::Other;
    }
}

// The sockets of the transfers in flight, so that the program's end can stop
// them at once instead of waiting out their time-outs.
struct OpenSockets {
    std::mutex m;
    std::set<curl_socket_t> fds;
    // Set by abort_transfers and never cleared, so once the end starts every new socket is
    // refused.
    std::atomic<bool> ending{false};
};

OpenSockets& open_sockets() {
    static OpenSockets s;
    return s;
}

bool ending() {
    return open_sockets().ending.load();
}

curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
    auto& s = open_sockets();
    std::lock_guard lk(s.m);
    // Checked under the lock abort_transfers holds, so a socket is either refused here or already
    // in the set when the shutdown loop runs; CURL_SOCKET_BAD makes libcurl fail the connect.
    if (s.ending) return CURL_SOCKET_BAD;
    // Close-on-exec: a relaunched program must not inherit a connection of ours.
    curl_socket_t fd =
        ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd != CURL_SOCKET_BAD) s.fds.insert(fd);
    return fd;
}

int close_socket(void*, curl_socket_t fd) {
    auto& s = open_sockets();
    // Under the lock, so a shutdown never reaches a number a new file took meanwhile.
    std::lock_guard lk(s.m);
    s.fds.erase(fd);
    return ::close(fd);
}

// Also reached while a name is looked up, when there is no socket to shut down yet.
int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero answer makes libcurl abort the transfer, and perform_once then reports it through
    // ending_error.
    return ending() ? 1 : 0;
}

Error ending_error(const std::string& where) {
    return Error(ErrorKind::Other,
                 "error sending request for url (" + where + "): the program is ending");
}

bool is_followed_status(long status) {
    // Only these five statuses are followed; any other 3xx ends the chain as an ordinary answer.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct Transfer {
    HttpResponse response;
    const BodySink* sink = nullptr;
    CURL* curl = nullptr;
    // cap is the most body bytes accepted and received counts those taken so far, so cap minus
    // received is the room left.
    uint64_t cap = 0;
    uint64_t received = 0;
    long status = 0;  // of the current header block
    // These flags tell perform_once why libcurl reported a write error, so it can give the
    // matching message.
    bool sink_stopped = false;
    bool over_cap = false;

    // A redirect that will be followed: its own body is nobody's business.
    bool redirecting() const {
        // Both conditions must hold: a 302 without a Location header has its body kept as the
        // answer.
        return is_followed_status(status) && response.header("location") != nullptr;
    }
};

size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * n);
    // A new status line (after a 100 Continue) starts a fresh header block.
    if (line.starts_with("HTTP/")) {
        t->response.headers.clear();
        auto space = line.find(' ');
        // The three characters after the first space are the status: "HTTP/1.1 404 Not Found"
        // gives 404, and a line without a space gives 0.
        t->status = space == std::string_view::npos
                        ? 0
                        : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
        // Returning the full length tells libcurl the header was consumed; any other count aborts
        // the transfer.
        return size * n;
    }
    auto colon = line.find(':');
    // Lines without a colon, such as the blank line that ends a block, are skipped.
    if (colon == std::string_view::npos) return size * n;
    auto trim = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() &&
               (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
            s.remove_suffix(1);
        return s;
    };
    // "Content-Type: text/plain\r\n" is stored as ("content-type", "text/plain"); repeated names
    // are all kept, in arrival order.
    t->response.headers.emplace_back(lower(std::string(line.substr(0, colon))),
                                     std::string(trim(line.substr(colon + 1))));
    return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t len = size * n;
    // The body of a followed redirect is dropped without counting toward the cap.
    if (t->redirecting()) return len;
    // Written as a subtraction so received + len cannot overflow. With cap 100 and 90 bytes
    // received, a 20-byte chunk is refused.
    if (len > t->cap - t->received) {
        t->over_cap = true;
        return CURL_WRITEFUNC_ERROR;
    }
    t->received += len;
    // send gathers the body in memory; download streams each chunk to the sink instead.
    if (!t->sink) {
        t->response.body.append(data, len);
        return len;
    }
    curl_off_t total = -1;
    curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    // The sink gets the announced total, or 0 when libcurl reports -1 for an unknown length; a
    // false return stops the download.
    if (!(*t->sink)(std::string_view(data, len), total > 0 ? static_cast<uint64_t>(total) : 0)) {
        t->sink_stopped = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return len;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};

// One exchange with one address, no redirect followed. `next` receives the
// address a followed redirect status points to.
Result<HttpResponse> perform_once(const HttpClient& client, const HttpRequest& req,
                                  const BodySink* sink, uint64_t cap, std::string& next) {
    const std::string where = req.method + " " + url_for_message(req.url);
    // Locals are destroyed in reverse order, so on every return the mime and header list are freed
    // before this handle.
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return Error(ErrorKind::Other, "the HTTP client could not be created");
    CURL* c = curl.get();
    Transfer t;
    t.curl = c;
    t.sink = sink;
    t.cap = cap;
    char errbuf[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Only http and https are allowed, so neither an address nor a redirect can switch the
    // transfer to another protocol.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed by `perform`, one checked step at a time.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // An answer that announces more than the cap is refused before its body.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(cap));
    if (!client.user_agent.empty())
        curl_easy_setopt(c, CURLOPT_USERAGENT, client.user_agent.c_str());

    // A request's own timeout overrides the client's; zero or less sets no overall limit.
    auto timeout = req.timeout.value_or(client.timeout);
    if (timeout.count() > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    if (req.connect_timeout && req.connect_timeout->count() > 0)
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(req.connect_timeout->count()));

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const auto& [name, value] : req.headers) {
        // "Name;" is libcurl's way to send a header with an empty value ("Name:" removes it).
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* next_item = curl_slist_append(headers.get(), line.c_str());
        if (!next_item) return Error(ErrorKind::Other, "out of memory building headers");
        // release comes first so reset does not free the list the new head belongs to; after the
        // first append the returned pointer is the same head.
        headers.release();
        headers.reset(next_item);
    }
    // libcurl adds "Expect: 100-continue" for large bodies; servers need not answer it.
    {
        curl_slist* next_item = curl_slist_append(headers.get(), "Expect:");
        // If this append fails the request still goes out, only without this header.
        if (next_item) {
            headers.release();
            headers.reset(next_item);
        }
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    std::unique_ptr<curl_mime, MimeDeleter> mime;
    if (!req.multipart.empty()) {
        mime.reset(curl_mime_init(c));
        for (const auto& part : req.multipart) {
            curl_mimepart* p = curl_mime_addpart(mime.get());
            curl_mime_name(p, part.name.c_str());
            curl_mime_data(p, part.data.data(), part.data.size());
            if (!part.filename.empty()) curl_mime_filename(p, part.filename.c_str());
            if (!part.content_type.empty()) curl_mime_type(p, part.content_type.c_str());
        }
        curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
        // A multipart body makes libcurl POST; another method such as PUT keeps the form under its
        // own verb.
        if (req.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    } else if (req.method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (req.method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
        // A POST always gets POSTFIELDS, even when empty; other methods carry a body only if they
        // have one, sent under their own verb below.
        if (req.method == "POST" || !req.body.empty()) {
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(req.body.size()));
        }
        if (req.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }

    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, open_socket);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, close_socket);
    // Progress calls are off by default; turning them on lets on_progress stop a transfer before
    // any socket exists.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);

    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        // Ending is checked first, since the shut-down sockets produce assorted libcurl errors.
        if (ending()) return ending_error(where);
        if (t.sink_stopped) return Error(ErrorKind::Other, "download of " + where + " was stopped");
        // CURLE_FILESIZE_EXCEEDED covers an announced length over the cap; over_cap covers a body
        // that grew past it.
        if (t.over_cap || rc == CURLE_FILESIZE_EXCEEDED)
            return Error(ErrorKind::Other, "error sending request for url (" + where +
                                               "): the answer is larger than " +
                                               std::to_string(cap) + " bytes");
        std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
        return Error(kind_of(rc), "error sending request for url (" + where + "): " + detail);
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    t.response.status = status;
    next.clear();
    if (is_followed_status(status)) {
        char* location = nullptr;
        // With following off, this gives the Location as a full address; without a Location, next
        // stays empty and the answer is returned as it is.
        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
        if (location) next = location;
    }
    return std::move(t.response);
}

// The request the next step of a redirect sends: 303 asks for the new address
// with GET, as do 301 and 302 after a POST (as browsers do); 307 and 308 repeat
// the request as it was.
HttpRequest redirected(const HttpRequest& req, long status, std::string next) {
    HttpRequest out = req;
    out.url = std::move(next);
    // A HEAD after 303 stays HEAD. A POST answered 302 becomes a GET with its body and parts
    // cleared, while a PUT answered 302 is repeated as PUT.
    bool to_get = (status == 303 && req.method != "HEAD") ||
                  ((status == 301 || status == 302) && req.method == "POST");
    if (to_get) {
        out.method = "GET";
        out.body.clear();
        out.multipart.clear();
    }
    return out;
}

Result<HttpResponse> perform(const HttpClient& client, const HttpRequest& first,
                             const BodySink* sink) {
    global_init_once();
    // A request's max_body overrides both defaults, and the same cap holds on every hop.
    const uint64_t cap = first.max_body.value_or(sink ? kMaxDownloadBytes : kMaxAnswerBytes);
    const Redirects rule =
        first.redirects.value_or(sink ? Redirects::HttpsOnly : Redirects::SameOrigin);
    HttpRequest req = first;
    for (int hop = 0;; ++hop) {
        const std::string where = req.method + " " + url_for_message(req.url);
        // Checked before each hop, so a redirect chain stops once abort_transfers has run.
        if (ending()) return ending_error(where);
        // A header value that could end the header line would let the value write
        // headers of its own: refuse the request as it stands.
        for (const auto& [name, value] : req.headers) {
            if (has_line_break_or_nul(name) || has_line_break_or_nul(value) ||
                name.find(':') != std::string::npos || name.empty())
                return Error(ErrorKind::Send,
                             "error sending request for url (" + where +
                                 "): invalid header value for `" +
                                 std::string(has_line_break_or_nul(name) ? "?" : name) + "`");
        }
        // Credentials cross the network only encrypted.
        if (carries_credentials(req.headers) && !may_carry_credentials(req.url))
            return Error(ErrorKind::Other,
                         "error sending request for url (" + where +
                             "): refused to send credentials without HTTPS to another computer");

        std::string next;
        auto response = perform_once(client, req, sink, cap, next);
        // An error, or an answer that names no next address, ends the loop.
        if (!response || next.empty()) return response;
        // hop starts at 0, so after kMaxRedirects redirects have been followed, the next one is
        // refused.
        if (hop >= kMaxRedirects)
            return Error(ErrorKind::Other,
                         "error sending request for url (" + where + "): too many redirects");
        const long status = response->status;
        // The same origin keeps headers and body as redirected leaves them; another origin is
        // accepted only under HttpsOnly and only for an https address.
        if (same_origin(req.url, next)) {
            req = redirected(req, status, std::move(next));
        } else if (rule == Redirects::HttpsOnly && is_https(next)) {
            // Another server gets a plain request: none of our headers, no body.
            req = redirected(req, status, std::move(next));
            // GET is forced even after 307 or 308, because the body is dropped.
            req.method = req.method == "HEAD" ? "HEAD" : "GET";
            req.headers.clear();
            req.body.clear();
            req.multipart.clear();
        } else {
            return Error(ErrorKind::Other, "error sending request for url (" + where +
                                               "): redirect to " + url_for_message(next) +
                                               " refused");
        }
    }
}

std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    // An unset variable, or one that is not valid UTF-8, counts as absent.
    if (!v || !text::is_valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

// The device id lives in function-local statics guarded by this mutex; device_id_set tells an id
// that was set empty apart from no id set at all.
std::mutex& device_id_mutex() {
    static std::mutex m;
    return m;
}
std::string& device_id_slot() {
    static std::string id;
    return id;
}
bool& device_id_set() {
    static bool set = false;
    return set;
}

}  // namespace

const std::string* HttpResponse::header(std::string_view lower_name) const {
    for (const auto& [name, value] : headers)
        if (name == lower_name) return &value;
    return nullptr;
}

Result<HttpResponse> HttpClient::send(const HttpRequest& req) const {
    return perform(*this, req, nullptr);
}

Result<HttpResponse> HttpClient::download(const HttpRequest& req, const BodySink& sink) const {
    return perform(*this, req, &sink);
}

Result<HttpClient> http_client() {
    global_init_once();
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    // Without TLS no https request could work, so the client is refused up front.
    if (!info || !(info->features & CURL_VERSION_SSL))
        return Error(ErrorKind::Other,
                     "the HTTP client could not be built: libcurl has no TLS support");
    return HttpClient{};
}

std::string computer_name(const std::optional<std::string>& computername,
                          const std::optional<std::string>& hostname,
                          const std::filesystem::path& hostname_file) {
    // A set COMPUTERNAME wins even when blank: it never leads on to HOSTNAME.
    const std::optional<std::string>& var = computername ? computername : hostname;
    // A blank variable falls through to the file, while a non-blank one is returned untrimmed;
    // with COMPUTERNAME unset and HOSTNAME "box", the answer is "box".
    if (var && !text::trim(*var).empty()) return *var;
    std::ifstream in(hostname_file, std::ios::binary);
    // An unreadable file gives an empty name, which device_name turns into plain "Linux PC".
    if (!in) return {};
    std::stringstream ss;
    ss << in.rdbuf();
    return std::string(text::trim(ss.str()));
}

std::string device_name() {
    std::string name =
        computer_name(env_text("COMPUTERNAME"), env_text("HOSTNAME"), "/etc/hostname");
    // With the name "box" this gives "Linux PC — box".
    return name.empty() ? std::string("Linux PC") : "Linux PC \u2014 " + name;
}

std::string percent_encode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        // Only the unreserved characters pass; each other byte, including every byte of a
        // multi-byte character, becomes %XX, so "a b" gives "a%20b".
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_' || c == '~';
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

void add_device_headers(HttpRequest& req) {
    const std::string& id = device_id();
    // Without an id, none of the three device headers is added.
    if (id.empty()) return;
    req.headers.emplace_back("x-pelka-device-id", id);
    // The name is percent-encoded so the header value stays ASCII even with the em dash.
    req.headers.emplace_back("x-pelka-device-name", percent_encode(device_name()));
    req.headers.emplace_back("x-pelka-device-platform", "linux");
}

void set_device_id(std::string id) {
    std::lock_guard lk(device_id_mutex());
    if (device_id_set()) return;  // set once; a later attempt keeps the first value
    device_id_slot() = std::move(id);
    device_id_set() = true;
}

const std::string& device_id() {
    std::lock_guard lk(device_id_mutex());
    return device_id_slot();
}

void abort_transfers() {
    auto& s = open_sockets();
    std::lock_guard lk(s.m);
    // Set under the same lock as open_socket, so no socket can open afterwards and be missed by
    // the loop below.
    s.ending = true;
    // shutdown rather than close: the descriptors stay libcurl's, and it closes them through
    // close_socket as the transfers fail.
    for (curl_socket_t fd : s.fds) ::shutdown(fd, SHUT_RDWR);
}

std::string backend_address(std::string_view backend_url, std::string_view path) {
    while (!backend_url.empty() && backend_url.back() == '/') backend_url.remove_suffix(1);
    std::string out(backend_url);
    out.append(path);
    return out;
}

}  // namespace pelka
