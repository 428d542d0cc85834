/*
 * Checks the conversion of captured audio to 16 kHz and its WAV encoding: resample_to_16k is
 * tested by exact sample values and by output lengths, encode_wav by comparing its header byte for
 * byte and the sample bytes after it.
 */
#include "recognition/wav.h"

#include <gtest/gtest.h>

#include <cstring>

namespace pelka {
namespace {

struct ResampleCase {
    std::vector<int16_t> in;
    uint32_t rate;
    std::vector<int16_t> out;
};

TEST(ResampleTo16k, LinearInterpolation) {
    // Output length is n*16000/rate rounded down, and output i is read at position i*rate/16000:
    // at 24000 the second lies at 1.5, halfway between 1000 and 2000; at 8000 the last position,
    // 1.5, lies past the final sample and repeats it; one sample at 48000 gives 0.33, so nothing;
    // rate 0 gives nothing.
    const ResampleCase cases[] = {
        {{0, 1000, 2000, 3000}, 32000, {0, 2000}},
        {{0, 1000, 2000, 3000}, 24000, {0, 1500}},
        {{100, 200}, 8000, {100, 150, 200, 200}},
        {{5}, 48000, {}},
        {{}, 44100, {}},
        {{1, 2, 3}, 16000, {1, 2, 3}},
        {{-3, -4}, 8000, {-3, -3, -4, -4}},                   // -3.5 truncates toward zero
        {{32767, -32768}, 8000, {32767, 0, -32768, -32768}},  // -0.5 truncates to 0
        {{1, 2}, 0, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(resample_to_16k(c.in, c.rate), c.out) << c.rate;
}

TEST(ResampleTo16k, OutputLengths) {
    // 44100 does not divide into 16000 evenly, yet one second still gives exactly 16000 samples.
    EXPECT_EQ(resample_to_16k(std::vector<int16_t>(48000), 48000).size(), 16000u);
    EXPECT_EQ(resample_to_16k(std::vector<int16_t>(44100), 44100).size(), 16000u);
    EXPECT_EQ(resample_to_16k(std::vector<int16_t>(8000), 8000).size(), 16000u);
}

// Copies the four bytes at `at` in host byte order.
uint32_t u32(const std::string& s, size_t at) {
    uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

TEST(EncodeWav, HeaderAndSamples) {
    std::vector<int16_t> s{1, -1};
    std::string w = encode_wav(s);
    // 44 header bytes plus two 16-bit samples.
    ASSERT_EQ(w.size(), 48u);
    const unsigned char header[44] = {'R', 'I', 'F',  'F',  40,  0,   0,    0,    'W', 'A', 'V',
                                      'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                                      1,   0,   0x80, 0x3E, 0,   0,   0x00, 0x7D, 0,   0,   2,
                                      0,   16,  0,    'd',  'a', 't', 'a',  4,    0,   0,   0};
    EXPECT_EQ(std::memcmp(w.data(), header, 44), 0);
    // Samples follow as little-endian 16-bit values: 1 is 01 00 and -1 is FF FF.
    EXPECT_EQ(static_cast<unsigned char>(w[44]), 0x01);
    EXPECT_EQ(static_cast<unsigned char>(w[45]), 0x00);
    EXPECT_EQ(static_cast<unsigned char>(w[46]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(w[47]), 0xFF);
}

TEST(EncodeWav, EmptyTakeIsTheBareHeader) {
    std::string w = encode_wav({});
    ASSERT_EQ(w.size(), 44u);
    // The field at offset 4 is the total length less 8 (44 - 8 = 36), and offset 40 holds the data
    // length, 0 with no samples.
    EXPECT_EQ(u32(w, 4), 36u);
    EXPECT_EQ(u32(w, 40), 0u);
}

}  // namespace
}  // namespace pelka
