// Dictionary replacement: single words of a dictated text replaced by the
// user's dictionary (`DictEntry` list), compared without letter case.
//
// Thread safety: pure; the caller passes its own copy of the list.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/stores.h"

namespace pelka {

// The two tables of one call view the entries and the lower-cased texts that
// the call keeps beside them.
struct Replacement {
    std::string_view to;     // as stored
    bool same_word = false;  // `to` lower-cased equals the key: the entry only fixes letter case
};
// Lower-cased `from` -> its replacement; the first entry of a key wins.
using ReplacementMap = std::unordered_map<std::string_view, Replacement>;
// Lower-cased `to` of every entry: words that are already a correct target.
using ProtectedSet = std::unordered_set<std::string_view>;

// The text with dictionary words replaced; entries do not chain.
std::string apply_dictionary(std::string_view text, const std::vector<DictEntry>& entries);

// The output for one word: a word that already is the target of some entry is
// kept as spoken, unless its own entry only fixes its letter case; otherwise
// the `to` of its entry; otherwise the word.
// The answer views `word` or a replacement of `replacements`; `scratch` is a
// buffer for the lower-cased word.
std::string_view replace_word(std::string_view word, const ReplacementMap& replacements,
                              const ProtectedSet& protected_words, std::string& scratch);

}  // namespace pelka
