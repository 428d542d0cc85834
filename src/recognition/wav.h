// Turning a take into the WAV file that recognition by upload and the offline
// engine want: linear resampling to 16,000 Hz and a 44-byte PCM header.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pelka {

// Linear interpolation between neighbouring samples, the last sample standing in
// for its missing right neighbour. A rate of 0 answers an empty sequence.
std::vector<int16_t> resample_to_16k(std::span<const int16_t> samples, uint32_t rate);

// A mono 16,000 Hz 16-bit PCM WAV file in memory (header fixed, whatever the samples are).
std::string encode_wav(std::span<const int16_t> samples);

}  // namespace pelka
