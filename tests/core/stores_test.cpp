// The dictionary, snippets and history: reading, the two layouts, and the history rules.
#include "core/stores.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>

#include "core/state.h"
#include "test_env.h"

namespace pelka {
namespace {

using testing_env::fresh_dir;
using testing_env::read_file;

// One parse case: which store parser to run, the input text, and the start of the expected error
// text.
struct ListCase {
    const char* name;
    int list;  // 0 dictionary, 1 snippets, 2 history
    const char* text;
    const char* error;  // "" = readable
};

// Runs the parser for `list` and answers its error text, or "" when the text parsed.
std::string read_error(int list, const char* text) {
    switch (list) {
        case 0: {
            auto r = parse_dictionary(text);
            return r ? "" : r.error().text;
        }
        case 1: {
            auto r = parse_snippets(text);
            return r ? "" : r.error().text;
        }
        default: {
            auto r = parse_history(text);
            return r ? "" : r.error().text;
        }
    }
}

// Parameterised over ListCase, with each case named by its name field.
class ListRead : public ::testing::TestWithParam<ListCase> {};

// Errors are matched by prefix, so a case may give only the first part of a longer message, such
// as "invalid type: map".
TEST_P(ListRead, Outcome) {
    const auto& c = GetParam();
    std::string err = read_error(c.list, c.text);
    if (!*c.error) {
        EXPECT_EQ(err, "");
    } else {
        EXPECT_TRUE(err.starts_with(c.error)) << err;
    }
}

// Dictionary entries may omit "from" but not "to", and may also be written as a [from, to] array
// of exactly two. Unknown keys are ignored even when repeated, but a repeated known key is an
// error. History needs "text" and a non-negative integer "ts" up to the u64 maximum, while its
// "id" may be missing.
INSTANTIATE_TEST_SUITE_P(
    Stores, ListRead,
    ::testing::Values(
        ListCase{"dict_from_absent", 0, R"([{"to":"b"}])", ""},
        ListCase{"dict_to_absent", 0, R"([{"from":"a","to":"b"},{"from":"a"}])",
                 "missing field `to`"},
        ListCase{"dict_array_form", 0, R"([["a","b"],{"to":"c"}])", ""},
        ListCase{"dict_array_short", 0, R"([["a"]])",
                 "invalid length 1, expected struct DictEntry with 2 elements"},
        ListCase{"dict_array_long", 0, R"([["a","b","c"]])",
                 "invalid length 3, expected fewer elements in array"},
        ListCase{"dict_not_record", 0, R"(["a"])",
                 "invalid type: string \"a\", expected struct DictEntry"},
        ListCase{"dict_object_not_list", 0, R"({"from":"a","to":"b"})", "invalid type: map"},
        ListCase{"dict_unknown_keys", 0, R"([{"x":1,"to":"b","x":{"y":[]}}])", ""},
        ListCase{"dict_duplicate", 0, R"([{"to":"b","to":"b"}])", "duplicate field `to`"},
        ListCase{"dict_text_after", 0, R"([] [])", "trailing characters"},
        ListCase{"snippet_needs_trigger", 1, R"([{"expansion":"x"}])", "missing field `trigger`"},
        ListCase{"snippet_needs_expansion", 1, R"([{"trigger":"x"}])", "missing field `expansion`"},
        ListCase{"snippet_array_short", 1, R"([["x"]])",
                 "invalid length 1, expected struct Snippet with 2 elements"},
        ListCase{"history_id_absent", 2, R"([{"text":"a","ts":1}])", ""},
        ListCase{"history_needs_text", 2, R"([{"id":"h1","ts":1}])", "missing field `text`"},
        ListCase{"history_needs_ts", 2, R"([{"id":"h1","text":"a"}])", "missing field `ts`"},
        ListCase{"history_ts_fraction", 2, R"([{"text":"a","ts":1.5}])",
                 "invalid type: floating point `1.5`, expected u64"},
        ListCase{"history_ts_exponent", 2, R"([{"text":"a","ts":1e3}])",
                 "invalid type: floating point"},
        ListCase{"history_ts_negative", 2, R"([{"text":"a","ts":-1}])",
                 "invalid value: integer `-1`, expected u64"},
        ListCase{"history_ts_max", 2, R"([{"text":"a","ts":18446744073709551615}])", ""},
        ListCase{"history_array_short", 2, R"([["h1","a"]])",
                 "invalid length 2, expected struct HistEntry with 3 elements"},
        ListCase{"history_array_long", 2, R"([["h1","a",1,2]])",
                 "invalid length 4, expected fewer elements in array"},
        ListCase{"empty_list", 2, " [] ", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Missing "from" reads as an empty string and extra keys are ignored. Array forms map by position:
// dictionary [from, to], history [id, text, ts].
TEST(Stores, ReadValues) {
    auto d = parse_dictionary(R"([{"to":"b"},["x","y"],{"to":"c","from":"a","note":1}])");
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(*d, (std::vector<DictEntry>{{"", "b"}, {"x", "y"}, {"a", "c"}}));
    auto h = parse_history(R"([{"ts":5,"text":"t"},["h2","u",6]])");
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(*h, (std::vector<HistEntry>{{"", "t", 5}, {"h2", "u", 6}}));
}

// Saved files use two-space indentation with keys on their own lines. Quotes, newlines and tabs
// are escaped while UTF-8 bytes are written as they are, and an empty list is just "[]". The
// snippet is read back to show the tab survives the round trip.
TEST(Stores, StoredLayout) {
    auto dir = fresh_dir();
    save_history_file(dir / "history.json",
                      {{"h1", "Ahoj \"sv\xC4\x9Bte\"\n", 1700000000}, {"h2", "", 0}});
    EXPECT_EQ(read_file(dir / "history.json"),
              "[\n"
              "  {\n"
              "    \"id\": \"h1\",\n"
              "    \"text\": \"Ahoj \\\"sv\xC4\x9Bte\\\"\\n\",\n"
              "    \"ts\": 1700000000\n"
              "  },\n"
              "  {\n"
              "    \"id\": \"h2\",\n"
              "    \"text\": \"\",\n"
              "    \"ts\": 0\n"
              "  }\n"
              "]");
    save_dictionary_file(dir / "dictionary.json", {});
    EXPECT_EQ(read_file(dir / "dictionary.json"), "[]");
    save_snippets_file(dir / "snippets.json", {{"podpis", "S pozdravem\tJan"}});
    EXPECT_EQ(
        read_file(dir / "snippets.json"),
        "[\n  {\n    \"trigger\": \"podpis\",\n    \"expansion\": \"S pozdravem\\tJan\"\n  }\n]");
    auto back = parse_snippets(read_file(dir / "snippets.json"));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->at(0).expansion, "S pozdravem\tJan");
}

TEST(Stores, CompactLists) {
    EXPECT_EQ(write_dict_entries({{"a", "b"}, {"\x01", "\xC3\xA9"}}),
              "[{\"from\":\"a\",\"to\":\"b\"},{\"from\":\"\\u0001\",\"to\":\"\xC3\xA9\"}]");
    EXPECT_EQ(write_dict_entries({}), "[]");
    EXPECT_EQ(write_snippets({{"t", "e"}}), R"([{"trigger":"t","expansion":"e"}])");
    EXPECT_EQ(write_snippets({}), "[]");
}

// Only the exact lower-case "minimal" (3) and "zero" (0) change the capacity. Any other text,
// including other casing, leading spaces or empty, gives 200.
TEST(Stores, HistoryCapacity) {
    const std::pair<const char*, size_t> cases[] = {
        {"minimal", 3},   {"zero", 0},   {"balanced", 200}, {"", 200},
        {"Minimal", 200}, {"ZERO", 200}, {" zero", 200},
    };
    for (const auto& [privacy, want] : cases) EXPECT_EQ(history_capacity(privacy), want) << privacy;
}

// 1000 ids in a row must all differ and fit "h" plus hex digits. The time part never starts with
// zero, since the current time is not zero.
TEST(Stores, HistoryIds) {
    const std::regex form("h[0-9a-f]+");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        std::string id = new_history_id();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        EXPECT_FALSE(id.starts_with("h0")) << id;  // no leading zeros on the time
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

// The id is "h", then the nanoseconds in hex with no padding, then the counter in hex with no
// padding. For example, 0x1f and 0 give "h1f0". Values above 64 bits keep every digit: 2^64|0xabc
// gives "10000000000000abc".
TEST(Stores, HistoryIdForm) {
    const unsigned __int128 big = (static_cast<unsigned __int128>(1) << 64) | 0xabc;
    const std::tuple<unsigned __int128, uint64_t, const char*> cases[] = {
        {0, 0, "h00"},
        {0x1f, 0, "h1f0"},
        {0x188c2f1e5a3b7c00, 0x2a, "h188c2f1e5a3b7c002a"},  // same nanosecond,
        {0x188c2f1e5a3b7c00, 0x2b, "h188c2f1e5a3b7c002b"},  // next counter value
        {big, UINT64_MAX, "h10000000000000abcffffffffffffffff"},
    };
    for (const auto& [ns, counter, want] : cases) EXPECT_EQ(format_history_id(ns, counter), want);
}

// Words are counted over all entries together: "jedna  dva" (2) plus " tri\tctyri\npet " (3) gives
// 5. Unicode white space such as no-break and ideographic spaces separates words, but a zero-width
// space does not.
TEST(Stores, CountHistoryWords) {
    EXPECT_EQ(count_history_words({}), 0u);
    EXPECT_EQ(count_history_words({{"", "jedna  dva", 0}, {"", " tri\tctyri\npet ", 0}}), 5u);
    const std::pair<const char*, uint64_t> cases[] = {
        {"", 0},
        {"   \t\n ", 0},
        {"slovo", 1},
        {"a\xC2\xA0"
         "b",
         2},  // no-break space
        {"a\xE2\x80\x83"
         "b",
         2},  // em space
        {"a\xE3\x80\x80"
         "b",
         2},  // ideographic space
        {"a\xE2\x80\xA8"
         "b",
         2},  // line separator
        {"a\xC2\x85"
         "b",
         2},  // next line
        {"a\xE2\x80\x8B"
         "b",
         1},  // zero width space is not white space
        {"\xC5\xBEluou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88", 2},
    };
    for (const auto& [text, want] : cases) {
        EXPECT_EQ(count_history_words({{"", text, 0}}), want) << text;
    }
}

// ---- record_history -----------------------------------------------------------

struct HistoryFixture : ::testing::Test {
    // Each test gets a new PelkaState whose history file lies under its own fresh folder.
    AppHandle app;
    void SetUp() override {
        app.state = std::make_shared<PelkaState>();
        app.state->history_path = fresh_dir() / "Pelka" / "history.json";
    }
    void set_privacy(const char* p) { app.state->config->value.privacy = p; }
    // Adds n entries "old0" to "old(n-1)" in that order. Since new records go to the front, "old0"
    // ends up right after them.
    void fill(size_t n) {
        auto& list = app.state->history->value;
        for (size_t i = 0; i < n; ++i) list.push_back({"old" + std::to_string(i), "t", i});
    }
    std::vector<HistEntry>& history() { return app.state->history->value; }
    // Reads the saved history file back; it assumes the file parses.
    std::vector<HistEntry> stored() { return *parse_history(read_file(app.state->history_path)); }
};

// Each record goes to the front with its own id and a ts in seconds within 5 of the start of the
// test. The file matches memory, and last_text holds the latest text.
TEST_F(HistoryFixture, RecordsNewestFirstAndWritesTheFile) {
    auto before = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    record_history(app, "první");
    record_history(app, "druhá");
    ASSERT_EQ(history().size(), 2u);
    EXPECT_EQ(history()[0].text, "druhá");
    EXPECT_EQ(history()[1].text, "první");
    EXPECT_NE(history()[0].id, history()[1].id);
    EXPECT_GE(history()[0].ts, static_cast<uint64_t>(before));
    EXPECT_LE(history()[0].ts, static_cast<uint64_t>(before) + 5);
    EXPECT_EQ(stored(), history());
    EXPECT_EQ(app.state->last_text->value, "druhá");
}

// With "zero" capacity, recording clears both the list and the file, yet last_text still gets the
// text.
TEST_F(HistoryFixture, ZeroPrivacyEmptiesTheHistory) {
    set_privacy("zero");
    fill(4);
    record_history(app, "tajné");
    EXPECT_TRUE(history().empty());
    EXPECT_EQ(read_file(app.state->history_path), "[]");
    EXPECT_EQ(app.state->last_text->value, "tajné");
}

// The new entry goes first and the oldest are dropped beyond the capacity. "minimal" with 3 stored
// keeps new, old0 and old1, and "balanced" with 200 drops old199. "Minimal" is not recognised, so
// its capacity is 200 and all 3 old entries plus the new one stay.
TEST_F(HistoryFixture, CapacityKeepsTheNewest) {
    const std::tuple<const char*, size_t, size_t> cases[] = {
        {"minimal", 3, 3}, {"balanced", 200, 200}, {"Minimal", 3, 4}};
    for (const auto& [privacy, stored_before, want] : cases) {
        history().clear();
        set_privacy(privacy);
        fill(stored_before);
        record_history(app, "nový");
        ASSERT_EQ(history().size(), want) << privacy;
        EXPECT_EQ(history().front().text, "nový");
        EXPECT_EQ(history()[1].id, "old0");
        EXPECT_EQ(history().back().id, "old" + std::to_string(want - 2)) << privacy;
        EXPECT_EQ(stored().size(), want);
    }
}

// A folder sits where the file should go, so the write fails. The entry is still kept in memory.
TEST_F(HistoryFixture, AFailedWriteKeepsTheEntryInMemory) {
    std::filesystem::create_directories(app.state->history_path);  // a folder where the file goes
    record_history(app, "text");
    EXPECT_EQ(history().size(), 1u);
}

}  // namespace
}  // namespace pelka
