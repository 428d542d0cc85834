// The languages handed to the pages, read from the locale variables as glibc reads them.
#include "platform/linux/page_policy.h"

#include <gtest/gtest.h>

namespace pelka::platform::gtk {
namespace {

TEST(PreferredLanguages, FollowTheLocaleVariables) {
    using V = std::optional<std::string>;
    struct Case {
        V language, lc_all, lc_messages, lang;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{}, {}, {}, "de_DE.UTF-8", {"de-DE"}},
        {{}, {}, {}, "cs_CZ.UTF-8@euro", {"cs-CZ"}},
        {{}, {}, {}, "pt_BR", {"pt-BR"}},
        {{}, {}, {}, "fi", {"fi"}},
        // LC_ALL wins over LC_MESSAGES, which wins over LANG; an empty one is unset.
        {{}, "fr_FR.UTF-8", "it_IT.UTF-8", "de_DE.UTF-8", {"fr-FR"}},
        {{}, "", "it_IT.UTF-8", "de_DE.UTF-8", {"it-IT"}},
        // LANGUAGE leads with its list, the locale follows.
        {"sk:en_GB", {}, {}, "cs_CZ.UTF-8", {"sk", "en-GB", "cs-CZ"}},
        {"cs_CZ:cs", {}, {}, "cs_CZ.UTF-8", {"cs-CZ", "cs"}},
        {"", {}, {}, "pl_PL.UTF-8", {"pl-PL"}},
        // C and POSIX name no language, and then LANGUAGE does not count either.
        {"de", "C", {}, "cs_CZ.UTF-8", {}},
        {"de", {}, {}, "C.UTF-8", {}},
        {"de", {}, {}, "POSIX", {}},
        {"de", {}, {}, {}, {}},
        {"C:nl_NL", {}, {}, "en_US.UTF-8", {"nl-NL", "en-US"}},
        // What cannot be a language tag is left out.
        {"x y:../etc", {}, {}, "en_US.UTF-8", {"en-US"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(preferred_languages({c.language, c.lc_all, c.lc_messages, c.lang}), c.expected)
            << c.language.value_or("-") << " " << c.lc_all.value_or("-") << " "
            << c.lc_messages.value_or("-") << " " << c.lang.value_or("-");
    }
}

TEST(UriIsOurs, OnlyOurSchemeWithItsOneHost) {
    struct Case {
        const char* uri;
        bool ours;
    };
    const Case cases[] = {
        {"pelka-app://localhost/menu.html", true},
        {"pelka-app://localhost/icons/ui/mic.svg?x#y", true},
        {"pelka-app://evil.example/menu.html", false},
        {"pelka-app://localhost.evil.example/menu.html", false},
        {"pelka-app://localhost:8080/menu.html", false},
        {"pelka-app://user@localhost/menu.html", false},
        {"pelka-app://LOCALHOST/menu.html", false},
        {"pelka-app:menu.html", false},
        {"pelka-app://localhost", false},
        {"http://localhost/menu.html", false},
        {"about:blank", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases) EXPECT_EQ(uri_is_ours(c.uri), c.ours) << (c.uri ? c.uri : "null");
}

}  // namespace
}  // namespace pelka::platform::gtk
