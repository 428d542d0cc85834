#include "dictation/spoken_prefixes.h"

#include "base/text.h"

namespace pelka {

namespace {

// Prefixes and triggers are short: lower-casing the first characters decides
// the test as the whole text would. (A cut through a context-dependent mapping
// only touches characters far past the longest prefix and its next character.)
constexpr size_t kHeadChars = 64;

std::string lower_head(std::string_view s) {
    size_t pos = 0;
    for (size_t n = 0; n < kHeadChars && pos < s.size(); ++n) text::next_char(s, pos);
    return text::to_lower(s.substr(0, pos));
}

}  // namespace

std::optional<std::string> parse_spoken_command(std::string_view transcript) {
    const std::string_view trimmed = text::trim(transcript);
    const std::string lower = lower_head(trimmed);
    std::u32string chars;
    for (std::string_view prefix : COMMAND_PREFIXES) {
        if (!text::starts_with_word(lower, prefix)) continue;
        if (chars.empty()) chars = text::decode(trimmed);
        // Cut by characters of the prefix from the original text, not the lowered one.
        const size_t n = text::char_count(prefix);
        if (n >= chars.size()) continue;
        size_t first = n;
        while (first < chars.size() && !text::is_word_char(chars[first])) ++first;
        const std::string rest = text::encode(std::u32string_view(chars).substr(first));
        const std::string_view command = text::trim(rest);
        if (!command.empty()) return std::string(command);
    }
    return std::nullopt;
}

std::optional<TranslationTarget> detect_target_language(std::string_view transcript) {
    const std::string lower = lower_head(text::trim(transcript));
    for (const LanguageTarget& row : LANGUAGE_TARGETS) {
        for (std::string_view trigger : row.triggers) {
            if (trigger.empty()) break;
            if (text::starts_with_word(lower, trigger))
                return TranslationTarget{std::string(row.code), std::string(row.name),
                                         std::string(row.name_en), std::string(row.flag)};
        }
    }
    return std::nullopt;
}

size_t count_words(std::string_view s) {
    size_t words = 0, pos = 0;
    bool in_word = false;
    while (pos < s.size()) {
        const bool space = text::is_white_space(text::next_char(s, pos));
        if (!space && !in_word) ++words;
        in_word = !space;
    }
    return words;
}

CleanupChoice choose_cleanup(bool cleanup_setting, std::string_view transcript) {
    CleanupChoice choice;
    if (!cleanup_setting || text::is_blank(transcript)) return choice;
    std::optional<TranslationTarget> target = detect_target_language(transcript);
    choice.clean_up = count_words(transcript) > 3 || target.has_value();
    if (choice.clean_up) choice.target = std::move(target);
    return choice;
}

}  // namespace pelka
