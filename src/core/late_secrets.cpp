/*
 * Opens the sealed config secrets that were kept unopened, in three steps: copy the kept sealed
 * texts under the Config lock, open each non-empty one with the secret store while no lock is
 * held, then lock again and put each opened value in place only if its field did not change
 * meanwhile. reopen_secrets_and_tell turns the result into page events.
 * reopen_secrets_when_keys_arrive hands that to the store as its key-arrival callback.
 */
#include "core/late_secrets.h"

#include <vector>

#include "base/text.h"
#include "core/events.h"
#include "core/log.h"
#include "platform/secret_store.h"

namespace pelka {

OpenedSecrets open_unopened_secrets(const AppHandle& app) {
    OpenedSecrets out;
    if (!app.secrets) return out;
    UnopenedSecrets kept;
    {
        std::lock_guard lk(app.state->config->mutex);
        kept = app.state->config->value.unopened;
    }
    struct Opened {
        const SecretField* field;
        std::string plain;
    };
    std::vector<Opened> opened;
    for (const auto& f : secret_fields()) {
        const std::string& sealed = kept.*(f.unopened);
        if (sealed.empty()) continue;
        if (auto plain = open_stored_secret(sealed, app.secrets))
            opened.push_back({&f, std::move(plain.value())});
    }
    if (opened.empty()) return out;
    {
        std::lock_guard lk(app.state->config->mutex);
        Config& c = app.state->config->value;
        for (auto& o : opened) {
            std::string& unopened = c.unopened.*(o.field->unopened);
            std::string& plain = c.*(o.field->plain);
            // The check is against the copy taken before opening, so a sealed text that was
            // replaced or cleared, or a plain value filled in meanwhile, stays as it is.
            if (unopened != kept.*(o.field->unopened) || !text::is_blank(plain)) continue;
            plain = std::move(o.plain);
            unopened.clear();
            out.any = true;
            // The member pointer tells which field this was; only the token marks the sign-in as
            // back.
            if (o.field->plain == &Config::auth_token) out.sign_in = true;
        }
    }
    if (out.any) append_log("config: stored secrets opened once the keyring answered");
    return out;
}

void reopen_secrets_and_tell(const AppHandle& app) {
    const OpenedSecrets opened = open_unopened_secrets(app);
    if (!opened.any) return;
    std::string accent, email;
    {
        std::lock_guard lk(app.state->config->mutex);
        accent = app.state->config->value.accent;
        email = app.state->config->value.auth_email;
    }
    (void)emit_text(app, "pelka://config", std::move(accent));
    if (opened.sign_in) (void)emit_text(app, "pelka://auth", std::move(email));
}

void reopen_secrets_when_keys_arrive(const AppHandle& app) {
    if (!app.secrets) return;
    // The lambda captures its own copy of the handle, so it does not depend on the caller's `app`
    // still existing.
    app.secrets->on_key_arrived([app] { reopen_secrets_and_tell(app); });
}

}  // namespace pelka
