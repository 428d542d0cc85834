#include "dictation/dictionary_replace.h"

#include "base/text.h"

namespace pelka {

std::string replace_word(std::string_view word, const ReplacementMap& replacements,
                         const ProtectedSet& protected_words) {
    const std::string lower = text::to_lower(word);
    const auto it = replacements.find(lower);
    if (it == replacements.end()) return std::string(word);
    // An entry such as {"praha", "Praha"} protects its own word; the protection
    // must not stop that very entry from fixing the case, or it would never act.
    if (protected_words.contains(lower) && !it->second.same_word) return std::string(word);
    return it->second.to;
}

std::string apply_dictionary(std::string_view input, const std::vector<DictEntry>& entries) {
    ReplacementMap replacements;
    ProtectedSet protected_words;
    for (const DictEntry& e : entries) {
        protected_words.insert(text::to_lower(e.to));
        // The key is the whole stored `from`, untrimmed: one holding a space or
        // other non-word character can never equal a word, yet its `to` protects.
        if (text::is_blank(e.from)) continue;
        std::string key = text::to_lower(e.from);
        if (replacements.contains(key)) continue;
        const bool same_word = text::to_lower(e.to) == key;
        replacements.emplace(std::move(key), Replacement{e.to, same_word});
    }
    if (replacements.empty()) return std::string(input);

    const std::string valid = text::to_valid_utf8(input);
    const std::string_view s = valid;
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    size_t word_start = 0, pos = 0;
    bool in_word = false;
    while (pos < s.size()) {
        const size_t at = pos;
        const char32_t c = text::next_char(s, pos);
        if (text::is_word_char(c)) {
            if (!in_word) word_start = at;
            in_word = true;
            continue;
        }
        if (in_word)
            out +=
                replace_word(s.substr(word_start, at - word_start), replacements, protected_words);
        in_word = false;
        out.append(s.substr(at, pos - at));
    }
    if (in_word) out += replace_word(s.substr(word_start), replacements, protected_words);
    return out;
}

}  // namespace pelka
