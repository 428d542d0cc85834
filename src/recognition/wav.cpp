/*
 * Converts 16-bit mono samples to 16,000 Hz and wraps them in a 44-byte PCM WAV header. Every
 * header field is written byte by byte, low byte first, so the file is the same on any host.
 */
#include "recognition/wav.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace pelka {

std::vector<int16_t> resample_to_16k(std::span<const int16_t> samples, uint32_t rate) {
    if (rate == 16000) return {samples.begin(), samples.end()};
    if (rate == 0) return {};
    const double ratio = static_cast<double>(rate) / 16000.0;
    // The output length is the floor of size divided by ratio. For example, 44,100 samples at
    // 44,100 Hz give a ratio of 2.75625 and 16,000 outputs, and an 8,000 Hz input doubles the
    // count.
    const auto n = static_cast<size_t>(static_cast<double>(samples.size()) / ratio);
    std::vector<int16_t> out(n);
    const size_t size = samples.size();
    if (rate % 16000 == 0) {
        // A whole ratio puts every output on an input sample: the interpolation
        // adds nothing, so a plain pick gives the same values far faster.
        const size_t step = rate / 16000;
        // For example, at 48,000 Hz the step is 3, so output i is input 3i.
        for (size_t i = 0; i < n; ++i) out[i] = samples[i * step];
        return out;
    }
    for (size_t i = 0; i < n; ++i) {
        // pos is the fractional input position. For example, at 24,000 Hz the ratio is 1.5, so
        // output 3 gives pos 4.5 and k 4, a value midway between samples 4 and 5.
        const double pos = static_cast<double>(i) * ratio;
        const auto k = static_cast<size_t>(pos);
        const double a = k < size ? samples[k] : 0.0;
        const double b = k + 1 < size ? samples[k + 1] : a;
        double v = a + (b - a) * (pos - static_cast<double>(k));
        if (v < -32768.0) v = -32768.0;
        if (v > 32767.0) v = 32767.0;
        out[i] = static_cast<int16_t>(v);  // truncates toward zero
    }
    return out;
}

namespace {
void put32(char* p, uint32_t v) {
    p[0] = static_cast<char>(v & 0xFF);
    p[1] = static_cast<char>((v >> 8) & 0xFF);
    p[2] = static_cast<char>((v >> 16) & 0xFF);
    p[3] = static_cast<char>((v >> 24) & 0xFF);
}
void put16(char* p, uint16_t v) {
    p[0] = static_cast<char>(v & 0xFF);
    p[1] = static_cast<char>(v >> 8);
}
}  // namespace

std::string encode_wav(std::span<const int16_t> samples) {
    // The data takes two bytes per sample, and the RIFF size adds the 36 header bytes that follow
    // that field.
    const auto data_len = static_cast<uint32_t>(samples.size() * 2);
    std::string out(44 + static_cast<size_t>(data_len), '\0');
    char* p = out.data();
    std::memcpy(p, "RIFF", 4);
    put32(p + 4, data_len + 36);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    // The fmt chunk holds: size 16, format 1 (PCM), 1 channel, 16,000 Hz, a byte rate of 32,000
    // (16,000 × 2), a block align of 2 and 16 bits per sample.
    put32(p + 16, 16);
    put16(p + 20, 1);
    put16(p + 22, 1);
    put32(p + 24, 16000);
    put32(p + 28, 32000);
    put16(p + 32, 2);
    put16(p + 34, 16);
    std::memcpy(p + 36, "data", 4);
    put32(p + 40, data_len);
    char* d = p + 44;
    // On a little-endian host the samples' memory already is the file's byte order, so one copy
    // does. Elsewhere each sample is written low byte first.
    if constexpr (std::endian::native == std::endian::little) {
        if (!samples.empty()) std::memcpy(d, samples.data(), samples.size() * 2);
    } else {
        for (int16_t s : samples) {
            auto u = static_cast<uint16_t>(s);
            *d++ = static_cast<char>(u & 0xFF);
            *d++ = static_cast<char>(u >> 8);
        }
    }
    return out;
}

}  // namespace pelka
