// Sending the newest kept take of the failed-recordings folder to recognition again.
#pragma once

#include <string>

#include "base/result.h"
#include "core/state.h"

namespace pelka {

// The take's length for the backend: (bytes - 44) / 32000 seconds, rounded.
uint32_t wav_seconds(uint64_t file_size);

// The command body: the final text (also in the history and on the clipboard),
// or "none", "login", "empty", an I/O error's text or the recognition error's text.
// With `asr` "local" the offline engine hears the take, never a service.
// Blocking.
Result<std::string> retry_last_failed(const AppHandle& app);

}  // namespace pelka
