#include "dictation/spoken_prefixes.h"

#include "base/text.h"

namespace pelka {

std::optional<std::string> parse_spoken_command(std::string_view transcript) {
    const std::string_view trimmed = text::trim(transcript);
    const std::string lower = text::to_lower(trimmed);
    const std::u32string chars = text::decode(trimmed);
    for (std::string_view prefix : COMMAND_PREFIXES) {
        if (!text::starts_with_word(lower, prefix)) continue;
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
    const std::string lower = text::to_lower(text::trim(transcript));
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
