// The failed-recordings folder: takes that could not be recognised, kept as the
// WAV bytes that were sent so that the user can send them again.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace pelka {

inline constexpr size_t kMaxFailedRecordings = 5;

// data_dir()/"failed".
std::filesystem::path failed_recordings_dir();
// The kept takes ("*.wav", lower-case extension), oldest first; empty when the
// folder is missing or unreadable.
std::vector<std::filesystem::path> list_failed_recordings();

// Writes `wav` as "{unix seconds}.wav" (or, when a take of the same second is
// already kept, "{unix seconds}_{nnn}.wav", so no kept take is ever replaced),
// then deletes the oldest beyond five. Answers the path written.
Result<std::filesystem::path> keep_failed_recording(std::string_view wav);

}  // namespace pelka
