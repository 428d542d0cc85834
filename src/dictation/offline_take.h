// A take's WAV recognised by the offline engine: for a dictation, and for the
// retry of a kept take once the engine is there.
#pragma once

#include <string>

#include "base/result.h"

namespace pelka {

// The offline engine's own message when its program or its model is missing.
inline constexpr const char* kOfflineMissing =
    "Offline rezim neni stazeny. Otevri Nastaveni a klikni Stahnout offline jadro.";

// Writes `wav` into the engine folder as `file_name`, runs the engine (the
// downloaded one or the system's whisper-cli) on it in `language`, and removes the
// file once the engine answered (a failed run leaves it). Fails with the class
// "offline" and kOfflineMissing when the engine or the model is not there, with
// "write WAV: {}", or with the engine's own error. Blocking.
Result<std::string> run_offline_engine(const std::string& wav, const std::string& language,
                                       const std::string& file_name);

}  // namespace pelka
