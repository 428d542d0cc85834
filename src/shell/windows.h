// Small window operations used across the program: show a window by label,
// place and raise the overlay without taking the focus, hide instead of close,
// and open an address or a document. All may be called from any thread and
// ignore their failures.
#pragma once

#include <string>
#include <string_view>

#include "core/state.h"

namespace pelka::platform {
class Opener;
}

namespace pelka::shell {

inline constexpr std::string_view kOverlay = "overlay";
inline constexpr std::string_view kMenu = "menu";
inline constexpr std::string_view kSettings = "settings";
inline constexpr std::string_view kOnboarding = "onboarding";

// Unminimize, show and focus; a label without a window does nothing.
void show_window(const AppHandle& app, std::string_view label);
// Sizes the overlay and puts it at the bottom centre of the monitor under the
// pointer (else the primary one), logs the outcome, then raises it without focus.
void place_overlay(const AppHandle& app);
void raise_without_focus(const AppHandle& app, std::string_view label);
// The close request of any window: hide it instead. Always keeps the window.
bool hide_on_close(const AppHandle& app, const std::string& label);
// Hands `target` unchanged to the desktop's opener; never a command line.
void shell_open(platform::Opener* opener, const std::string& target);

}  // namespace pelka::shell
