// Batch recognition of one finished take: the length and loudness gates, the
// upload to Groq or the backend with retries of transient failures, and keeping
// a take that could not be recognised in the failed-recordings folder.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/config.h"
#include "core/state.h"
#include "core/stores.h"
#include "recognition/settings.h"

namespace pelka {

// Shows an error code in the overlay and returns once the overlay's error time is over.
using ShowErrorFn = std::function<void(std::string_view code)>;

inline constexpr double kQuietRms = 0.0012;

// The trimmed text (empty: nothing to insert, the reason already shown), or the
// last attempt's error ("ASRCODE:saved: ..." when the take was kept).
// Blocking: the retry pauses sleep the calling thread.
Result<std::string> transcribe_batch(const AppHandle& app, std::span<const int16_t> samples,
                                     uint32_t rate, const Config& cfg,
                                     const std::vector<DictEntry>& dictionary,
                                     const ShowErrorFn& show_error,
                                     const RecognitionSettings& s = recognition_settings());

// The RMS level of a take as a fraction of full scale (0 for no samples).
double rms_level(std::span<const int16_t> samples);

}  // namespace pelka
