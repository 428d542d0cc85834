/*
 * Answers small status and window commands from the pages, each returning JSON text through the
 * command_answers helpers. Onboarding state is changed under the config lock, while the device and
 * window answers ask desktop services in AppHandle that may be absent. When those services are
 * absent, the commands answer with an empty list or a neutral object instead of failing. The pure
 * helpers local_status_value, app_name_of, cut_to_utf16_units and is_web_address shape the answers
 * without touching the platform.
 */
#include "shell/status_commands.h"

#include <filesystem>
#include <limits>
#include <optional>

#include "base/text.h"
#include "core/command_args.h"
#include "core/shared_config.h"
#include "dictation/audio_thread.h"
#include "platform/audio_input.h"
#include "platform/desktop.h"
#include "platform/foreground.h"
#include "platform/opener.h"
#include "platform/shell.h"
#include "recognition/cleanup_prompt.h"
#include "recognition/engine_search.h"
#include "recognition/failed_recordings.h"
#include "recognition/offline_engine.h"
#include "shell/command_answers.h"
#include "shell/windows.h"

namespace pelka {

namespace fs = std::filesystem;

json::Value local_status_value(const fs::path& dir, const std::optional<fs::path>& engine,
                               const fs::path& model, bool downloadable) {
    // One error_code serves both calls. A failed exists reads as no model, and size_mb is set only
    // when file_size succeeds, so a missing model gives 0.
    std::error_code ec;
    const bool has_model = fs::exists(model, ec);
    uint64_t size_mb = 0;
    // Shifting by 20 divides by 1,048,576 and rounds down, so a 1,500,000-byte file gives 1.
    if (auto size = fs::file_size(model, ec); !ec) size_mb = size >> 20;
    json::Value v = json::Value::object();  // keys in byte order
    // available needs only an engine or a possible download, while ready needs both the engine and
    // the model file.
    v.set("available", json::Value::boolean(engine.has_value() || downloadable));
    // Paths are byte strings, so they pass through to_valid_utf8 before going into a JSON string.
    v.set("dir", json::Value::string(text::to_valid_utf8(dir.string())));
    v.set("engine", json::Value::string(engine ? text::to_valid_utf8(engine->string()) : ""));
    v.set("exe", json::Value::boolean(engine.has_value()));
    v.set("model", json::Value::boolean(has_model));
    v.set("model_size_mb", json::Value::uinteger(size_mb));
    v.set("ready", json::Value::boolean(engine.has_value() && has_model));
    return v;
}

std::string app_name_of(std::string_view exe_path) {
    // Only '/' separates folders here, and a path with no slash is taken whole. Example:
    // "/usr/bin/Firefox" gives "firefox".
    auto slash = exe_path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? exe_path : exe_path.substr(slash + 1);
    return text::to_lower(text::to_valid_utf8(name));
}

std::string cut_to_utf16_units(std::string_view s, size_t max_units) {
    std::string out;
    size_t units = 0, pos = 0;
    while (pos < s.size()) {
        const char32_t c = text::next_char(s, pos);
        // Characters above U+FFFF take two UTF-16 units. The character that would pass max_units
        // is dropped whole, so no pair is split. Example: with a limit of 3, "ab" followed by an
        // emoji reaches 4 and stops at "ab".
        units += c > 0xFFFF ? 2 : 1;
        if (units > max_units) break;
        text::append_utf8(out, c);
    }
    return out;
}

bool is_web_address(std::string_view trimmed) {
    return trimmed.starts_with("https://") || trimmed.starts_with("http://");
}

Result<std::string> command_close_onboarding(const AppHandle& app, const json::Value&) {
    // The hide result is ignored, and the menu is shown whether or not the onboarding window
    // existed.
    if (app.shell && app.shell->has_window(shell::kOnboarding))
        (void)app.shell->hide(shell::kOnboarding);
    shell::show_window(app, shell::kMenu);
    return null_answer();
}

Result<std::string> command_complete_onboarding(const AppHandle& app, const json::Value&) {
    {
        std::lock_guard lk(app.state->config->mutex);
        // The flag is set under the config lock, which is released before save_shared_config runs.
        // A failed save returns its error, while the flag stays set in memory.
        app.state->config->value.onboarded = true;
    }
    if (auto saved = save_shared_config(app); !saved) return saved.take_error();
    return null_answer();
}

Result<std::string> command_list_input_devices(const AppHandle& app, const json::Value&) {
    json::Value list = json::Value::array();
    if (app.desktop && app.desktop->audio) {
        for (auto& name : list_input_device_names(*app.desktop->audio))
            list.items.push_back(json::Value::string(name));
    }
    return value_answer(list);
}

Result<std::string> command_failed_count(const AppHandle&, const json::Value&) {
    const size_t n = list_failed_recordings().size();
    // Caps the count at the largest uint32_t so it fits the unsigned answer.
    const uint32_t count =
        static_cast<uint32_t>(std::min<size_t>(n, std::numeric_limits<uint32_t>::max()));
    return value_answer(json::Value::uinteger(count));
}

Result<std::string> command_local_status(const AppHandle&, const json::Value&) {
    const RecognitionSettings& s = recognition_settings();
    std::optional<fs::path> engine;
    if (auto found = find_offline_engine(s)) engine = found->exe;
    // A download counts as possible when the configured archive URL is non-empty.
    return value_answer(local_status_value(local_engine_dir(), engine, local_model_path(),
                                           !s.endpoints.archive_url.empty()));
}

Result<std::string> command_active_window_info(const AppHandle& app, const json::Value&) {
    std::optional<platform::WindowInfo> w;
    if (app.desktop && app.desktop->foreground) w = app.desktop->foreground->active_window();
    json::Value v = json::Value::object();  // keys in byte order
    // With no desktop, no foreground service or no active window, the answer has an empty app,
    // context "other" and no title key.
    if (!w) {
        v.set("app", json::Value::string(""));
        v.set("context", json::Value::string("other"));
        return value_answer(v);
    }
    const std::string name = app_name_of(w->exe_path);
    v.set("app", json::Value::string(name));
    // context is whatever app_style_category gives for the lower-cased application name.
    v.set("context", json::Value::string(std::string(app_style_category(name))));
    v.set("title", json::Value::string(cut_to_utf16_units(w->title, kMaxTitleUnits)));
    return value_answer(v);
}

Result<std::string> command_begin_hotkey_capture(const AppHandle&, const json::Value&) {
    // The begin command always answers false and starts no capture; cancel only answers null.
    return bool_answer(false);
}

Result<std::string> command_cancel_hotkey_capture(const AppHandle&, const json::Value&) {
    return null_answer();
}

Result<std::string> command_open_external(const AppHandle&, platform::Opener* opener,
                                          const json::Value& args) {
    auto url = text_arg(args, "open_external", "url");
    if (!url) return url.take_error();
    const std::string trimmed(text::trim(*url));
    if (!is_web_address(trimmed)) return Error("neplatná URL");
    shell::shell_open(opener, trimmed);
    return null_answer();
}

}  // namespace pelka
