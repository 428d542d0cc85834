#include "dictation/dictionary_replace.h"

#include "base/text.h"

namespace pelka {

std::string_view replace_word(std::string_view word, const ReplacementMap& replacements,
                              const ProtectedSet& protected_words, std::string& scratch) {
    text::to_lower_into(word, scratch);
    const std::string_view lower = scratch;
    const auto it = replacements.find(lower);
    if (it == replacements.end()) return word;
    // An entry such as {"praha", "Praha"} protects its own word; the protection
    // must not stop that very entry from fixing the case, or it would never act.
    if (protected_words.contains(lower) && !it->second.same_word) return word;
    return it->second.to;
}

std::string apply_dictionary(std::string_view input, const std::vector<DictEntry>& entries) {
    // Reserved once, so the views of the tables into it stay valid.
    std::vector<std::string> lowered;
    lowered.reserve(2 * entries.size());
    ReplacementMap replacements;
    ProtectedSet protected_words;
    replacements.reserve(entries.size());
    protected_words.reserve(entries.size());
    for (const DictEntry& e : entries) {
        const std::string_view to_lower = lowered.emplace_back(text::to_lower(e.to));
        protected_words.insert(to_lower);
        // The key is the whole stored `from`, untrimmed: one holding a space or
        // other non-word character can never equal a word, yet its `to` protects.
        if (text::is_blank(e.from)) continue;
        const std::string_view key = lowered.emplace_back(text::to_lower(e.from));
        replacements.emplace(key, Replacement{e.to, to_lower == key});
    }
    if (replacements.empty()) return std::string(input);

    const std::string valid = text::to_valid_utf8(input);
    const std::string_view s = valid;
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    std::string scratch;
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
            out += replace_word(s.substr(word_start, at - word_start), replacements,
                                protected_words, scratch);
        in_word = false;
        out.append(s.substr(at, pos - at));
    }
    if (in_word) out += replace_word(s.substr(word_start), replacements, protected_words, scratch);
    return out;
}

}  // namespace pelka
