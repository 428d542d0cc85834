// Text from the recogniser, the clipboard or a stored file may hold any bytes:
// every step takes it without failing and writes only valid UTF-8.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/text.h"
#include "dictation/corrections.h"
#include "dictation/dictionary_replace.h"
#include "dictation/snippets.h"
#include "dictation/spoken_prefixes.h"
#include "dictation/transcript_filter.h"

namespace pelka {
namespace {

std::string random_bytes(std::mt19937& rng) {
    // Mostly the bytes UTF-8 is made of, so that sequences are often almost valid.
    const unsigned char pool[] = {'a',  'B',  ' ',  '.',  0x80, 0xBF, 0xC3, 0xC4, 0xB0, 0xCE,
                                  0xA3, 0xE2, 0x80, 0xA6, 0xED, 0xA0, 0xF0, 0xF4, 0x90, 0xFF};
    std::string s;
    const size_t len = rng() % 24;
    for (size_t k = 0; k < len; ++k) s.push_back(static_cast<char>(pool[rng() % sizeof pool]));
    return s;
}

TEST(InvalidInput, EveryStepTakesAnyBytes) {
    std::mt19937 rng(5);
    for (int round = 0; round < 5000; ++round) {
        const std::string a = random_bytes(rng), b = random_bytes(rng);
        (void)is_silence_hallucination(a);
        (void)parse_spoken_command(a);
        (void)choose_cleanup(true, a);
        ASSERT_TRUE(text::is_valid_utf8(text::to_lower(a)));
        ASSERT_TRUE(text::is_valid_utf8(apply_dictionary(a, {{"x", "Y"}, {b, "y"}})));
        ASSERT_TRUE(text::is_valid_utf8(expand_snippets(a, {{"b", "x"}, {b, "c"}})));
        for (const CorrectionPair& p : diff_words(a, b)) {
            ASSERT_TRUE(text::is_valid_utf8(p.from));
            ASSERT_TRUE(text::is_valid_utf8(p.to));
        }
        (void)extract_corrections(diff_words(a, b), a, b, 0.0, kNoPairLimit);
    }
}

}  // namespace
}  // namespace pelka
