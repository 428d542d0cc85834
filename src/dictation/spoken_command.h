// The spoken-command road: the selection of the target window is rewritten by
// the backend according to the spoken instruction and pasted over itself.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "core/config.h"
#include "core/state.h"
#include "platform/foreground.h"

namespace pelka {

// The selection as the copy chord put it on the clipboard, or nothing. The
// clipboard is emptied first, so a chord that copies nothing is not mistaken
// for a selection of whatever the clipboard held before. In a terminal whose
// selection is PRIMARY, that selection as it stands.
std::optional<std::string> copy_fresh_selection(const AppHandle& app,
                                                std::optional<platform::WindowId> target);

// What the backend made of the selection. Errors carry the overlay's error
// class ("ASRCODE:{class}: ...").
Result<std::string> request_command_rewrite(const Config& cfg, const std::string& instruction,
                                            const std::string& selection);

// Runs the whole road and ends the dictation (the busy flag is cleared). Blocking.
void run_spoken_command(const AppHandle& app, const Config& cfg,
                        std::optional<platform::WindowId> target, const std::string& instruction);

}  // namespace pelka
