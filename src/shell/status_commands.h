// Small status and window commands: leaving the first-run window, the input
// devices, the count of failed recordings, the offline engine's state, the
// foreground application and opening a web address.
//
// Thread safety: run on the event-loop thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "core/state.h"

namespace pelka::platform {
class Opener;
}

namespace pelka {

// The title of the foreground window is cut to this many UTF-16 units.
inline constexpr size_t kMaxTitleUnits = 255;

Result<std::string> command_close_onboarding(const AppHandle& app, const json::Value& args);
Result<std::string> command_complete_onboarding(const AppHandle& app, const json::Value& args);
Result<std::string> command_list_input_devices(const AppHandle& app, const json::Value& args);
Result<std::string> command_failed_count(const AppHandle& app, const json::Value& args);
Result<std::string> command_local_status(const AppHandle& app, const json::Value& args);
Result<std::string> command_active_window_info(const AppHandle& app, const json::Value& args);
Result<std::string> command_begin_hotkey_capture(const AppHandle& app, const json::Value& args);
Result<std::string> command_cancel_hotkey_capture(const AppHandle& app, const json::Value& args);
Result<std::string> command_open_external(const AppHandle& app, platform::Opener* opener,
                                          const json::Value& args);

// The pieces the answers are built from (pure, for tests).
// `engine` is the program the offline road would run (none found: nullopt);
// `downloadable` whether a download can fetch one.
json::Value local_status_value(const std::filesystem::path& dir,
                               const std::optional<std::filesystem::path>& engine,
                               const std::filesystem::path& model, bool downloadable);
// The file name after the last "/" of an executable path, lower-cased.
std::string app_name_of(std::string_view exe_path);
// The text cut to at most `max_units` UTF-16 units, at a character boundary.
std::string cut_to_utf16_units(std::string_view text, size_t max_units);
// "https://" or "http://" at the start of the trimmed address (case matters).
bool is_web_address(std::string_view trimmed);

}  // namespace pelka
