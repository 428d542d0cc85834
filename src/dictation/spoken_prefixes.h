// Spoken prefixes of a transcript: a command word that turns the rest into an
// instruction for the selected text, and a translation request ("napiš
// anglicky", "in german") that decides the clean-up and is shown on the overlay.
//
// Thread safety: pure.
#pragma once

#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace pelka {

// Lower-case command words, tested in order.
inline constexpr std::array<std::string_view, 8> COMMAND_PREFIXES = {
    "příkaz", "prikaz", "príkaz", "command", "befehl", "polecenie", "pelko", "pelka"};

// The payload of "pelka://translate".
struct TranslationTarget {
    std::string code;
    std::string name;  // Czech
    std::string name_en;
    std::string flag;
    friend bool operator==(const TranslationTarget&, const TranslationTarget&) = default;
};

struct LanguageTarget {
    std::string_view code;
    std::string_view name;
    std::string_view name_en;
    std::string_view flag;
    std::array<std::string_view, 8> triggers;  // lower-case, in order; unused slots empty
};

// Rows tested in order; within a row the triggers in order.
inline constexpr std::array<LanguageTarget, 9> LANGUAGE_TARGETS = {{
    {"en",
     "Angličtina",
     "English",
     "EN",
     {"napiš anglicky", "napis anglicky", "anglicky", "in english", "into english", "english"}},
    {"ru",
     "Ruština",
     "Russian",
     "RU",
     {"napiš rusky", "napis rusky", "rusky", "in russian", "into russian", "russian", "po rusky"}},
    {"de",
     "Němčina",
     "German",
     "DE",
     {"napiš německy", "napis nemecky", "německy", "nemecky", "auf deutsch", "in german",
      "into german", "german"}},
    {"pl",
     "Polština",
     "Polish",
     "PL",
     {"napiš polsky", "napis polsky", "polsky", "po polsku", "in polish", "into polish", "polish"}},
    {"sk",
     "Slovenština",
     "Slovak",
     "SK",
     {"napiš slovensky", "napis slovensky", "slovensky", "po slovensky", "in slovak", "into slovak",
      "slovak"}},
    {"es",
     "Španělština",
     "Spanish",
     "ES",
     {"napiš španělsky", "napis spanelsky", "španělsky", "spanelsky", "in spanish", "into spanish",
      "spanish", "en español"}},
    {"fr",
     "Francouzština",
     "French",
     "FR",
     {"napiš francouzsky", "napis francouzsky", "francouzsky", "in french", "into french", "french",
      "en français"}},
    // The language code is "uk", the flag "UA".
    {"uk",
     "Ukrajinština",
     "Ukrainian",
     "UA",
     {"napiš ukrajinsky", "napis ukrajinsky", "ukrajinsky", "po ukrajinsky", "in ukrainian",
      "into ukrainian", "ukrainian"}},
    {"hu",
     "Maďarština",
     "Hungarian",
     "HU",
     {"napiš maďarsky", "napis madarsky", "maďarsky", "madarsky", "in hungarian", "into hungarian",
      "hungarian"}},
}};

// The command text when the transcript begins with a command word followed by
// something; nothing otherwise. The command keeps the user's letter case.
std::optional<std::string> parse_spoken_command(std::string_view transcript);

// The target of the first row whose trigger opens the transcript, or nothing.
std::optional<TranslationTarget> detect_target_language(std::string_view transcript);

// The number of maximal runs of characters that are not White_Space.
size_t count_words(std::string_view s);

struct CleanupChoice {
    bool clean_up = false;
    std::optional<TranslationTarget> target;  // only set when clean_up is true
};

// Whether the language-model clean-up runs for this transcript (with `cleanup`
// of the settings as given) and which translation it announces.
CleanupChoice choose_cleanup(bool cleanup_setting, std::string_view transcript);

}  // namespace pelka
