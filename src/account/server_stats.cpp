#include "account/server_stats.h"

#include "account/account_http.h"
#include "core/shared_config.h"
#include "core/http.h"
#include "core/log.h"

#include <optional>

namespace pelka {

json::Value fetch_server_stats(const AppHandle& app) {
    std::string url, token;
    json::Value cached;
    {
        std::lock_guard lk(app.state->config->mutex);
        url = app.state->config->value.backend_url;
        token = app.state->config->value.auth_token;
        cached = app.state->config->value.last_server_stats;
    }
    if (!has_sign_in(token)) return json::Value::null();

    auto fresh = [&]() -> std::optional<json::Value> {
        auto client = http_client();
        if (!client) return std::nullopt;
        HttpRequest req;
        req.method = "GET";
        req.url = backend_address(url, kStatsPath);
        add_bearer(req, token);
        auto reply = client->send(req);
        if (!reply || !reply->success()) return std::nullopt;
        auto parsed = json::parse(reply->body);
        if (!parsed || parsed->type != json::Value::Type::Object || !parsed->find("total_words"))
            return std::nullopt;
        return std::move(parsed.value());
    }();

    if (!fresh) {
        append_log("stats: server fetch selhal — používám cache");
        return cached;
    }
    {
        std::lock_guard lk(app.state->config->mutex);
        app.state->config->value.last_server_stats = *fresh;
    }
    (void)save_shared_config(app);
    return std::move(*fresh);
}

}  // namespace pelka
