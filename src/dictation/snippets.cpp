#include "dictation/snippets.h"

#include <algorithm>

#include "base/text.h"

namespace pelka {

namespace {

struct Prepared {
    std::u32string trigger;    // trimmed, folded
    std::u32string expansion;  // trimmed
};

// The text as characters with their folds beside them, so each snippet's scan
// compares folded characters without folding again.
struct Chars {
    std::u32string raw;
    std::u32string folded;
    void append(char32_t c) {
        raw.push_back(c);
        folded.push_back(text::fold_char(c));
    }
};

void apply_one(const Prepared& p, Chars& t) {
    const std::u32string& g = p.trigger;
    const size_t n = t.raw.size(), k = g.size();
    if (k > n) return;
    Chars out;
    out.raw.reserve(n);
    out.folded.reserve(n);
    bool changed = false;
    size_t pos = 0;
    while (pos < n) {
        const bool match = pos + k <= n && t.folded[pos] == g[0] &&
                           (pos == 0 || !text::is_word_char(t.raw[pos - 1])) &&
                           (pos + k == n || !text::is_word_char(t.raw[pos + k])) &&
                           std::equal(g.begin(), g.end(), t.folded.begin() + pos);
        if (match) {
            for (char32_t c : p.expansion) out.append(c);
            pos += k;
            changed = true;
        } else {
            out.raw.push_back(t.raw[pos]);
            out.folded.push_back(t.folded[pos]);
            ++pos;
        }
    }
    if (changed) t = std::move(out);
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
            p.trigger.push_back(text::fold_char(c));
        p.expansion = text::decode(text::trim(s.expansion));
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
