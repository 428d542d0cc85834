// Background list uploads, the server statistics and the ordering of config.json
// writes, against the stand-in backend.
#include <gtest/gtest.h>

#include <thread>

#include "account/list_forms.h"
#include "account/server_stats.h"
#include "account/snippet_upload.h"
#include "account/upload_lane.h"
#include "backend_standin.h"
#include "core/file_store.h"
#include "core/shared_config.h"
#include "test_app.h"

namespace pelka {
namespace {

using namespace std::chrono_literals;
using standin::BackendStandin;
using standin::Reply;
using testing::TestApp;

TEST(SnippetUpload, SendsTheWholeListWithTheToken) {
    BackendStandin backend;
    push_snippets(backend.base_url(), "tok", {});
    snippet_uploads().wait_idle();
    auto reqs = backend.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, "/api/pelka/snippets");
    EXPECT_EQ(reqs[0].body, R"({"items":[]})");
    EXPECT_EQ(reqs[0].header("authorization"), "Bearer tok");
    EXPECT_EQ(reqs[0].header("content-type"), "application/json");
}

// While an upload is on its way, later lists wait; only the newest of them is sent.
TEST(SnippetUpload, AnOlderListNeverArrivesLast) {
    BackendStandin backend;
    backend.delay_next("POST", "/api/pelka/snippets", 300ms);
    push_snippets(backend.base_url(), "tok", {{"a", "1"}});
    ASSERT_TRUE(backend.wait_for_requests(1, 2s));
    push_snippets(backend.base_url(), "tok", {{"b", "2"}});
    push_snippets(backend.base_url(), "tok", {{"c", "3"}});
    snippet_uploads().wait_idle();
    auto reqs = backend.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].body, R"({"items":[{"trigger":"a","expansion":"1"}]})");
    EXPECT_EQ(reqs[1].body, R"({"items":[{"trigger":"c","expansion":"3"}]})");
    EXPECT_EQ(backend.snippets("tok"), R"([{"trigger":"c","expansion":"3"}])");
}

TEST(SnippetUpload, AFailedUploadIsSilent) {
    BackendStandin backend;
    backend.script_next("POST", "/api/pelka/snippets", standin::reply(500, "x"));
    push_snippets(backend.base_url(), "tok", {{"a", "1"}});
    push_snippets("http://127.0.0.1:9", "tok", {{"a", "1"}});
    snippet_uploads().wait_idle();
    EXPECT_EQ(backend.snippets("tok"), "[]");
}

class ServerStats : public ::testing::Test {
  protected:
    BackendStandin backend;
    TestApp t{backend.base_url()};
    std::string log() { return t.file_text("Pelka/pelka-log.txt"); }
    static constexpr const char* kLogLine = "stats: server fetch selhal — používám cache";
};

TEST_F(ServerStats, SignedOutAnswersNullEvenWithACache) {
    t.edit_config(
        [](Config& c) { c.last_server_stats = json::parse(R"({"total_words":3})").value(); });
    t.sign_in("  ");
    EXPECT_TRUE(fetch_server_stats(t.app).is_null());
    EXPECT_TRUE(backend.requests().empty());
}

TEST_F(ServerStats, AGoodReplyIsCachedWrittenAndAnswered) {
    t.sign_in("tok");
    backend.set_stats("tok", R"({"total_words":null,"total_dictations":4,"extra":{"x":1}})");
    auto v = fetch_server_stats(t.app);
    EXPECT_EQ(json::write_compact(v),
              R"({"extra":{"x":1},"total_dictations":4,"total_words":null})");
    EXPECT_EQ(t.config().last_server_stats, v);
    EXPECT_EQ(t.stored_config().last_server_stats, v);
    auto reqs = backend.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, "/api/pelka/stats");
    EXPECT_EQ(reqs[0].header("authorization"), "Bearer tok");
    EXPECT_EQ(log().find(kLogLine), std::string::npos);
}

// The window asks every 2.5 s while it is shown: figures equal to the stored ones
// (members in any order) are not written again; new figures are.
TEST_F(ServerStats, OnlyChangedFiguresAreWritten) {
    t.sign_in("tok");
    backend.set_stats("tok", R"({"total_words":5,"total_seconds":70})");
    fetch_server_stats(t.app);
    ASSERT_TRUE(t.file_exists("config.json"));

    std::filesystem::remove(t.dir / "config.json");
    backend.set_stats("tok", R"({"total_seconds":70,"total_words":5})");
    EXPECT_EQ(json::write_compact(fetch_server_stats(t.app)),
              R"({"total_seconds":70,"total_words":5})");
    EXPECT_FALSE(t.file_exists("config.json"));

    backend.set_stats("tok", R"({"total_words":6,"total_seconds":70})");
    fetch_server_stats(t.app);
    EXPECT_EQ(json::write_compact(t.stored_config().last_server_stats),
              R"({"total_seconds":70,"total_words":6})");
}

// Each kind of failure answers the cache (null before any good reply), keeps it,
// writes nothing, and is logged when it follows a good reply.
TEST_F(ServerStats, AnythingElseAnswersTheCacheAndLogsOnce) {
    struct Case {
        Reply reply;
    } cases[] = {
        {standin::reply(500, R"({"total_words":1})")},
        {standin::reply(200, "<html>")},
        {standin::reply(200, R"({"words":1})")},
        {standin::reply(200, R"([{"total_words":1}])")},
    };
    t.sign_in("tok");
    backend.set_stats("tok", R"({"total_words":2})");
    for (auto& c : cases) {
        for (bool cached : {false, true}) {
            fetch_server_stats(t.app);  // a good reply: any earlier failure streak ends
            json::Value cache =
                cached ? json::parse(R"({"total_words":9})").value() : json::Value{};
            t.edit_config([&](Config& conf) { conf.last_server_stats = cache; });
            std::filesystem::remove(t.dir / "Pelka" / "pelka-log.txt");
            std::filesystem::remove(t.dir / "config.json");
            backend.script_next("GET", "/api/pelka/stats", c.reply);
            auto v = fetch_server_stats(t.app);
            EXPECT_EQ(v, cache) << c.reply.body;
            EXPECT_EQ(t.config().last_server_stats, cache);
            auto text = log();
            auto at = text.find(kLogLine);
            EXPECT_NE(at, std::string::npos) << c.reply.body;
            EXPECT_EQ(text.find(kLogLine, at + 1), std::string::npos);
            EXPECT_FALSE(t.file_exists("config.json"));
        }
    }
}

// A server that keeps failing is logged once per streak, not at every fetch; a
// good reply ends the streak.
TEST_F(ServerStats, AFailureStreakIsLoggedOnce) {
    t.sign_in("tok");
    backend.set_stats("tok", R"({"total_words":2})");
    auto lines = [&] {
        size_t n = 0;
        for (auto at = log().find(kLogLine); at != std::string::npos;
             at = log().find(kLogLine, at + 1))
            ++n;
        return n;
    };
    fetch_server_stats(t.app);
    backend.script_next("GET", "/api/pelka/stats", standin::reply(500, "x"));
    fetch_server_stats(t.app);
    backend.script_next("GET", "/api/pelka/stats", standin::reply(200, "<html>"));
    fetch_server_stats(t.app);
    backend.script_next("GET", "/api/pelka/stats", standin::reply(503, "x"));
    EXPECT_EQ(json::write_compact(fetch_server_stats(t.app)), R"({"total_words":2})");
    EXPECT_EQ(lines(), 1u);

    fetch_server_stats(t.app);
    EXPECT_EQ(lines(), 1u);
    t.edit_config([](Config& c) { c.backend_url = "http://127.0.0.1:9"; });
    fetch_server_stats(t.app);
    fetch_server_stats(t.app);
    EXPECT_EQ(lines(), 2u);
}

TEST_F(ServerStats, AFailedWriteStillAnswersTheReply) {
    t.sign_in("tok");
    t.break_config_path();
    auto v = fetch_server_stats(t.app);
    EXPECT_FALSE(v.is_null());
    EXPECT_EQ(t.config().last_server_stats, v);
}

// The copy that is written is taken once the file's writer lock is held: a change
// made while another write holds the file lands in this write.
TEST(SharedConfigWrite, CopiesInsideTheWriterLock) {
    TestApp t;
    std::unique_lock file_lock(file_writer_lock(t.state().config_path));
    std::thread writer([&] { ASSERT_TRUE(save_shared_config(t.app).ok()); });
    std::this_thread::sleep_for(50ms);
    t.sign_in("newer", "newer@example.cz");
    file_lock.unlock();
    writer.join();
    EXPECT_EQ(t.stored_config().auth_token, "newer");
}

}  // namespace
}  // namespace pelka
