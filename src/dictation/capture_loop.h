// Gathering a whole take from the sample channel while the overlay's level
// meter follows it, and the batch road that then recognises the take.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/result.h"
#include "core/config.h"
#include "core/state.h"
#include "core/stores.h"

namespace pelka {

// Every sample of the take until its channel closes; "pelka://level" on every
// tick (the first at once) from the samples since the previous tick. Blocking.
std::vector<int16_t> collect_with_level(const AppHandle& app, Receiver<SampleBlock> samples);

// The level of the samples since the last tick: min(1, 3.5 * RMS), 0 for none.
double tick_level(double sum_of_squares, uint64_t count);

// collect_with_level, then batch recognition of the whole take. Its errors are
// shown through show_error. Blocking.
Result<std::string> capture_with_level(const CaptureFormat& format, const AppHandle& app,
                                       Receiver<SampleBlock> samples, const Config& cfg,
                                       const std::vector<DictEntry>& dictionary);

}  // namespace pelka
