// The store commands against the fake shell: argument errors, answers and files.
#include <gtest/gtest.h>

#include "core/stores.h"
#include "shell/store_commands.h"
#include "test_app.h"

namespace pelka {
namespace {

using testing::TestApp;

// Calls each store command directly with JSON arguments on a test application. The cases check
// three things. Malformed arguments fail with a precise error and leave the in-memory stores and
// their files untouched. Accepted lists are answered and written in one normalised form. History
// edits touch only the entries with the given id. The args and answer helpers record a test
// failure rather than aborting when parsing or the command fails, and every case builds its own
// TestApp so nothing carries over.
json::Value args(const std::string& text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.ok()) << text;
    // An unparsable text falls back to a default value, so the command still runs and reports its
    // own error.
    return v.ok() ? v.value() : json::Value{};
}

using Command = Result<std::string> (*)(const AppHandle&, const json::Value&);

// A failed command is reported with its argument text and error and yields an empty string, so the
// caller's comparison still fails visibly.
std::string answer(Command cmd, TestApp& t, const std::string& a = "{}") {
    auto r = cmd(t.app, args(a));
    EXPECT_TRUE(r.ok()) << a << ": " << (r.ok() ? "" : r.error().text);
    return r.ok() ? r.value() : "";
}

TEST(StoreCommands, ArgumentErrorsChangeNothing) {
    struct Case {
        Command cmd;
        const char* args;
        const char* want;  // the error text starts with this
    } cases[] = {
        {&command_save_dictionary, R"({})",
         "invalid args `entries` for command `save_dictionary`: command save_dictionary missing "
         "required key entries"},
        {&command_save_dictionary, R"({"entries":{}})",
         "invalid args `entries` for command `save_dictionary`: "},
        {&command_save_dictionary, R"({"entries":[{"from":"a"}]})",
         "invalid args `entries` for command `save_dictionary`: missing field `to`"},
        {&command_save_dictionary, R"({"entries":[{"to":"a","to":"b"}]})",
         "invalid args `entries` for command `save_dictionary`: duplicate field `to`"},
        {&command_save_dictionary, R"({"entries":[{"from":1,"to":"b"}]})",
         "invalid args `entries` for command `save_dictionary`: "},
        {&command_save_dictionary, R"({"entries":[["a"]]})",
         "invalid args `entries` for command `save_dictionary`: "},
        {&command_save_dictionary, R"({"entries":["ab"]})",
         "invalid args `entries` for command `save_dictionary`: "},
        {&command_save_snippets, R"({"entries":[{"trigger":"a"}]})",
         "invalid args `entries` for command `save_snippets`: missing field `expansion`"},
        {&command_save_snippets, R"({"entries":null})",
         "invalid args `entries` for command `save_snippets`: "},
        {&command_update_history, R"({"text":"x"})",
         "invalid args `id` for command `update_history`: command update_history missing required "
         "key id"},
        {&command_update_history, R"({"id":"h1"})",
         "invalid args `text` for command `update_history`: command update_history missing "
         "required key text"},
        {&command_update_history, R"({"id":5,"text":"x"})",
         "invalid args `id` for command `update_history`: "},
        {&command_delete_history, R"({"id":null})",
         "invalid args `id` for command `delete_history`: "},
    };
    // Every case starts from the same seeded stores, so a partial write by a failing command would
    // show in the comparisons below.
    for (const auto& c : cases) {
        TestApp t;
        t.set_dictionary({{"a", "b"}});
        t.set_snippets({{"s", "S"}});
        t.set_history({{"h1", "text", 5}});
        auto r = c.cmd(t.app, args(c.args));
        ASSERT_FALSE(r.ok()) << c.args;
        // rfind from position 0 can only match at the very start, so this checks that the error
        // begins with want.
        EXPECT_EQ(r.error().text.rfind(c.want, 0), 0u) << r.error().text;
        EXPECT_GT(r.error().text.size(), std::string(c.want).size() - 1);
        EXPECT_EQ(t.dictionary(), (std::vector<DictEntry>{{"a", "b"}}));
        EXPECT_EQ(t.snippets(), (std::vector<Snippet>{{"s", "S"}}));
        EXPECT_EQ(t.history(), (std::vector<HistEntry>{{"h1", "text", 5}}));
        // Seeding the stores writes no file, so any file found here could only come from the
        // failing command.
        for (auto f : {"dictionary.json", "snippets.json", "history.json"})
            EXPECT_FALSE(t.file_exists(f));
    }
}

TEST(StoreCommands, ListsAreStoredAndAnsweredExactlyAsSent) {
    TestApp t;
    // Entries mix the object and two-element array forms. An object without from gets an empty
    // from, unknown keys such as x and the top-level extra are ignored, and repeated entries are
    // kept in order.
    EXPECT_EQ(
        answer(
            &command_save_dictionary, t,
            R"({"entries":[{"to":"B","x":1},["a","a"],{"from":"","to":""},["a","a"]],"extra":true})"),
        "null");
    // Every entry is answered as an object with from before to, whatever form or key order it was
    // sent in.
    const std::string dict =
        R"([{"from":"","to":"B"},{"from":"a","to":"a"},{"from":"","to":""},{"from":"a","to":"a"}])";
    EXPECT_EQ(answer(&command_get_dictionary, t), dict);
    // The file must parse back to the list the store holds, so disk and memory agree.
    EXPECT_EQ(parse_dictionary(t.file_text("dictionary.json")).value(), t.dictionary());

    // Expansion comes before trigger in this object, yet the answer puts trigger first, so request
    // key order does not matter.
    EXPECT_EQ(answer(&command_save_snippets, t,
                     R"({"entries":[["x","y"],{"expansion":"E","trigger":"T"}]})"),
              "null");
    EXPECT_EQ(answer(&command_get_snippets, t),
              R"([{"trigger":"x","expansion":"y"},{"trigger":"T","expansion":"E"}])");
    EXPECT_EQ(parse_snippets(t.file_text("snippets.json")).value(), t.snippets());

    // Saving an empty list replaces the four earlier entries rather than keeping them.
    EXPECT_EQ(answer(&command_save_dictionary, t, R"({"entries":[]})"), "null");
    EXPECT_EQ(answer(&command_get_dictionary, t), "[]");
    EXPECT_EQ(t.file_text("dictionary.json"), "[]");
    EXPECT_TRUE(t.shell.events().empty());
}

TEST(StoreCommands, HistoryEdits) {
    // Two entries share the id h2. Update changes only the first of them, while delete removes
    // both.
    const std::vector<HistEntry> start = {
        {"h2", "druhý", 20}, {"h1", "první", 10}, {"h2", "dvojče", 5}};
    struct Case {
        Command cmd;
        const char* args;
        const char* answer;
        std::vector<HistEntry> after;
        // Whether history.json must exist after the command.
        bool written;
    } cases[] = {
        {&command_update_history,
         R"({"id":"h2","text":" nový "})",
         "true",
         {{"h2", " nový ", 20}, {"h1", "první", 10}, {"h2", "dvojče", 5}},
         true},
        {&command_update_history, R"({"id":"H2","text":"x"})", "false", start, false},
        {&command_delete_history, R"({"id":"h2"})", "true", {{"h1", "první", 10}}, true},
        {&command_delete_history, R"({"id":"h9"})", "false", start, false},
        {&command_clear_history, R"({})", "null", {}, true},
    };
    for (const auto& c : cases) {
        TestApp t;
        t.set_history(start);
        t.edit_config([](Config&) {});
        {
            // last_text is set under its own mutex. The last check in the loop shows that no
            // history command touches it.
            std::lock_guard lk(t.state().last_text->mutex);
            t.state().last_text->value = "poslední";
        }
        EXPECT_EQ(answer(c.cmd, t, c.args), c.answer) << c.args;
        EXPECT_EQ(t.history(), c.after) << c.args;
        // A command that finds no matching id answers false and writes no file at all.
        EXPECT_EQ(t.file_exists("history.json"), c.written) << c.args;
        if (c.written) {
            EXPECT_EQ(parse_history(t.file_text("history.json")).value(), c.after);
        }
        EXPECT_EQ(t.state().last_text->value, "poslední");
    }
}

// Clearing counts as a write even when there is nothing to clear.
TEST(StoreCommands, ClearingAnEmptyHistoryStillWritesTheFile) {
    TestApp t;
    EXPECT_EQ(answer(&command_clear_history, t), "null");
    EXPECT_EQ(t.file_text("history.json"), "[]");
}

// The answer object lists id, text and ts in that order, and the number comes back unchanged.
TEST(StoreCommands, HistoryAnswerKeepsFieldOrder) {
    TestApp t;
    t.set_history({{"h1", "a", 1734000000}});
    EXPECT_EQ(answer(&command_get_history, t), R"([{"id":"h1","text":"a","ts":1734000000}])");
}

}  // namespace
}  // namespace pelka
