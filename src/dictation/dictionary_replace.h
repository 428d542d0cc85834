// Dictionary replacement: single words of a dictated text replaced by the
// user's dictionary (`DictEntry` list), compared without letter case.
//
// Thread safety: pure; the caller passes its own copy of the list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/stores.h"

namespace pelka {

// What the dictionary knows of one lower-cased word. The replacement list and
// the protected set of a call live in one table of these: a word is looked up once.
struct WordInfo {
    std::string_view key;    // lower-cased; views the call's own copy
    std::string_view to;     // the first entry's `to` as stored, when `replaced`
    bool replaced = false;   // the key is the lower-cased `from` of an entry
    bool same_word = false;  // that `to` lower-cased is the key: the entry fixes letter case
    bool is_target = false;  // the key is the lower-cased `to` of some entry (protected)
};

// An open-addressing table of WordInfo built for one call and thrown away.
struct WordTable {
    std::vector<WordInfo> slots;    // a power of two long; an empty key marks a free slot
    std::vector<std::string> keys;  // reserved up front, so the views into it stay valid
};

WordTable build_word_table(const std::vector<DictEntry>& entries);
const WordInfo* find_word(const WordTable& table, std::string_view lower);

// The text with dictionary words replaced; entries do not chain.
std::string apply_dictionary(std::string_view text, const std::vector<DictEntry>& entries);

// The output for one word: a word that already is the target of some entry is
// kept as spoken, unless its own entry only fixes its letter case; otherwise
// the `to` of its entry; otherwise the word.
// The answer views `word` or a `to` of the table; `scratch` is a buffer for the
// lower-cased word.
std::string_view replace_word(std::string_view word, const WordTable& table, std::string& scratch);

}  // namespace pelka
