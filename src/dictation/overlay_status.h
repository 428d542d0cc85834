// The overlay's error display and its keep-on-top watch. Both leave the overlay
// alone once SESSION_COUNTER has moved past the dictation they belong to.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/state.h"

namespace pelka {

// Sends "error" and the code, waits the error time (longer for "saved"), then
// hides the overlay unless a newer dictation has begun. Blocking.
void show_error(const AppHandle& app, std::string_view code);

// Raises the visible overlay without focus now and then on every tick of a UI
// thread timer, until the busy flag clears or a newer dictation begins.
// Returns at once.
void overlay_watch(const AppHandle& app, uint64_t session);

// Hides the overlay when it exists; failures ignored.
void hide_overlay(const AppHandle& app);

}  // namespace pelka
