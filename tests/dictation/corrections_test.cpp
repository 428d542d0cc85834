/*
 * Tests how word corrections are learned from a user's edit of dictated text. Text is split into
 * trimmed words, then diff_words aligns the dictated and corrected words case-insensitively and
 * pairs replaced runs of equal length word by word. extract_corrections filters those pairs, and
 * add_correction merges one into the dictionary. A straightforward diff over the full table serves
 * as a reference on random inputs.
 */
#include "dictation/corrections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

namespace pelka {
namespace {

using Pairs = std::vector<CorrectionPair>;

// Ends are stripped of anything that is not a letter or digit, including typographic quotes,
// ellipses, dashes and a stray invalid byte, while inner apostrophes, hyphens and dots stay.
// word_tokens splits on whitespace, including the no-break space, and drops tokens that trim to
// nothing.
TEST(TrimWord, StripsNonWordEnds) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"„Novák“,", "Novák"},
        {"don't", "don't"},
        {"(3.5)", "3.5"},
        {"e-mail!", "e-mail"},
        {"...", ""},
        {"—", ""},
        {"Žluť…", "Žluť"},
        {"\xFF"
         "ab",
         "ab"},
    };
    for (const Case& c : cases) EXPECT_EQ(trim_word(c.in), c.out) << c.in;
    EXPECT_EQ(word_tokens(" ahoj,\u00A0světe! — don't "),
              (std::vector<std::string>{"ahoj", "světe", "don't"}));
}

// Words are compared after trimming and case folding, so case-only or punctuation-only edits pair
// nothing. For "x y" against "y z", x is removed, y matches and z is inserted, so each run is one
// word against none and yields no pair.
TEST(DiffWords, PairsOnlyEqualLengthReplacements) {
    struct Case {
        std::string dictated, corrected;
        Pairs pairs;
    };
    const Case cases[] = {
        {"Dobrý den pane Novak", "Dobrý den pane Novák", {{"Novak", "Novák"}}},
        {"praha", "Praha", {}},               // case only
        {"ahoj,", "ahoj!", {}},               // punctuation only
        {"v pondělí", "ve středu ráno", {}},  // two words against three
        {"jede vlak", "jede vlek", {{"vlak", "vlek"}}},
        {"kočka", "pes", {{"kočka", "pes"}}},
        {"ŽLUŤOUČKÝ kůn úpěl", "žluťoučký KŮŇ úpěl", {{"kůn", "KŮŇ"}}},
        {"a b c d", "a x y d", {{"b", "x"}, {"c", "y"}}},
        {"x y", "y z", {}},  // on a tie the dictated word goes first; runs of unequal length
        {"jedna dva", "jedna dva tři", {}},
        {"", "cokoli", {}},
        {"... —", "slovo", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(diff_words(c.dictated, c.corrected), c.pairs) << c.dictated;
}

// Gives n tokens stem0 to stem(n-1), each followed by a space.
std::string words(size_t n, const std::string& stem) {
    std::string s;
    for (size_t k = 0; k < n; ++k) s += stem + std::to_string(k) + " ";
    return s;
}

// A long field with one edit at the end: the common beginning is set aside, so
// the comparison is small and the correction is found.
TEST(DiffWords, LongCommonBeginningIsCheap) {
    const std::string doc = words(5000, "slovo");
    EXPECT_EQ(diff_words(doc + "jede vlak", doc + "jede vlek"), (Pairs{{"vlak", "vlek"}}));
    EXPECT_EQ(extract_corrections({{"vlak", "vlek"}}, doc + "jede vlak", doc + "jede vlek", 0.6, 2),
              (Pairs{{"vlak", "vlek"}}));
}

// What remains after the common beginning may fill at most kMaxDiffCells table
// cells: 1999 + 1999 words (2000 x 2000 cells) are compared, 2000 + 2000 are not.
TEST(DiffWords, RefusesTablesPastTheLimit) {
    // The edit is the very first word, so no common beginning can be set aside: 1998 words plus
    // "vlak" make the 1999 on each side.
    const std::string rest1999 = words(1998, "w");
    EXPECT_EQ(diff_words("vlak " + rest1999, "vlek " + rest1999), (Pairs{{"vlak", "vlek"}}));
    EXPECT_EQ(extract_corrections({{"vlak", "vlek"}}, "vlak " + rest1999, "vlek " + rest1999, 0.5,
                                  kNoPairLimit),
              (Pairs{{"vlak", "vlek"}}));

    const std::string rest2000 = words(1999, "w");
    EXPECT_EQ(diff_words("vlak " + rest2000, "vlek " + rest2000), Pairs{});
    EXPECT_EQ(extract_corrections({{"vlak", "vlek"}}, "vlak " + rest2000, "vlek " + rest2000, 0.5,
                                  kNoPairLimit),
              Pairs{});
}

// The walk over the whole table, without setting the common beginning aside.
Pairs diff_over_whole_table(const std::string& dictated, const std::string& corrected) {
    const auto A = word_tokens(dictated), B = word_tokens(corrected);
    if (A.empty() || B.empty()) return {};
    auto low = [](const std::string& w) {
        std::string l = w;
        for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return l;
    };
    const size_t n = A.size(), m = B.size();
    // L[i][j] is the length of the longest common word sequence of A from i and B from j, filled
    // from the ends backward.
    std::vector<std::vector<int>> L(n + 1, std::vector<int>(m + 1, 0));
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            L[i][j] =
                low(A[i]) == low(B[j]) ? L[i + 1][j + 1] + 1 : std::max(L[i + 1][j], L[i][j + 1]);
    Pairs pairs;
    std::vector<std::string> removed, inserted;
    size_t i = 0, j = 0;
    // Matching words flush the pending removed and inserted runs into pairs. Otherwise the walk
    // steps the side that keeps the longer common sequence, removing from the dictated side on a
    // tie. The leftovers after the loop form the last runs.
    while (i < n && j < m) {
        if (low(A[i]) == low(B[j])) {
            pair_changed_words(removed, inserted, pairs);
            ++i, ++j;
        } else if (L[i + 1][j] >= L[i][j + 1]) {
            removed.push_back(A[i++]);
        } else {
            inserted.push_back(B[j++]);
        }
    }
    for (; i < n; ++i) removed.push_back(A[i]);
    for (; j < m; ++j) inserted.push_back(B[j]);
    pair_changed_words(removed, inserted, pairs);
    return pairs;
}

// Setting the common beginning aside changes no result.
TEST(DiffWords, SameResultAsTheWholeTable) {
    // Case variants check case-insensitive matching; the vocabulary is ASCII, so the reference's
    // byte-wise tolower folds it just as diff_words must. The fixed seed makes failures
    // repeatable.
    const char* vocabulary[] = {"a", "A", "bb", "Bb", "cc", "dd", "ee"};
    std::mt19937 rng(11);
    auto random_text = [&](size_t len) {
        std::string s;
        for (size_t k = 0; k < len; ++k) s += std::string(vocabulary[rng() % 7]) + " ";
        return s;
    };
    for (int round = 0; round < 3000; ++round) {
        const std::string common = random_text(rng() % 4);
        const std::string a = common + random_text(rng() % 6);
        const std::string b = common + random_text(rng() % 6);
        ASSERT_EQ(diff_words(a, b), diff_over_whole_table(a, b)) << a << " / " << b;
    }
}

// kNoPairLimit lifts the count limit. Numbers, including non-Latin digits, one-letter words and
// dissimilar words are never kept. With three pairs and a limit of two, nothing is kept at all
// rather than the first two.
TEST(ExtractCorrections, Filters) {
    struct Case {
        std::string dictated, corrected;
        double min_ratio;
        size_t max_pairs;
        Pairs kept;
    };
    const std::string three_d = "Pan Novak jede do Prahi a pak do Brna vlakem";
    const std::string three_c = "Pan Novák jede do Prahy a pak do Brna vlakam";
    const Case cases[] = {
        {"Dobrý den pane Novak", "Dobrý den pane Novák", 0.6, 2, {{"Novak", "Novák"}}},
        {"jede vlak", "jede vlek", 0.6, 2, {}},  // word ratio 1/2
        {"jede vlak", "jede vlek", 0.5, kNoPairLimit, {{"vlak", "vlek"}}},
        {"rok 2024 končí", "rok 2025 končí", 0.5, kNoPairLimit, {}},  // numbers
        {"rok ٢٠٢٤ končí", "rok ٢٠٢٥ končí", 0.5, kNoPairLimit, {}},  // other digits too
        {"jdu a domů", "jdu i domů", 0.5, kNoPairLimit, {}},          // one letter
        {"moje kočka spí", "moje pes spí", 0.5, kNoPairLimit, {}},    // similarity 0
        {"ŽLUŤOUČKÝ kůn úpěl", "žluťoučký KŮŇ úpěl", 0.6, 2, {{"kůn", "KŮŇ"}}},
        {three_d, three_c, 0.6, 2, {}},  // more than two pairs
        {three_d,
         three_c,
         0.5,
         kNoPairLimit,
         {{"Novak", "Novák"}, {"Prahi", "Prahy"}, {"vlakem", "vlakam"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extract_corrections(diff_words(c.dictated, c.corrected), c.dictated, c.corrected,
                                      c.min_ratio, c.max_pairs),
                  c.kept)
            << c.dictated << " / " << c.corrected;
    }
}

// "novák" scoring 0.8 against "novak" shows characters are counted, not UTF-8 bytes: one differing
// character out of five, as one out of four gives 0.75 for vlak and vlek.
TEST(ExtractCorrections, SimilarityOverLowerCasedCharacters) {
    EXPECT_DOUBLE_EQ(word_similarity("novak", "novák"), 0.8);
    EXPECT_DOUBLE_EQ(word_similarity("vlak", "vlek"), 0.75);
    EXPECT_DOUBLE_EQ(word_similarity("kočka", "pes"), 0.0);
}

// A source that matches an existing target, or a pair already known, is refused regardless of case
// and returns nullopt. A new target for a known source replaces the target but keeps the stored
// source spelling "Novak", while the returned entry carries the new spelling "NOVAK". An unknown
// source is appended.
TEST(AddCorrection, RefusesTargetsAndKnownPairs) {
    struct Case {
        std::string from, to;
        std::optional<DictEntry> learned;
        std::vector<DictEntry> after;
    };
    const std::vector<DictEntry> start = {{"Novak", "Novák"}};
    const Case cases[] = {
        {"novák", "Nowak", std::nullopt, start},  // the word is a target
        {"novak", "Novák", std::nullopt, start},  // already known
        {"NOVAK", "Nowák", DictEntry{"NOVAK", "Nowák"}, {{"Novak", "Nowák"}}},
        {"Prahi", "Prahy", DictEntry{"Prahi", "Prahy"}, {{"Novak", "Novák"}, {"Prahi", "Prahy"}}},
    };
    for (const Case& c : cases) {
        std::vector<DictEntry> dict = start;
        EXPECT_EQ(add_correction(dict, c.from, c.to), c.learned) << c.from;
        EXPECT_EQ(dict, c.after) << c.from;
    }
}

}  // namespace
}  // namespace pelka
