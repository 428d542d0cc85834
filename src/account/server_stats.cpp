#include "account/server_stats.h"

#include "account/account_http.h"
#include "core/http.h"
#include "core/log.h"
#include "core/shared_config.h"

#include <atomic>
#include <optional>

namespace pelka {

namespace {

// Whether the latest fetch failed. The main window asks every 2.5 s while it is
// shown, so a server that stays unreachable is logged once per failure streak;
// the next good reply ends the streak.
std::atomic<bool> g_fetch_failing{false};

}  // namespace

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
        if (!g_fetch_failing.exchange(true))
            append_log("stats: server fetch selhal — používám cache");
        return cached;
    }
    g_fetch_failing.store(false);
    // The same figures as stored are not written again: the window asks every 2.5 s.
    bool changed = false;
    {
        std::lock_guard lk(app.state->config->mutex);
        if (!(app.state->config->value.last_server_stats == *fresh)) {
            app.state->config->value.last_server_stats = *fresh;
            changed = true;
        }
    }
    if (changed) (void)save_shared_config(app);
    return std::move(*fresh);
}

}  // namespace pelka
