// The settings commands of the pages: get_config, save_config and
// set_overlay_style. The bodies bring the running program in line with a new
// record; the command arms read the page's argument object and are what the
// command dispatcher puts in its table.
//
// Thread safety: the bodies run on the event-loop thread (two never overlap);
// they take the locks of PelkaState one at a time.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "core/config.h"
#include "core/state.h"

namespace pelka {

inline constexpr double kMinOverlayScale = 0.6;
inline constexpr double kMaxOverlayScale = 1.4;
inline constexpr double kMinOverlayOpacity = 0.45;
inline constexpr double kMaxOverlayOpacity = 1.0;

// The limits the overlay applies; a value that is not finite becomes 1.0.
double limit_overlay_scale(double scale);
double limit_overlay_opacity(double opacity);
// The payload of "pelka://overlay-style" (a free JSON object).
json::Value overlay_style_value(double scale, double opacity);

// Merges `incoming` into the stored record (a blank incoming token keeps the
// stored sign-in; a stored `onboarded` is never cleared; a blank secret keeps
// the sealed text that could not be opened), writes config.json
// and, only when that succeeded, selects the input device, re-arms the hotkey,
// switches start at login, trims the history and tells the overlay and pages.
// Fails with the write error's text.
Result<void> save_config(const AppHandle& app, Config incoming);
// Stores the limited values, places a visible overlay, tells the pages and
// writes config.json (a failed write is ignored).
void set_overlay_style(const AppHandle& app, double scale, double opacity);

// ---- Command arms ---------------------------------------------------------
// Each answers the compact JSON text of the command's answer, or an error whose
// text is what the page's call rejects with.

Result<std::string> command_get_config(const AppHandle& app, const json::Value& args);
Result<std::string> command_save_config(const AppHandle& app, const json::Value& args);
Result<std::string> command_set_overlay_style(const AppHandle& app, const json::Value& args);

}  // namespace pelka
