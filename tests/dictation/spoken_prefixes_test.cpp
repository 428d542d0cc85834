/*
 * Table tests for three readers of a transcript. The first finds a spoken command prefix and
 * returns the instruction after it. The second finds a spoken request for a target language and
 * returns that language's row. The third decides whether to clean up, from the setting, the word
 * count and any translation request. Each row pairs an input with its expected result.
 */
#include "dictation/spoken_prefixes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pelka {
namespace {

TEST(SpokenCommand, PrefixFollowedByAnInstruction) {
    struct Case {
        std::string transcript;
        std::optional<std::string> command;
    };
    // The prefix must end at a non-word character and be followed by an instruction. Dashes,
    // colons, and ordinary, no-break or ideographic spaces around it are dropped. The instruction
    // keeps its own case, a prefix spelled without diacritics still matches, and the invalid byte
    // is skipped.
    const Case cases[] = {
        {"Příkaz: přelož do angličtiny", "přelož do angličtiny"},
        {"Příkazy jsou jasné", std::nullopt},  // a word character follows the prefix
        {"Pelko, zkrať to", "zkrať to"},
        {"Command", std::nullopt},
        {"příkaz.", std::nullopt},
        {"  PŘÍKAZ — Napiš To Formálně.  ", "Napiš To Formálně."},  // keeps the user's case
        {"prikaz udelej seznam", "udelej seznam"},
        {"Befehl: fasse zusammen", "fasse zusammen"},
        {"pelka... ...", std::nullopt},
        {"Polecenie\u00A0popraw błędy\u3000", "popraw błędy"},
        {"Dobrý den", std::nullopt},
        {"", std::nullopt},
        {"příkaz \xFF oprav", "oprav"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_spoken_command(c.transcript), c.command) << c.transcript;
}

TEST(TranslationPrefix, FirstMatchingRowWins) {
    struct Case {
        std::string transcript;
        std::optional<std::string> code;
    };
    // A row matches only as whole words at the start: "Anglickyyy", "englishman" and "napište
    // anglicky" find nothing, while "Napiš anglicky" and "po polsku" do. The match ignores case.
    const Case cases[] = {
        {"Napiš anglicky ahoj", "en"},
        {"  IN GERMAN: guten Tag", "de"},
        {"Anglickyyy", std::nullopt},
        {"Ukrajinsky prosím", "uk"},
        {"en español por favor", "es"},
        {"EN FRANÇAIS", "fr"},
        {"po polsku", "pl"},
        {"madarsky", "hu"},
        {"englishman", std::nullopt},
        {"napište anglicky", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto target = detect_target_language(c.transcript);
        EXPECT_EQ(target ? std::optional<std::string>(target->code) : std::nullopt, c.code)
            << c.transcript;
    }
    // The returned row also carries two names and a region code as well as the language code, and
    // all four are compared.
    EXPECT_EQ(detect_target_language("ukrainian"),
              (TranslationTarget{"uk", "Ukrajinština", "Ukrainian", "UA"}));
}

TEST(CleanupChoice, WordCountOrTranslationRequest) {
    struct Case {
        bool setting;
        std::string transcript;
        bool clean_up;
        std::optional<std::string> code;
    };
    // With the setting on, clean-up needs more than three words: three words give false and four
    // give true. Any whitespace, including no-break spaces, tabs and newlines, separates words. A
    // translation request forces clean-up even for three words. With the setting off there is
    // neither clean-up nor a target.
    const Case cases[] = {
        {true, "Napiš anglicky ahoj", true, "en"},
        {false, "Napiš anglicky ahoj", false, std::nullopt},
        {true, "dobrý den", false, std::nullopt},
        {true, "dobrý den, jak se máte", true, std::nullopt},
        {true, "jedna dva tři", false, std::nullopt},
        {true, "jedna\u00A0dva\ttři\nčtyři", true, std::nullopt},
        {true, "in english, please write the whole thing", true, "en"},  // asked also when long
        {true, "   ", false, std::nullopt},
        {false, "dobrý den, jak se máte", false, std::nullopt},
    };
    for (const Case& c : cases) {
        const CleanupChoice got = choose_cleanup(c.setting, c.transcript);
        EXPECT_EQ(got.clean_up, c.clean_up) << c.transcript;
        EXPECT_EQ(got.target ? std::optional<std::string>(got.target->code) : std::nullopt, c.code)
            << c.transcript;
    }
}

}  // namespace
}  // namespace pelka
