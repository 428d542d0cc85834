// Completing a sign-in and the first sync with the account, against the
// stand-in backend: what is stored, sent, merged and uploaded, and in which order.
#include <gtest/gtest.h>

#include "account/auth_poll.h"
#include "account/first_sync.h"
#include "account/list_forms.h"
#include "account/upload_lane.h"
#include "backend_standin.h"
#include "test_app.h"

namespace pelka {
namespace {

using standin::BackendStandin;
using standin::Reply;
using testing::TestApp;

// Request order of a complete first sync: the poll, the stats seed, then the dictionary and the
// snippets, each downloaded and then uploaded.
const std::vector<std::string> kFullSync = {
    "GET /auth/poll/s1",          "POST /api/pelka/stats/seed", "GET /api/pelka/dictionary",
    "POST /api/pelka/dictionary", "GET /api/pelka/snippets",    "POST /api/pelka/snippets",
};

class FirstSync : public ::testing::Test {
  protected:
    BackendStandin backend;
    TestApp t{backend.base_url()};

    // Local and server lists overlap on purpose. The local dictionary holds a duplicate, and the
    // server's mixes object and array pairs, a pair with no from, and a repeated pair.
    void SetUp() override {
        t.set_history({{"h2", "jedna dva tři", 200}, {"h1", "čtyři pět", 100}});
        t.set_dictionary({{"pelka", "Pelka"}, {"dup", "x"}, {"dup", "x"}});
        t.set_snippets({{"podpis", "S pozdravem"}});
        backend.set_dictionary(
            "tok", R"([{"from":"dup","to":"x"},["nové","Nové"],{"to":"T"},["nové","Nové"]])");
        backend.set_snippets("tok", R"([{"trigger":"podpis","expansion":"Jinak"}])");
        backend.verify("s1", "tok", "ja@example.cz");
    }
};

TEST_F(FirstSync, StoresTheSignInMergesBothWaysAndAnnounces) {
    auto r = auth_poll(t.app, "s1");
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(*r, (AuthPollResult{"verified", "ja@example.cz"}));

    EXPECT_EQ(backend.request_lines(), kFullSync);
    for (auto& req : backend.requests()) {
        // Only paths under /api/pelka/ carry the bearer token; the poll goes without it, and no
        // request carries a device id header.
        const bool api = req.path.rfind("/api/pelka/", 0) == 0;
        EXPECT_EQ(req.header("authorization"), api ? "Bearer tok" : "") << req.target;
        EXPECT_EQ(req.header("x-pelka-device-id"), "");
    }
    ASSERT_EQ(backend.seeds("tok").size(), 1u);
    // Seed from the two history entries: 3 plus 2 words, and 2 dictations.
    EXPECT_EQ(backend.seeds("tok")[0], R"({"words":5,"seconds":2,"dictations":2})");

    // The local list keeps its order and its duplicates. From the server, only what is missing is
    // appended, once each: the server's dup pair is already present, the repeated pair comes in
    // once, and the pair without from gets an empty from.
    const std::vector<DictEntry> merged_dict = {
        {"pelka", "Pelka"}, {"dup", "x"}, {"dup", "x"}, {"nové", "Nové"}, {"", "T"}};
    // Snippets with the same trigger but different expansions are both kept.
    const std::vector<Snippet> merged_snippets = {{"podpis", "S pozdravem"}, {"podpis", "Jinak"}};
    EXPECT_EQ(t.dictionary(), merged_dict);
    EXPECT_EQ(t.snippets(), merged_snippets);
    // The merged lists are what is uploaded and what is written to the local files.
    EXPECT_EQ(backend.dictionary("tok"), json::write_compact(dict_entries_to_json(merged_dict)));
    EXPECT_EQ(backend.snippets("tok"), json::write_compact(snippets_to_json(merged_snippets)));
    EXPECT_EQ(parse_dictionary(t.file_text("dictionary.json")).value(), merged_dict);
    EXPECT_EQ(parse_snippets(t.file_text("snippets.json")).value(), merged_snippets);

    Config stored = t.stored_config();
    EXPECT_EQ(stored.auth_token, "tok");
    EXPECT_EQ(stored.auth_email, "ja@example.cz");
    EXPECT_TRUE(stored.stats_seeded);

    auto events = t.shell.events();
    // Announced in this order: the signed-in address, then each synced list, then the stats.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].name, "pelka://auth");
    EXPECT_EQ(events[0].payload, R"("ja@example.cz")");
    EXPECT_EQ(events[1].name, "pelka://dictionary-synced");
    EXPECT_EQ(events[1].payload, json::write_compact(dict_entries_to_json(merged_dict)));
    EXPECT_EQ(events[2].name, "pelka://snippets-synced");
    EXPECT_EQ(events[2].payload, json::write_compact(snippets_to_json(merged_snippets)));
    EXPECT_EQ(events[3].name, "pelka://stats-synced");
}

// A second poll repeats both merges but skips the seed POST, and merging an already merged list
// changes nothing.
TEST_F(FirstSync, PollingAgainMergesAgainButSeedsOnce) {
    ASSERT_TRUE(auth_poll(t.app, "s1").ok());
    auto dict_after_first = t.dictionary();
    t.shell.clear();
    backend.http().clear_requests();
    ASSERT_TRUE(auth_poll(t.app, "s1").ok());
    EXPECT_EQ(backend.request_lines(),
              (std::vector<std::string>{"GET /auth/poll/s1", "GET /api/pelka/dictionary",
                                        "POST /api/pelka/dictionary", "GET /api/pelka/snippets",
                                        "POST /api/pelka/snippets"}));
    EXPECT_EQ(backend.seeds("tok").size(), 1u);
    EXPECT_EQ(t.dictionary(), dict_after_first);
    EXPECT_EQ(t.event_names(),
              (std::vector<std::string>{"pelka://auth", "pelka://dictionary-synced",
                                        "pelka://snippets-synced", "pelka://stats-synced"}));
}

// A seed answered with 500 is still recorded as done, in memory and in the stored config, and the
// sync goes on.
TEST_F(FirstSync, ARefusedSeedStillCountsAsSeeded) {
    backend.script_next("POST", "/api/pelka/stats/seed", standin::reply(500, "{}"));
    ASSERT_TRUE(auth_poll(t.app, "s1").ok());
    EXPECT_TRUE(t.config().stats_seeded);
    EXPECT_TRUE(t.stored_config().stats_seeded);
    EXPECT_EQ(backend.request_lines(), kFullSync);
}

// A server list that cannot be had is not an empty list: the local list must
// not be uploaded over the account's, and nothing local changes for it.
TEST_F(FirstSync, AnUnusableServerDictionarySkipsOnlyTheDictionary) {
    // Each case is a dictionary reply that must be refused: an error status even with a
    // usable-looking body, an unauthorized answer, non-JSON, pairs given as an object, a wrong
    // key, a pair without to, and a bare array as the whole body.
    struct Case {
        Reply reply;
    } cases[] = {
        {standin::reply(500, R"({"pairs":[]})")},
        {standin::reply(401, R"({"error":"unauthorized"})")},
        {standin::reply(200, "<html>")},
        {standin::reply(200, R"({"pairs":{"from":"a","to":"b"}})")},
        {standin::reply(200, R"({"items":[]})")},
        {standin::reply(200, R"({"pairs":[{"from":"a"}]})")},
        {standin::reply(200, R"([])")},
    };
    for (auto& c : cases) {
        // Each case gets a fresh backend and app, so no case sees another's state.
        BackendStandin b;
        TestApp app(b.base_url());
        app.set_dictionary({{"místní", "Místní"}});
        app.set_snippets({{"s", "S"}});
        b.set_dictionary("tok", R"([["serverové","Serverové"]])");
        b.verify("s1", "tok", "ja@example.cz");
        b.script_next("GET", "/api/pelka/dictionary", c.reply);
        auto r = auth_poll(app.app, "s1");
        ASSERT_TRUE(r.ok()) << c.reply.body;
        // No dictionary POST follows the refused GET, while the snippets sync as usual.
        EXPECT_EQ(b.request_lines(),
                  (std::vector<std::string>{"GET /auth/poll/s1", "POST /api/pelka/stats/seed",
                                            "GET /api/pelka/dictionary", "GET /api/pelka/snippets",
                                            "POST /api/pelka/snippets"}))
            << c.reply.body;
        EXPECT_EQ(b.dictionary("tok"), R"([["serverové","Serverové"]])");
        EXPECT_EQ(app.dictionary(), (std::vector<DictEntry>{{"místní", "Místní"}}));
        // The local file is not written at all, and no dictionary-synced event is sent.
        EXPECT_FALSE(app.file_exists("dictionary.json"));
        EXPECT_EQ(app.event_names(),
                  (std::vector<std::string>{"pelka://auth", "pelka://snippets-synced",
                                            "pelka://stats-synced"}));
    }
}

TEST_F(FirstSync, AnUnusableServerSnippetListSkipsOnlyTheSnippets) {
    // The mirror case: a 503 snippet list stops only the snippet upload, the snippet merge and the
    // snippets event.
    backend.script_next("GET", "/api/pelka/snippets", standin::reply(503, R"({"items":[]})"));
    ASSERT_TRUE(auth_poll(t.app, "s1").ok());
    EXPECT_EQ(backend.request_lines(),
              (std::vector<std::string>{"GET /auth/poll/s1", "POST /api/pelka/stats/seed",
                                        "GET /api/pelka/dictionary", "POST /api/pelka/dictionary",
                                        "GET /api/pelka/snippets"}));
    EXPECT_EQ(backend.snippets("tok"), R"([{"trigger":"podpis","expansion":"Jinak"}])");
    EXPECT_EQ(t.snippets(), (std::vector<Snippet>{{"podpis", "S pozdravem"}}));
    EXPECT_EQ(t.event_names(),
              (std::vector<std::string>{"pelka://auth", "pelka://dictionary-synced",
                                        "pelka://stats-synced"}));
}

// An empty list stored on the server counts as usable, so the local list, duplicates included, is
// uploaded over it.
TEST_F(FirstSync, AnEmptyServerListReceivesTheLocalList) {
    backend.set_dictionary("tok", "[]");
    ASSERT_TRUE(auth_poll(t.app, "s1").ok());
    EXPECT_EQ(backend.dictionary("tok"), json::write_compact(dict_entries_to_json(
                                             {{"pelka", "Pelka"}, {"dup", "x"}, {"dup", "x"}})));
}

TEST(FirstSyncAlone, NothingWithoutASignIn) {
    BackendStandin backend;
    TestApp t(backend.base_url());
    // A token of whitespace only counts as not signed in: nothing is sent or announced, and
    // nothing is marked seeded.
    t.sign_in(" \t ");
    first_sync(t.app);
    EXPECT_TRUE(backend.requests().empty());
    EXPECT_TRUE(t.shell.events().empty());
    EXPECT_FALSE(t.config().stats_seeded);
}

// With no history the seed is still sent, with every count at zero.
TEST(FirstSyncAlone, EmptyHistorySeedsZeros) {
    BackendStandin backend;
    TestApp t(backend.base_url());
    t.sign_in("tok");
    first_sync(t.app);
    ASSERT_EQ(backend.seeds("tok").size(), 1u);
    EXPECT_EQ(backend.seeds("tok")[0], R"({"words":0,"seconds":0,"dictations":0})");
}

}  // namespace
}  // namespace pelka
