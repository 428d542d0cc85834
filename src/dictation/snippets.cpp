#include "dictation/snippets.h"

#include <algorithm>

#include "base/text.h"

namespace pelka {

namespace {

// Folded characters are kept as wchar_t (32 bits here) so that looking for a
// trigger's first character is one wmemchr.
static_assert(sizeof(wchar_t) == 4);
using Folded = std::wstring;

// The text as characters with their folds beside them, so each snippet's scan
// compares folded characters without folding again.
struct Chars {
    std::u32string raw;
    Folded folded;
    void append(char32_t c) {
        raw.push_back(c);
        folded.push_back(static_cast<wchar_t>(text::fold_char(c)));
    }
    void append(const Chars& from, size_t pos, size_t len) {
        raw.append(from.raw, pos, len);
        folded.append(from.folded, pos, len);
    }
};

struct Prepared {
    Folded trigger;   // trimmed, folded
    Chars expansion;  // trimmed
};

bool match_at(const Folded& g, const Chars& t, size_t pos) {
    const size_t n = t.raw.size(), k = g.size();
    return pos + k <= n && t.folded[pos] == g[0] &&
           (pos == 0 || !text::is_word_char(t.raw[pos - 1])) &&
           (pos + k == n || !text::is_word_char(t.raw[pos + k])) &&
           std::equal(g.begin(), g.end(), t.folded.begin() + pos);
}

// The first match at or after `pos`, or npos.
size_t find_match(const Folded& g, const Chars& t, size_t pos) {
    const size_t n = t.raw.size(), k = g.size();
    for (pos = t.folded.find(g[0], pos); pos != Folded::npos && pos + k <= n;
         pos = t.folded.find(g[0], pos + 1))
        if (match_at(g, t, pos)) return pos;
    return Folded::npos;
}

// Left to right, without overlaps; the expansion is not scanned again.
void apply_one(const Prepared& p, Chars& t) {
    const size_t k = p.trigger.size();
    if (k > t.raw.size()) return;
    size_t match = find_match(p.trigger, t, 0);
    if (match == Folded::npos) return;  // most snippets are not spoken

    Chars out;
    out.raw.reserve(t.raw.size() + p.expansion.raw.size());
    out.folded.reserve(t.raw.size() + p.expansion.raw.size());
    size_t done = 0;
    while (match != Folded::npos) {
        out.append(t, done, match - done);
        out.append(p.expansion, 0, p.expansion.raw.size());
        done = match + k;
        match = find_match(p.trigger, t, done);
    }
    out.append(t, done, t.raw.size() - done);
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
        for (char32_t c : text::decode(text::trim(s.expansion))) p.expansion.append(c);
        usable.push_back(std::move(p));
    }
    if (usable.empty()) return std::string(input);
    std::stable_sort(usable.begin(), usable.end(), [](const Prepared& a, const Prepared& b) {
        return a.trigger.size() > b.trigger.size();
    });

    Chars t;
    size_t pos = 0;
    t.raw.reserve(input.size());
    t.folded.reserve(input.size());
    while (pos < input.size()) t.append(text::next_char(input, pos));
    for (const Prepared& p : usable) apply_one(p, t);
    return text::encode(t.raw);
}

}  // namespace pelka
