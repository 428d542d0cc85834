/*
 * Table test of apply_dictionary, the word replacement run on dictated text. Matching ignores case
 * and takes whole words only. It makes one pass with no chaining, and the first matching entry
 * wins. A word already equal to some entry's `to` is left alone.
 */
#include "dictation/dictionary_replace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelka {
namespace {

TEST(ApplyDictionary, Replacements) {
    struct Case {
        std::vector<DictEntry> entries;
        std::string in, out;
    };
    // Cases worth tracing: "don't" splits at the apostrophe, so "don" and "t" are replaced
    // separately. "e-mail" splits at the hyphen, so "mail" alone matches, while entries whose
    // `from` holds a space or hyphen match nothing. A stray byte is rewritten in the output, yet
    // the "ahoj" on both sides of it is still replaced.
    const Case cases[] = {
        {{}, "  beze změny  ", "  beze změny  "},
        {{{"  ", "X"}, {"", "Y"}}, " ahoj\xFF ", " ahoj\xFF "},  // every `from` blank
        {{{"praha", "Praha"}}, "v praha, ne", "v Praha, ne"},
        {{{"praha", "Praha"}}, "PRAHA", "Praha"},
        {{{"ai", "AI"}}, "AI a ai", "AI a AI"},
        // A word equal to any `to` is protected, even when another entry has it as `from`.
        {{{"ai", "AI"}, {"AI", "umělá inteligence"}}, "ai", "AI"},
        {{{"a1", "b1"}, {"b1", "c1"}}, "a1 b1", "b1 b1"},                      // no chaining
        {{{"Novak", "Novák"}, {"NOVAK", "Nowak"}}, "pan novak", "pan Novák"},  // first wins
        {{{" ahoj", "Čau"}, {"e-mail", "mail"}}, "ahoj e-mail", "ahoj e-mail"},
        {{{"čau", "Ahoj"}}, "ČAU, čau; Čau!", "Ahoj, Ahoj; Ahoj!"},
        {{{"don", "Don"}, {"t", "T"}}, "don't", "Don'T"},
        {{{"abc123", "ABC"}, {"čtyři2", "4"}}, "abc123 čtyři2 abc", "ABC 4 abc"},
        {{{"mail", "pošta"}}, "e-mail", "e-pošta"},
        {{{"žluťoučký", "Žluťoučký kůň"}}, "ŽLUŤOUČKÝ.", "Žluťoučký kůň."},
        {{{"ahoj", "Ahoj"}},
         "ahoj\xFF"
         "ahoj",
         "Ahoj\xEF\xBF\xBD"
         "Ahoj"},
    };
    for (const Case& c : cases) EXPECT_EQ(apply_dictionary(c.in, c.entries), c.out) << c.in;
}

}  // namespace
}  // namespace pelka
