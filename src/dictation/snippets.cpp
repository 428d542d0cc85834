#include "dictation/snippets.h"

#include <algorithm>
#include <cstdint>

#include "base/text.h"

namespace pelka {

namespace {

// Folded characters are kept as wchar_t (32 bits here) so that looking for a
// one-character trigger is one wmemchr.
static_assert(sizeof(wchar_t) == 4);
using Folded = std::wstring;

// A one-byte tag (1-255) of the first two folded characters of a trigger.
char pair_tag(wchar_t a, wchar_t b) {
    const uint32_t h =
        (static_cast<uint32_t>(a) * 0x9E3779B1u) ^ (static_cast<uint32_t>(b) * 0x85EBCA77u);
    const uint32_t tag = h >> 24;
    return static_cast<char>(tag ? tag : 1);
}

// The text as characters with, beside each, its fold and whether it is a word
// character, so that no snippet folds or classifies a character again.
struct Chars {
    std::u32string raw;
    Folded folded;
    std::string word;  // 1 for a word character
    // The pair tag where a trigger of two or more characters could start (a
    // word boundary before it), 0 elsewhere: a snippet visits only the few
    // places where its first two characters may stand.
    std::string tags;

    size_t size() const { return raw.size(); }
    static Chars of(std::string_view s) {
        Chars t;
        t.raw = text::decode(s);
        const size_t n = t.raw.size();
        t.folded.resize(n);
        t.word.resize(n);
        for (size_t q = 0; q < n; ++q) {
            t.folded[q] = static_cast<wchar_t>(text::fold_char(t.raw[q]));
            t.word[q] = text::is_word_char(t.raw[q]) ? 1 : 0;
        }
        t.tags.assign(n, '\0');
        t.index_all();
        return t;
    }
    // Copies characters with their tags; `fix_tag` mends the tags at the seams.
    void append(const Chars& from, size_t pos, size_t len) {
        raw.append(from.raw, pos, len);
        folded.append(from.folded, pos, len);
        word.append(from.word, pos, len);
        tags.append(from.tags, pos, len);
    }
    void reserve(size_t n) {
        raw.reserve(n);
        folded.reserve(n);
        word.reserve(n);
        tags.reserve(n);
    }
    void fix_tag(size_t q) {
        if (q >= size()) return;
        const bool start = q + 1 < size() && (q == 0 || !word[q - 1]);
        tags[q] = start ? pair_tag(folded[q], folded[q + 1]) : 0;
    }
    void index_all() {
        for (size_t q = 0; q < size(); ++q) fix_tag(q);
    }
};

struct Prepared {
    Folded trigger;   // trimmed, folded
    Chars expansion;  // trimmed
};

bool match_at(const Folded& g, const Chars& t, size_t pos) {
    const size_t n = t.size(), k = g.size();
    return pos + k <= n && t.folded[pos] == g[0] && (pos == 0 || !t.word[pos - 1]) &&
           (pos + k == n || !t.word[pos + k]) &&
           std::equal(g.begin(), g.end(), t.folded.begin() + pos);
}

// The first match at or after `pos`, or npos.
size_t find_match(const Folded& g, const Chars& t, size_t pos) {
    const size_t n = t.size(), k = g.size();
    if (k == 1) {
        for (pos = t.folded.find(g[0], pos); pos != Folded::npos;
             pos = t.folded.find(g[0], pos + 1))
            if (match_at(g, t, pos)) return pos;
        return Folded::npos;
    }
    const char tag = pair_tag(g[0], g[1]);
    for (pos = t.tags.find(tag, pos); pos != std::string::npos && pos + k <= n;
         pos = t.tags.find(tag, pos + 1))
        if (match_at(g, t, pos)) return pos;
    return Folded::npos;
}

// Left to right, without overlaps; the expansion is not scanned again.
void apply_one(const Prepared& p, Chars& t) {
    const size_t k = p.trigger.size();
    if (k > t.size()) return;
    size_t match = find_match(p.trigger, t, 0);
    if (match == Folded::npos) return;  // most snippets are not spoken

    Chars out;
    out.reserve(t.size() + p.expansion.size());
    std::vector<size_t> seams;
    size_t done = 0;
    while (match != Folded::npos) {
        out.append(t, done, match - done);
        seams.push_back(out.size());
        out.append(p.expansion, 0, p.expansion.size());
        seams.push_back(out.size());
        done = match + k;
        match = find_match(p.trigger, t, done);
    }
    out.append(t, done, t.size() - done);
    seams.push_back(out.size());
    // A tag depends on the character before and the one after: mend both sides.
    for (size_t j : seams) {
        if (j > 0) out.fix_tag(j - 1);
        out.fix_tag(j);
    }
    t = std::move(out);
}

}  // namespace

bool snippet_is_usable(const Snippet& snippet) {
    return !text::is_blank(snippet.trigger) && !text::is_blank(snippet.expansion);
}

std::string expand_snippets(std::string_view input, const std::vector<Snippet>& snippets) {
    std::vector<Prepared> usable;
    for (const Snippet& s : snippets) {
        if (!snippet_is_usable(s)) continue;
        Prepared p;
        for (char32_t c : text::decode(text::trim(s.trigger)))
            p.trigger.push_back(static_cast<wchar_t>(text::fold_char(c)));
        p.expansion = Chars::of(text::trim(s.expansion));
        usable.push_back(std::move(p));
    }
    if (usable.empty()) return std::string(input);
    std::stable_sort(usable.begin(), usable.end(), [](const Prepared& a, const Prepared& b) {
        return a.trigger.size() > b.trigger.size();
    });

    Chars t = Chars::of(input);
    for (const Prepared& p : usable) apply_one(p, t);
    return text::encode(t.raw);
}

}  // namespace pelka
