#include "shell/auth_commands.h"

#include "account/account_http.h"
#include "account/auth_poll.h"
#include "core/shared_config.h"
#include "account/server_stats.h"
#include "account/sign_in.h"
#include "core/events.h"
#include "shell/command_answers.h"
#include "core/command_args.h"
#include "shell/windows.h"

namespace pelka {

Result<std::string> command_auth_status(const AppHandle& app, const json::Value&) {
    json::Value v = json::Value::object();  // keys in byte order
    {
        // One lock covers both reads, so email and logged_in come from the same config state.
        std::lock_guard lk(app.state->config->mutex);
        v.set("email", json::Value::string(app.state->config->value.auth_email));
        // logged_in is judged from the token alone; the email plays no part.
        v.set("logged_in", json::Value::boolean(has_sign_in(app.state->config->value.auth_token)));
    }
    return value_answer(v);
}

Result<std::string> command_auth_logout(const AppHandle& app, const json::Value&) {
    {
        std::lock_guard lk(app.state->config->mutex);
        app.state->config->value.auth_token.clear();
        app.state->config->value.auth_email.clear();
        // Signing out is the user's decision: a token still waiting for the
        // keyring goes too, or its arrival would sign them in again.
        app.state->config->value.unopened.auth_token.clear();
    }
    // The save runs after the lock is released. A failed save answers its error while the
    // in-memory sign-out stays.
    if (auto saved = save_shared_config(app); !saved) return saved.take_error();
    (void)emit_text(app, "pelka://auth", "");
    return null_answer();
}

Result<std::string> command_auth_request_magic_link(const AppHandle& app, const json::Value& args) {
    auto email = text_arg(args, "auth_request_magic_link", "email");
    if (!email) return email.take_error();
    auto id = auth_request_magic_link(app, *email);
    if (!id) return id.take_error();
    // The session id goes to the page as a JSON string, and auth_poll later reads it back as
    // "sessionId".
    return value_answer(json::Value::string(*id));
}

Result<std::string> command_auth_google_start(const AppHandle& app, platform::Opener* opener,
                                              const json::Value&) {
    auto id = auth_google_start(
        app, [opener](const std::string& url) { shell::shell_open(opener, url); });
    if (!id) return id.take_error();
    return value_answer(json::Value::string(*id));
}

Result<std::string> command_auth_poll(const AppHandle& app, const json::Value& args) {
    auto session = text_arg(args, "auth_poll", "sessionId");
    if (!session) return session.take_error();
    auto result = auth_poll(app, *session);
    if (!result) return result.take_error();
    // The poll result is turned into JSON by its record description.
    return value_answer(json::record_value(*result, auth_poll_result_record()));
}

Result<std::string> command_fetch_server_stats(const AppHandle& app, const json::Value&) {
    return value_answer(fetch_server_stats(app));
}

}  // namespace pelka
