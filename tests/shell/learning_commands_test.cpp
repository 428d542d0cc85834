// Teaching corrections on request: answers, refusals, dictionary and file.
#include <gtest/gtest.h>

#include "core/stores.h"
#include "shell/learning_commands.h"
#include "test_app.h"

namespace pelka {
namespace {

using testing::TestApp;

json::Value args(const std::string& text) {
    return json::parse(text).value();
}

TEST(LearnCorrection, ArgumentErrors) {
    struct Case {
        const char* args;
        const char* want;
    } cases[] = {
        {R"({"corrected":"x"})",
         "invalid args `original` for command `learn_correction`: command learn_correction missing "
         "required key original"},
        {R"({"original":"x"})",
         "invalid args `corrected` for command `learn_correction`: command learn_correction "
         "missing "
         "required key corrected"},
    };
    for (auto& c : cases) {
        TestApp t;
        auto r = command_learn_correction(t.app, args(c.args));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text, c.want);
    }
    TestApp t;
    auto r = command_learn_correction(t.app, args(R"({"original":1,"corrected":"x"})"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text.rfind("invalid args `original` for command `learn_correction`: ", 0),
              0u);
}

TEST(LearnCorrection, Answers) {
    struct Case {
        std::vector<DictEntry> dict;
        const char* original;
        const char* corrected;
        const char* answer;
        std::vector<DictEntry> after;
    } cases[] = {
        {{}, "napsal jsem to pelce včera", "napsal jsem to Pelce včera", "[]", {}},  // case only
        {{}, "jedu do prahy zítra", "jedu do prahy, zítra!", "[]", {}},
        {{},
         "poslal jsem to Honzovi",
         "poslal jsem to Honzíkovi",
         R"([{"from":"Honzovi","to":"Honzíkovi"}])",
         {{"Honzovi", "Honzíkovi"}}},
        {{}, "úplně jiná věta o něčem", "nic společného tady není vůbec", "[]", {}},
        {{}, "mám 12 jablek a x", "mám 13 jablek a y", "[]", {}},
        {{{"Honza", "Honzovi"}},
         "poslal jsem to Honzovi",
         "poslal jsem to Honzíkovi",
         "[]",
         {{"Honza", "Honzovi"}}},  // would chain two replacements
        {{{"honzovi", "Honzíkovi"}},
         "poslal jsem to Honzovi",
         "poslal jsem to Honzíkovi",
         "[]",
         {{"honzovi", "Honzíkovi"}}},  // already taught
    };
    for (auto& c : cases) {
        TestApp t;
        t.set_dictionary(c.dict);
        json::Value a = json::Value::object();
        a.set("original", json::Value::string(c.original));
        a.set("corrected", json::Value::string(c.corrected));
        auto r = command_learn_correction(t.app, a);
        ASSERT_TRUE(r.ok()) << c.original;
        EXPECT_EQ(*r, c.answer) << c.original;
        EXPECT_EQ(t.dictionary(), c.after) << c.original;
        EXPECT_EQ(t.file_exists("dictionary.json"), std::string(c.answer) != "[]") << c.original;
        EXPECT_TRUE(t.shell.events().empty());
        EXPECT_TRUE(t.shell.window_ops().empty());
    }
}

TEST(LearnFromClipboard, Refusals) {
    struct Case {
        const char* dictated;
        std::optional<std::string> clipboard;
        std::vector<DictEntry> dict;
        const char* want;
    } cases[] = {
        {"", std::string("cokoli"), {}, "Zatím není co učit — nejdřív něco nadiktuj."},
        {" \n ", std::string("cokoli"), {}, "Zatím není co učit — nejdřív něco nadiktuj."},
        {"poslal jsem to Honzovi",
         std::nullopt,
         {},
         "Schránka je prázdná. Oprav text, označ ho a zkopíruj (Ctrl+C)."},
        {"poslal jsem to Honzovi",
         std::string("\t "),
         {},
         "Schránka je prázdná. Oprav text, označ ho a zkopíruj (Ctrl+C)."},
        {"poslal jsem to Honzovi",
         std::string("Poslal jsem to honzovi."),
         {},
         "Nenašel jsem žádnou změnu oproti diktovanému textu."},
        {"poslal jsem to Honzovi",
         std::string("napsala ona tam Petrovi"),
         {},
         "Změny nevypadají jako oprava slov (jiná věta, nebo nesouvisející záměny)."},
        {"poslal jsem to Honzovi",
         std::string("poslal jsem to Honzíkovi"),
         {{"Honza", "Honzovi"}},
         "Nenašel jsem žádnou novou opravu (slovo je již správné nebo by vzniklo řetězení)."},
    };
    for (auto& c : cases) {
        TestApp t;
        t.set_dictionary(c.dict);
        t.state().last_text->value = c.dictated;
        t.clipboard.put(c.clipboard);
        auto r = command_learn_from_clipboard(t.app, json::Value::object());
        ASSERT_FALSE(r.ok()) << c.dictated;
        EXPECT_EQ(r.error().text, c.want);
        EXPECT_EQ(t.dictionary(), c.dict);
        EXPECT_FALSE(t.file_exists("dictionary.json"));
        EXPECT_EQ(t.clipboard.text(), c.clipboard);
    }
}

TEST(LearnFromClipboard, LearnsAndWrites) {
    TestApp t;
    t.state().last_text->value = "poslal jsem to Honzovi a Petrovy";
    t.clipboard.put("poslal jsem to Honzíkovi a Petrovi");
    auto r = command_learn_from_clipboard(t.app, json::Value::object());
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(*r, R"([{"from":"Honzovi","to":"Honzíkovi"},{"from":"Petrovy","to":"Petrovi"}])");
    EXPECT_EQ(parse_dictionary(t.file_text("dictionary.json")).value(), t.dictionary());
    EXPECT_EQ(t.dictionary().size(), 2u);
    EXPECT_TRUE(t.shell.events().empty());
}

}  // namespace
}  // namespace pelka
