#include "account/auth_poll.h"

#include "account/account_http.h"
#include "account/first_sync.h"
#include "account/sign_in.h"
#include "core/events.h"
#include "core/http.h"
#include "core/shared_config.h"

namespace pelka {

namespace {

// A string member of an object, or `fallback` when absent or not a string.
std::string text_member(const json::Value& v, std::string_view key, std::string fallback) {
    if (v.type != json::Value::Type::Object) return fallback;
    const json::Value* m = v.find(key);
    if (!m || m->type != json::Value::Type::String) return fallback;
    return m->s;
}

}  // namespace

const json::Record<AuthPollResult>& auth_poll_result_record() {
    static const json::Record<AuthPollResult> r{
        "AuthPollResult",
        {
            json::text_field<AuthPollResult>("status", &AuthPollResult::status, "pending"),
            json::text_field<AuthPollResult>("email", &AuthPollResult::email, ""),
        }};
    return r;
}

Result<AuthPollResult> auth_poll(const AppHandle& app, const std::string& session_id) {
    const std::string base = shared_backend_base(app);
    HttpRequest req;
    req.method = "GET";
    req.url = base + std::string(kPollPath) + encode_path_segment(session_id);
    if (auto allowed = check_sign_in_address(req.url, base); !allowed) return allowed.take_error();
    auto client = http_client();
    if (!client) return client.take_error();
    auto reply = client->send(req);
    if (!reply) return reply.take_error();
    // The body tells the state whatever the status ("expired" comes with an error status).
    auto parsed = json::parse(reply->body);
    if (!parsed) return parsed.take_error();

    AuthPollResult result{text_member(*parsed, "status", "pending"),
                          text_member(*parsed, "email", "")};
    if (result.status != "verified") return result;

    // A verified answer that carries no usable token would overwrite a stored
    // sign-in with nothing: it is refused and nothing is stored.
    std::string token = text_member(*parsed, "token", "");
    if (!has_sign_in(token)) return Error(ErrorKind::Decode, kMissingTokenError);

    {
        std::lock_guard lk(app.state->config->mutex);
        app.state->config->value.auth_token = token;
        app.state->config->value.auth_email = result.email;
        app.state->config->value.unopened.auth_token.clear();  // the new sign-in replaces it
    }
    if (auto saved = save_shared_config(app); !saved) return saved.take_error();
    (void)emit_text(app, "pelka://auth", result.email);
    first_sync(app);
    return result;
}

}  // namespace pelka
