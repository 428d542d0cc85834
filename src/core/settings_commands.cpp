/*
 * Serves the settings commands. The arms parse the page's arguments and call save_config or
 * set_overlay_style, which change the shared Config under its lock. After releasing the lock they
 * carry the change to the recorder, hotkey, autostart, history and overlay, and send events to the
 * pages.
 */
#include "core/settings_commands.h"

#include "core/command_args.h"
#include "core/shared_config.h"

#include <cmath>

#include "base/text.h"
#include "core/events.h"
#include "core/stores.h"
#include "platform/autostart.h"
#include "platform/shell.h"

namespace pelka {
namespace {

// A failed visibility query counts as hidden, so the overlay is not re-placed.
void place_overlay_if_visible(const AppHandle& app) {
    if (!app.shell || !app.shell->has_window("overlay")) return;
    auto visible = app.shell->is_visible("overlay");
    if (visible.ok() && visible.value() && app.hooks && app.hooks->place_overlay)
        app.hooks->place_overlay();
}

}  // namespace

double limit_overlay_scale(double scale) {
    // NaN or infinity become 1.0; otherwise the value is clamped, e.g. 2.0 gives 1.4 and 0.3 gives
    // 0.6.
    if (!std::isfinite(scale)) return 1.0;
    return std::min(kMaxOverlayScale, std::max(kMinOverlayScale, scale));
}

double limit_overlay_opacity(double opacity) {
    // Same rule for opacity, e.g. 0.2 gives 0.45 and 1.7 gives 1.0.
    if (!std::isfinite(opacity)) return 1.0;
    return std::min(kMaxOverlayOpacity, std::max(kMinOverlayOpacity, opacity));
}

json::Value overlay_style_value(double scale, double opacity) {
    auto v = json::Value::object();
    v.set("overlay_scale", json::Value::number(scale));
    v.set("overlay_opacity", json::Value::number(opacity));
    return v;
}

Result<void> save_config(const AppHandle& app, Config incoming) {
    PelkaState& st = *app.state;
    bool device_changed = false;
    {
        std::lock_guard lk(st.config->mutex);
        const Config& stored = st.config->value;
        // A sign-in whose token waits for the keyring is a stored sign-in too.
        const bool signed_in =
            !text::is_blank(stored.auth_token) || !stored.unopened.auth_token.empty();
        // A blank incoming token never clears a stored sign-in here. The stored token is kept, and
        // so is the stored e-mail when the page sent none.
        if (text::is_blank(incoming.auth_token) && signed_in) {
            incoming.auth_token = stored.auth_token;
            if (text::is_blank(incoming.auth_email)) incoming.auth_email = stored.auth_email;
        }
        // A secret that could not be opened stays stored until the page brings
        // a new value for its field; a blank one never replaces it.
        for (const auto& f : secret_fields()) {
            // A field with a new plain value has its sealed text cleared, so open_unopened_secrets
            // later skips it and the new value is not overwritten.
            incoming.unopened.*(f.unopened) =
                text::is_blank(incoming.*(f.plain)) ? stored.unopened.*(f.unopened) : "";
        }
        if (stored.onboarded) incoming.onboarded = true;
        // Compared before the record is replaced, so the recorder is told only on an actual
        // change.
        device_changed = stored.input_device != incoming.input_device;
        st.config->value = incoming;
    }

    // A failed write returns here: the in-memory record already holds `incoming`, but the
    // recorder, hotkey, autostart, history and pages are not told.
    if (auto written = save_config_file(st.config_path, incoming, app.secrets); !written)
        return written;

    if (device_changed) st.control_tx.send(RecorderSelectDevice{incoming.input_device});
    if (app.hooks && app.hooks->rearm_hotkey) app.hooks->rearm_hotkey(incoming.hotkey);
    if (app.autostart) (void)app.autostart->set_enabled(incoming.autostart);

    {
        std::lock_guard lk(st.history->mutex);
        size_t capacity = history_capacity(incoming.privacy);
        auto& history = st.history->value;
        // resize keeps the first `capacity` entries, and the file is rewritten only when entries
        // were dropped.
        if (history.size() > capacity) {
            history.resize(capacity);
            save_history_file(st.history_path, history);
        }
    }

    // Only the event gets the clamped values; the stored record keeps incoming's values as sent.
    const double scale = limit_overlay_scale(incoming.overlay_scale);
    const double opacity = limit_overlay_opacity(incoming.overlay_opacity);
    place_overlay_if_visible(app);
    (void)emit_json(app, "pelka://overlay-style", overlay_style_value(scale, opacity));
    (void)emit_text(app, "pelka://config", incoming.accent);
    (void)emit_text(app, "pelka://ui-language", incoming.ui_language);
    return ok();
}

void set_overlay_style(const AppHandle& app, double scale, double opacity) {
    PelkaState& st = *app.state;
    const double s = limit_overlay_scale(scale);
    const double o = limit_overlay_opacity(opacity);
    {
        std::lock_guard lk(st.config->mutex);
        st.config->value.overlay_scale = s;
        st.config->value.overlay_opacity = o;
    }
    place_overlay_if_visible(app);
    (void)emit_json(app, "pelka://overlay-style", overlay_style_value(s, o));
    (void)save_shared_config(app);
}

Result<std::string> command_get_config(const AppHandle& app, const json::Value&) {
    Config copy;
    {
        std::lock_guard lk(app.state->config->mutex);
        copy = app.state->config->value;
    }
    // No page reads the token; save_config keeps the stored one when it comes back blank.
    copy.auth_token.clear();
    return config_compact(copy);
}

Result<std::string> command_save_config(const AppHandle& app, const json::Value& args) {
    constexpr std::string_view kCommand = "save_config";
    auto cfg = arg_member(args, kCommand, "cfg");
    if (!cfg) return cfg.take_error();
    auto record = config_from_value(*cfg.value());
    // A record that does not parse fails as Parse with the invalid_args text; a failed save keeps
    // its own kind and text.
    if (!record) return Error(ErrorKind::Parse, invalid_args("cfg", kCommand, record.error().text));
    if (auto saved = save_config(app, std::move(record.value())); !saved)
        return Error(saved.error().kind, saved.error().text);
    // "null" is the JSON answer for a command with no value.
    return std::string("null");
}

Result<std::string> command_set_overlay_style(const AppHandle& app, const json::Value& args) {
    constexpr std::string_view kCommand = "set_overlay_style";
    auto scale = number_arg(args, kCommand, "scale");
    if (!scale) return scale.take_error();
    auto opacity = number_arg(args, kCommand, "opacity");
    if (!opacity) return opacity.take_error();
    // Past argument checking this cannot fail, because values out of range are clamped rather than
    // refused.
    set_overlay_style(app, scale.value(), opacity.value());
    return std::string("null");
}

}  // namespace pelka
