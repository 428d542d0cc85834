#include "dictation/snippets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelka {
namespace {

TEST(ExpandSnippets, Expansions) {
    const Snippet adr{"adr", "Dlouhá 5, Praha"};
    struct Case {
        std::vector<Snippet> snippets;
        std::string in, out;
    };
    const Case cases[] = {
        {{adr}, "moje adr.", "moje Dlouhá 5, Praha."},
        {{adr}, "adresa xadr adr1", "adresa xadr adr1"},
        {{adr}, "ADR", "Dlouhá 5, Praha"},
        {{adr}, "adr adr,adr", "Dlouhá 5, Praha Dlouhá 5, Praha,Dlouhá 5, Praha"},
        {{{"podpis", "A"}, {"podpis firma", "B"}}, "podpis firma", "B"},
        {{{" sig ", "  Jan Novák  "}}, "konec sig", "konec Jan Novák"},
        {{{"   ", "x"}, {"a", " \t"}}, " a   ", " a   "},
        {{{"dlouhý spouštěč", "X"}}, "krátký", "krátký"},
        {{{"ŘEDITEL", "Ing. Řehoř"}}, "pan ředitel řekl", "pan Ing. Řehoř řekl"},
        // The per-character fold knows no final sigma: "Σ" is "σ" at the end too.
        {{{"σοφος", "moudrý"}}, "ΣΟΦΟΣ", "ΣΟΦΟΣ"},
        {{{"ΣΟΦΟΣ", "moudrý"}}, "σοφοσ", "moudrý"},
        {{{"istanbul", "Istanbul"}}, "İSTANBUL", "Istanbul"},  // İ folds to i
        {{{"a.b", "X"}}, "a.b a.bc", "X a.bc"},
        // Equal lengths keep stored order; an expansion is seen by later snippets.
        {{{"ab", "cd"}, {"cd", "ef"}}, "ab", "ef"},
        {{{"cd", "ef"}, {"ab", "cd"}}, "ab", "cd"},
        {{adr}, "adr\xFF", "Dlouhá 5, Praha\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(expand_snippets(c.in, c.snippets), c.out) << c.in;
}

TEST(ExpandSnippets, UsableNeedsTrimmedTriggerAndExpansion) {
    EXPECT_TRUE(snippet_is_usable({"a", "b"}));
    EXPECT_FALSE(snippet_is_usable({"\u00A0", "b"}));
    EXPECT_FALSE(snippet_is_usable({"a", "\u2003"}));
}

}  // namespace
}  // namespace pelka
