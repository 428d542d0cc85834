// The list forms of the account, session ids in addresses, the statistics seed
// and the upload lane.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "account/account_http.h"
#include "account/auth_poll.h"
#include "account/first_sync.h"
#include "account/list_forms.h"
#include "account/upload_lane.h"

namespace pelka {
namespace {

// Turns case text into a json::Value. On a parse failure it records a non-fatal failure that names
// the text and returns a default Value, so the reader under test still gets an input and the loop
// goes on.
json::Value parse(const std::string& text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? v.value() : json::Value{};
}

// Writers put members in a fixed order ("from" before "to", "trigger" before "expansion") and keep
// the list order, empty strings included. The upload bodies wrap the list under "pairs" or
// "items", and an empty list still gives the key with [].
TEST(ListForms, WritersKeepFieldOrderAndListOrder) {
    EXPECT_EQ(json::write_compact(dict_entries_to_json({{"z", "a"}, {"", ""}})),
              R"([{"from":"z","to":"a"},{"from":"","to":""}])");
    EXPECT_EQ(json::write_compact(snippets_to_json({{"podpis", "S pozdravem"}})),
              R"([{"trigger":"podpis","expansion":"S pozdravem"}])");
    EXPECT_EQ(dictionary_upload_body({}), R"({"pairs":[]})");
    EXPECT_EQ(snippets_upload_body({{"a", "b"}}), R"({"items":[{"trigger":"a","expansion":"b"}]})");
}

// The want list is compared only when both the reader and the case report success.
struct DictCase {
    const char* json;
    bool ok;
    std::vector<DictEntry> want;
};

// Each entry is either an object with a string "to" or a two-string array. A missing "from" reads
// as "", and unknown members such as "ts" are ignored. A missing, null, numeric or repeated "to",
// an array of one or three items, a stray element, or a top level that is not an array rejects the
// whole list.
TEST(ListForms, DictionaryReader) {
    const DictCase cases[] = {
        {R"([])", true, {}},
        {R"([{"from":"a","to":"b"},["c","d"]])", true, {{"a", "b"}, {"c", "d"}}},
        {R"([{"to":"b"}])", true, {{"", "b"}}},
        {R"([{"from":"a","to":"b","ts":5}])", true, {{"a", "b"}}},
        {R"([{"from":"a"}])", false, {}},
        {R"([{"from":"a","to":null}])", false, {}},
        {R"([{"from":"a","to":5}])", false, {}},
        {R"([{"from":"a","to":"b","to":"c"}])", false, {}},
        {R"([["a"]])", false, {}},
        {R"([["a","b","c"]])", false, {}},
        {R"([{"from":"a","to":"b"},7])", false, {}},
        {R"({"from":"a","to":"b"})", false, {}},
        {R"("text")", false, {}},
    };
    for (const auto& c : cases) {
        auto got = dict_entries_from_json(parse(c.json));
        EXPECT_EQ(got.ok(), c.ok) << c.json;
        if (got.ok() && c.ok) {
            EXPECT_EQ(got.value(), c.want) << c.json;
        }
        // Every rejection must carry a non-empty error text, whatever caused it.
        if (!got.ok()) {
            EXPECT_FALSE(got.error().text.empty());
        }
    }
}

// Unlike dictionary entries, snippet objects need both "trigger" and "expansion". Extra members
// such as "x" are ignored, and the two-string array form is also read.
TEST(ListForms, SnippetReaderNeedsBothMembers) {
    struct Case {
        const char* json;
        bool ok;
    } cases[] = {
        {R"([{"trigger":"a","expansion":"b"},["c","d"]])", true},
        {R"([{"trigger":"a"}])", false},
        {R"([{"expansion":"b"}])", false},
        {R"([["a"]])", false},
        {R"([{"trigger":"a","expansion":"b","x":1}])", true},
    };
    for (const auto& c : cases) EXPECT_EQ(snippets_from_json(parse(c.json)).ok(), c.ok) << c.json;
}

// Only letters, digits, '-', '_' and '~' pass unchanged. '/', '?', '=', '#', '&', space and even
// '.' are percent-encoded, so "../../api/pelka/stats" stays one segment and cannot reach another
// route. An empty id gives an empty segment.
TEST(AccountHttp, SessionIdsCannotChangeTheAddress) {
    struct Case {
        const char* id;
        const char* segment;
    } cases[] = {
        {"abc-123_~", "abc-123_~"},
        {"a/b", "a%2Fb"},
        {"a?b=c#d", "a%3Fb%3Dc%23d"},
        {"..", "%2E%2E"},
        {"../../api/pelka/stats", "%2E%2E%2F%2E%2E%2Fapi%2Fpelka%2Fstats"},
        {"a b&c", "a%20b%26c"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(encode_path_segment(c.id), c.segment) << c.id;
    // Query values escape '&', space and '#', so an id cannot add parameters or cut off the rest
    // of the address.
    EXPECT_EQ(encode_query_value("a&b c#d"), "a%26b%20c%23d");
}

// A blank token is no sign-in, and the no-break space U+00A0 counts as blank too. Spaces around a
// real token do not matter.
TEST(AccountHttp, SignInMeansANonBlankToken) {
    EXPECT_FALSE(has_sign_in(""));
    EXPECT_FALSE(has_sign_in("  \t\n"));
    EXPECT_FALSE(has_sign_in("\u00a0"));
    EXPECT_TRUE(has_sign_in(" t "));
}

// Words are whitespace-separated tokens, and a multibyte word such as "tři" counts once. In these
// cases seconds equal half the word count rounded down, e.g. 5 words give 2 and 1 word gives 0.
// Every entry is a dictation, including one that is only spaces and has 0 words.
TEST(StatsSeed, CountsWordsSecondsAndDictations) {
    struct Case {
        std::vector<std::string> texts;
        uint64_t words, seconds, dictations;
    } cases[] = {
        {{}, 0, 0, 0},          {{"jedna dva tři", "čtyři pět"}, 5, 2, 2},
        {{"a b c d"}, 4, 2, 1}, {{"a b c"}, 3, 1, 1},
        {{"a"}, 1, 0, 1},       {{"   "}, 0, 0, 1},
    };
    for (const auto& c : cases) {
        std::vector<HistEntry> h;
        for (auto& t : c.texts) h.push_back({"h1", t, 1});
        auto s = stats_seed(h);
        EXPECT_EQ(s.words, c.words);
        EXPECT_EQ(s.seconds, c.seconds);
        EXPECT_EQ(s.dictations, c.dictations);
    }
    // The record writes words, seconds and dictations in that order.
    EXPECT_EQ(json::write_compact(json::record_value(StatsSeed{5, 2, 2}, stats_seed_record())),
              R"({"words":5,"seconds":2,"dictations":2})");
}

// While job 1 is held, each newer submit replaces the waiting job, so jobs 2 and 3 never run.
// Their futures still become ready after the replacement runs, and most staying 1 shows no two
// jobs overlapped.
TEST(UploadLane, OneAtATimeAndOnlyTheNewestWaitingRuns) {
    UploadLane lane;
    std::mutex m;
    std::vector<int> ran;
    std::atomic<int> running{0}, most{0};
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    // Each job counts how many run at once, may block on the shared gate, then records its number
    // under the mutex.
    auto job = [&](int n, bool hold) {
        return [&, n, hold] {
            int now = ++running;
            most = std::max(most.load(), now);
            if (hold) gate.wait();
            {
                std::lock_guard lk(m);
                ran.push_back(n);
            }
            --running;
        };
    };
    auto f1 = lane.submit(job(1, true));
    auto f2 = lane.submit(job(2, false));
    auto f3 = lane.submit(job(3, false));
    auto f4 = lane.submit(job(4, false));
    // Job 1 is still held at the gate, so nothing newer can have finished yet.
    EXPECT_EQ(f2.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    // Opening the gate lets job 1 finish, after which the lane runs only the newest waiting job,
    // 4.
    release.set_value();
    f2.wait();  // replaced by 4: ready once 4 has run
    f3.wait();
    f4.wait();
    f1.wait();
    lane.wait_idle();
    EXPECT_EQ(ran, (std::vector<int>{1, 4}));
    EXPECT_EQ(most.load(), 1);
    // A free lane runs the next job at once.
    lane.submit(job(5, false)).wait();
    EXPECT_EQ(ran.back(), 5);
}

}  // namespace
}  // namespace pelka
