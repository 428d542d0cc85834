// Correction learning: the word replacements a user made in a dictated text,
// found by a word diff, filtered, and added to the dictionary.
//
// Thread safety: pure, except that `add_correction` changes the list it is
// given (the caller holds the dictionary mutex around it).
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/stores.h"

namespace pelka {

struct CorrectionPair {
    std::string from;  // as written in the dictated text
    std::string to;    // as written in the corrected text
    friend bool operator==(const CorrectionPair&, const CorrectionPair&) = default;
};

// A word diff of two texts is refused (nothing learned) when its table, after
// the common leading words are set aside, would exceed this many cells: a
// whole long document otherwise costs hundreds of megabytes per edit.
inline constexpr size_t kMaxDiffCells = 4'000'000;

inline constexpr size_t kNoPairLimit = std::numeric_limits<size_t>::max();

// The text without its leading and trailing non-word characters.
std::string trim_word(std::string_view word);

// The word tokens of a text: pieces between White_Space, trimmed by `trim_word`,
// empty ones dropped.
std::vector<std::string> word_tokens(std::string_view text);

// The correction pairs of two texts, in text order.
std::vector<CorrectionPair> diff_words(std::string_view dictated, std::string_view corrected);

// The flush step of `diff_words`: equal-length runs are paired position by
// position (pairs of differing words kept); both runs are emptied.
void pair_changed_words(std::vector<std::string>& removed, std::vector<std::string>& inserted,
                        std::vector<CorrectionPair>& pairs);

// The pairs worth learning, in order (the list is consumed); none when the
// texts are too different or there are more pairs than `max_pairs`.
std::vector<CorrectionPair> extract_corrections(std::vector<CorrectionPair> pairs,
                                                std::string_view dictated,
                                                std::string_view corrected, double min_ratio,
                                                size_t max_pairs);

// Adds or updates the entry for `from`; the learned entry, or nothing when refused.
std::optional<DictEntry> add_correction(std::vector<DictEntry>& dictionary, const std::string& from,
                                        const std::string& to);

// Character-level similarity 1 - d / max(m, n) of two lower-cased words.
double word_similarity(std::string_view a_lower, std::string_view b_lower);

}  // namespace pelka
