#include "dictation/dictionary_replace.h"

#include <algorithm>
#include <functional>

#include "base/text.h"

namespace pelka {

namespace {

size_t slot_of(const WordTable& table, std::string_view key) {
    const size_t mask = table.slots.size() - 1;
    size_t i = std::hash<std::string_view>{}(key)&mask;
    while (!table.slots[i].key.empty() && table.slots[i].key != key) i = (i + 1) & mask;
    return i;
}

WordInfo& slot_for(WordTable& table, std::string&& lower) {
    WordInfo& slot = table.slots[slot_of(table, lower)];
    if (slot.key.empty()) slot.key = table.keys.emplace_back(std::move(lower));
    return slot;
}

}  // namespace

WordTable build_word_table(const std::vector<DictEntry>& entries) {
    WordTable table;
    size_t capacity = 16;
    while (capacity < 4 * entries.size()) capacity *= 2;  // at most half full
    table.slots.resize(capacity);
    table.keys.reserve(2 * entries.size());
    for (const DictEntry& e : entries) {
        std::string to_lower = text::to_lower(e.to);
        // An empty key cannot be a word; the empty view also marks free slots.
        if (!to_lower.empty()) slot_for(table, std::string(to_lower)).is_target = true;
        // The key is the whole stored `from`, untrimmed: one holding a space or
        // other non-word character can never equal a word, yet its `to` protects.
        if (text::is_blank(e.from)) continue;
        WordInfo& info = slot_for(table, text::to_lower(e.from));
        if (info.replaced) continue;  // the first entry of a key wins
        info.replaced = true;
        info.to = e.to;
        info.same_word = to_lower == info.key;
    }
    return table;
}

const WordInfo* find_word(const WordTable& table, std::string_view lower) {
    if (lower.empty() || table.slots.empty()) return nullptr;
    const WordInfo& slot = table.slots[slot_of(table, lower)];
    return slot.key.empty() ? nullptr : &slot;
}

std::string_view replace_word(std::string_view word, const WordTable& table, std::string& scratch) {
    text::to_lower_into(word, scratch);
    const WordInfo* info = find_word(table, scratch);
    if (!info || !info->replaced) return word;
    // An entry such as {"praha", "Praha"} protects its own word; the protection
    // must not stop that very entry from fixing the case, or it would never act.
    if (info->is_target && !info->same_word) return word;
    return info->to;
}

std::string apply_dictionary(std::string_view input, const std::vector<DictEntry>& entries) {
    const bool any = std::any_of(entries.begin(), entries.end(),
                                 [](const DictEntry& e) { return !text::is_blank(e.from); });
    if (!any) return std::string(input);
    const WordTable table = build_word_table(entries);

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
        if (in_word) out += replace_word(s.substr(word_start, at - word_start), table, scratch);
        in_word = false;
        out.append(s.substr(at, pos - at));
    }
    if (in_word) out += replace_word(s.substr(word_start), table, scratch);
    return out;
}

}  // namespace pelka
