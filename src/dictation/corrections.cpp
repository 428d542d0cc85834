/*
 * Finds the words a user replaced in a dictated text and decides which replacements the dictionary
 * learns. Both texts are split into word tokens, lower-cased and interned to integers; diff_words
 * fills an LCS table over everything after the common leading words and walks it, collecting runs
 * of removed and inserted words that pair_changed_words pairs by position. extract_corrections
 * rejects the whole set when the texts share too little or give too many pairs, then drops short,
 * numeric or dissimilar pairs; add_correction applies one kept pair to the dictionary list.
 */
#include "dictation/corrections.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "base/text.h"

namespace pelka {

namespace {

// Tokens of both texts as small integers (equal lower-cased words share one),
// so the tables compare numbers instead of strings.
struct Interned {
    std::vector<uint32_t> a, b;
};

Interned intern(const std::vector<std::string>& a_lower, const std::vector<std::string>& b_lower) {
    std::unordered_map<std::string_view, uint32_t> ids;
    ids.reserve(a_lower.size() + b_lower.size());
    Interned out;
    // ids.size() is read before the insertion, so a new word gets the next free number and a
    // repeated word keeps the one emplace finds; the map's keys view the lowered vectors, which
    // outlive it.
    auto id_of = [&](const std::string& w) {
        return ids.emplace(w, static_cast<uint32_t>(ids.size())).first->second;
    };
    out.a.reserve(a_lower.size());
    out.b.reserve(b_lower.size());
    for (const std::string& w : a_lower) out.a.push_back(id_of(w));
    for (const std::string& w : b_lower) out.b.push_back(id_of(w));
    return out;
}

std::vector<std::string> lowered(const std::vector<std::string>& tokens) {
    std::vector<std::string> out;
    out.reserve(tokens.size());
    for (const std::string& t : tokens) out.push_back(text::to_lower(t));
    return out;
}

size_t common_prefix(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    size_t p = 0;
    while (p < a.size() && p < b.size() && a[p] == b[p]) ++p;
    return p;
}

bool table_too_large(size_t a, size_t b) {
    // (a + 1) * (b + 1) > kMaxDiffCells, without overflow.
    return a + 1 > kMaxDiffCells / (b + 1);
}

// The length of the longest common subsequence of a and b, or nothing when
// `diff_words` would refuse the same comparison. Common ends count fully
// without a table, so only the middle is computed, in two rows.
std::optional<size_t> lcs_length(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    const size_t p = common_prefix(a, b);
    // The limit is checked after the common prefix, as diff_words checks it, and before the shared
    // tail is stripped, so both functions refuse the same comparisons.
    if (table_too_large(a.size() - p, b.size() - p)) return std::nullopt;
    size_t ea = a.size(), eb = b.size();
    size_t s = 0;
    while (ea > p && eb > p && a[ea - 1] == b[eb - 1]) --ea, --eb, ++s;
    const size_t n = ea - p, m = eb - p;
    std::vector<uint32_t> prev(m + 1, 0), cur(m + 1, 0);
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < m; ++j)
            cur[j + 1] = a[p + i] == b[p + j] ? prev[j] + 1 : std::max(prev[j + 1], cur[j]);
        std::swap(prev, cur);
    }
    // For a = [1,2,3,4] and b = [1,5,3,4]: the prefix counts 1, the tail counts 2, and the middle
    // 2 against 5 adds 0, so the length is 3.
    return p + s + prev[m];
}

bool numeric_only(std::string_view word) {
    size_t pos = 0;
    while (pos < word.size())
        if (!text::is_numeric_char(text::next_char(word, pos))) return false;
    return true;
}

}  // namespace

std::string trim_word(std::string_view word) {
    return text::to_valid_utf8(
        text::trim_by(word, [](char32_t c) { return !text::is_word_char(c); }));
}

std::vector<std::string> word_tokens(std::string_view s) {
    std::vector<std::string> out;
    size_t pos = 0, start = 0;
    bool in_piece = false;
    // A piece runs from its first non-space character to the next White_Space; punctuation around
    // it is trimmed, so a piece of punctuation alone yields nothing.
    auto flush = [&](size_t end) {
        std::string w = trim_word(s.substr(start, end - start));
        if (!w.empty()) out.push_back(std::move(w));
    };
    while (pos < s.size()) {
        const size_t at = pos;
        const bool space = text::is_white_space(text::next_char(s, pos));
        if (space && in_piece) flush(at);
        if (!space && !in_piece) start = at;
        in_piece = !space;
    }
    if (in_piece) flush(s.size());
    return out;
}

void pair_changed_words(std::vector<std::string>& removed, std::vector<std::string>& inserted,
                        std::vector<CorrectionPair>& pairs) {
    // Runs of unequal length, such as one word replaced by two, give no pairs, and words that
    // differ only in case are not paired either.
    if (!removed.empty() && removed.size() == inserted.size()) {
        for (size_t k = 0; k < removed.size(); ++k)
            if (text::to_lower(removed[k]) != text::to_lower(inserted[k]))
                pairs.push_back({removed[k], inserted[k]});
    }
    removed.clear();
    inserted.clear();
}

std::vector<CorrectionPair> diff_words(std::string_view dictated, std::string_view corrected) {
    const std::vector<std::string> A = word_tokens(dictated), B = word_tokens(corrected);
    if (A.empty() || B.empty()) return {};
    const Interned ids = intern(lowered(A), lowered(B));
    const std::vector<uint32_t>&a = ids.a, &b = ids.b;

    // The walk takes equal words at once, so a common beginning adds nothing:
    // the table covers only what follows it.
    const size_t p = common_prefix(a, b);
    const size_t n = a.size() - p, m = b.size() - p;
    if (table_too_large(n, m)) return {};

    // L[i][j]: LCS length of a[p+i..] and b[p+j..]. Within the cell limit the
    // shorter side has under 2000 tokens, so 16 bits hold every count.
    const size_t w = m + 1;
    std::vector<uint16_t> L((n + 1) * w, 0);
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            L[i * w + j] = a[p + i] == b[p + j] ? static_cast<uint16_t>(L[(i + 1) * w + j + 1] + 1)
                                                : std::max(L[(i + 1) * w + j], L[i * w + j + 1]);

    std::vector<CorrectionPair> pairs;
    std::vector<std::string> removed, inserted;
    size_t i = 0, j = 0;
    while (i < n && j < m) {
        if (a[p + i] == b[p + j]) {
            pair_changed_words(removed, inserted, pairs);
            ++i, ++j;
        } else if (L[(i + 1) * w + j] >= L[i * w + j + 1]) {
            removed.push_back(A[p + i++]);
        } else {
            inserted.push_back(B[p + j++]);
        }
    }
    // Words left on either side after the walk join the last run, which is flushed once more.
    for (; i < n; ++i) removed.push_back(A[p + i]);
    for (; j < m; ++j) inserted.push_back(B[p + j]);
    pair_changed_words(removed, inserted, pairs);
    return pairs;
}

double word_similarity(std::string_view a_lower, std::string_view b_lower) {
    const std::u32string a = text::decode(a_lower), b = text::decode(b_lower);
    const size_t longest = std::max(a.size(), b.size());
    if (longest == 0) return 1.0;
    std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (size_t j = 1; j <= b.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] != b[j - 1])});
        std::swap(prev, cur);
    }
    // Levenshtein distance over code points; "color" and "colour" differ by 1 over a longest
    // length of 6, giving about 0.83.
    return 1.0 - static_cast<double>(prev[b.size()]) / static_cast<double>(longest);
}

std::vector<CorrectionPair> extract_corrections(std::vector<CorrectionPair> pairs,
                                                std::string_view dictated,
                                                std::string_view corrected, double min_ratio,
                                                size_t max_pairs) {
    // No pair passes an empty list; skip the comparison of two whole texts.
    if (pairs.empty()) return {};
    const std::vector<std::string> A = lowered(word_tokens(dictated));
    const std::vector<std::string> B = lowered(word_tokens(corrected));
    double ratio = 0.0;
    if (!A.empty() && !B.empty()) {
        const Interned ids = intern(A, B);
        const std::optional<size_t> lcs = lcs_length(ids.a, ids.b);
        if (!lcs) return {};  // too large a comparison: nothing is learned
        // With ten words in each text and seven in common, the ratio is 0.7, which passes the
        // watcher's 0.6.
        ratio = static_cast<double>(*lcs) / static_cast<double>(std::max(A.size(), B.size()));
    }
    // When either text has no tokens, the ratio stays 0, so any positive min_ratio refuses the
    // whole set.
    if (ratio < min_ratio || pairs.size() > max_pairs) return {};

    std::vector<CorrectionPair> kept;
    for (CorrectionPair& pair : pairs) {
        if (text::char_count(pair.from) < 2 || text::char_count(pair.to) < 2) continue;
        if (numeric_only(pair.from) || numeric_only(pair.to)) continue;
        const std::string from = text::to_lower(pair.from), to = text::to_lower(pair.to);
        if (from == to) continue;
        if (word_similarity(from, to) < 0.5) continue;
        kept.push_back(std::move(pair));
    }
    return kept;
}

std::optional<DictEntry> add_correction(std::vector<DictEntry>& dictionary, const std::string& from,
                                        const std::string& to) {
    const std::string key = text::to_lower(from);
    for (const DictEntry& e : dictionary)
        if (text::to_lower(e.to) == key) return std::nullopt;  // a correct target is no error
    // Sources match case-insensitively; an existing entry is updated in place, and the result
    // carries this call's casing of from. A new source is appended.
    for (DictEntry& e : dictionary) {
        if (text::to_lower(e.from) != key) continue;
        if (e.to == to) return std::nullopt;  // already known
        e.to = to;
        return DictEntry{from, to};
    }
    dictionary.push_back({from, to});
    return DictEntry{from, to};
}

}  // namespace pelka
