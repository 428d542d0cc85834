/*
 * Checks that dictionary_terms joins the entries' target values into one comma-separated list,
 * with each value trimmed, blanks dropped, duplicates merged and the result sorted by byte.
 */
#include "recognition/dictionary_terms.h"

#include <gtest/gtest.h>

namespace pelka {
namespace {

TEST(DictionaryTerms, TrimmedSortedDistinctTargets) {
    // Sorting by byte puts "Abc" before "ab", and "Zed" before "Žluť" because the UTF-8 bytes of Ž
    // are above ASCII.
    const std::pair<std::vector<DictEntry>, const char*> cases[] = {
        {{{"a", "Praha"}, {"b", " Brno "}, {"c", "Praha"}, {"d", ""}}, "Brno, Praha"},
        {{{"a", "  "}, {"b", "\t"}}, ""},
        {{}, ""},
        {{{"", "abc"}, {"", "ab"}, {"", "Abc"}, {"", "abc "}}, "Abc, ab, abc"},
        {{{"", "Žluť"}, {"", "Zed"}}, "Zed, Žluť"},
    };
    for (auto& [dict, want] : cases) EXPECT_EQ(dictionary_terms(dict), want);
}

}  // namespace
}  // namespace pelka
