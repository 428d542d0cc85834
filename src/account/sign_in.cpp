/*
 * Opens sign-in sessions on the backend. Each public entry copies the backend address from Config
 * through shared_backend_base, then calls open_session, which checks the address, POSTs a JSON
 * body and takes the session_id out of the reply. auth_google_start then builds the Google page
 * address from that id and checks it again before handing it to the opener.
 */
#include "account/sign_in.h"

#include "account/account_http.h"
#include "base/json.h"
#include "base/text.h"
#include "core/http.h"

namespace pelka {

namespace {

// POST base + path with a JSON body; the session id of the reply or the error
// text, with `refused_prefix` before the body of a non-2xx reply.
Result<std::string> open_session(const std::string& base, std::string_view path, std::string body,
                                 std::string_view refused_prefix) {
    // The full address is checked against base before any client is made; a refusal returns that
    // check's error and no request is sent.
    const std::string url = base + std::string(path);
    if (auto allowed = check_sign_in_address(url, base); !allowed) return allowed.take_error();
    auto client = http_client();
    if (!client) return client.take_error();
    auto reply = client->send(json_request("POST", url, std::move(body)));
    if (!reply) return reply.take_error();
    // A non-2xx body is passed through to_valid_utf8 so the error text stays valid UTF-8; it
    // reads, for example, "Odeslání odkazu selhalo: " followed by the server's body.
    if (!reply->success())
        return Error(ErrorKind::Status,
                     std::string(refused_prefix) + text::to_valid_utf8(reply->body));
    auto parsed = json::parse(reply->body);
    if (!parsed) return parsed.take_error();
    // A reply that is not an object, or has no session_id, or has one that is not a string, ends
    // in the same Decode error. With a repeated key, find answers the first one.
    const json::Value* id =
        parsed->type == json::Value::Type::Object ? parsed->find("session_id") : nullptr;
    if (!id || id->type != json::Value::Type::String)
        return Error(ErrorKind::Decode, "chybí session_id");
    return id->s;
}

}  // namespace

std::string shared_backend_base(const AppHandle& app) {
    std::string url;
    {
        // The lock is held only while the address is copied; backend_address and every request run
        // after it is released.
        std::lock_guard lk(app.state->config->mutex);
        url = app.state->config->value.backend_url;
    }
    return backend_address(url, "");
}

Result<std::string> auth_request_magic_link(const AppHandle& app, const std::string& email) {
    const std::string base = shared_backend_base(app);
    json::Value body = json::Value::object(/*keep_order=*/true);
    body.set("email", json::Value::string(email));
    return open_session(base, kMagicLinkPath, json::write_compact(body),
                        "Odeslání odkazu selhalo: ");
}

Result<std::string> auth_google_start(const AppHandle& app, const OpenUrl& open_url) {
    const std::string base = shared_backend_base(app);
    // The session is opened with an empty JSON object; any failure of it is returned as it is, and
    // no page is opened.
    auto id = open_session(base, kSessionPath, "{}", "Google login selhal: ");
    if (!id) return id;
    // The id is encoded as a query value before it is appended to the page address.
    const std::string page = base + std::string(kGoogleSignInPath) + encode_query_value(*id);
    // The page signs the session in: it is opened only where the session went.
    if (auto allowed = check_sign_in_address(page, base); !allowed) return allowed.take_error();
    // With no opener, the session id is still returned and the page is simply not opened.
    if (open_url) open_url(page);
    return id;
}

}  // namespace pelka
