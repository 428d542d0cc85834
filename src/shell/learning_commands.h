// Teaching the dictionary on request: from two texts the caller gives, or from
// the last dictation and the corrected text on the clipboard. The learned
// entries are the answer; no event is sent and the overlay stays as it is.
//
// Thread safety: callable from any thread; the dictionary lock is held across
// the merges and the file write. `command_learn_from_clipboard` must not run on
// the UI thread: another program's clipboard answers through the UI loop, which
// would be waiting for that very answer.
#pragma once

#include <string>

#include "base/json.h"
#include "base/result.h"
#include "core/state.h"

namespace pelka {

// Looser than the automatic learner: the texts must share half of their words,
// and any number of changed pairs is accepted.
inline constexpr double kTaughtMinSimilarity = 0.5;

Result<std::string> command_learn_correction(const AppHandle& app, const json::Value& args);
Result<std::string> command_learn_from_clipboard(const AppHandle& app, const json::Value& args);

}  // namespace pelka
