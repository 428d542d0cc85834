// Command arms that reach the backend, against the stand-in: the answers the
// pages receive and the uploads that saved lists start.
#include <gtest/gtest.h>

#include "account/upload_lane.h"
#include "backend_standin.h"
#include "platform/fake/fake_desktop.h"
#include "platform/opener.h"
#include "shell/auth_commands.h"
#include "shell/store_commands.h"
#include "test_app.h"

namespace pelka {
namespace {

using standin::BackendStandin;
using testing::TestApp;

// Parses the JSON text written in a test and unwraps the result; the tests pass only well-formed
// text.
json::Value args(const std::string& text) {
    return json::parse(text).value();
}

TEST(CommandsWithBackend, SignInAnswers) {
    BackendStandin backend;
    // The base URL ends in a slash, yet the URL that gets opened reads
    // ".../auth/google?session_id=g1" with a single slash.
    TestApp t(backend.base_url() + "/");
    // Session ids are handed out in queue order: the magic-link request gets "s1" and the Google
    // start gets "g1".
    backend.queue_session_id("s1");
    backend.queue_session_id("g1");
    EXPECT_EQ(command_auth_request_magic_link(t.app, args(R"({"email":"ja@example.cz"})")).value(),
              R"("s1")");
    platform::FakeOpener opener;
    EXPECT_EQ(command_auth_google_start(t.app, &opener, json::Value::object()).value(), R"("g1")");
    EXPECT_EQ(opener.opened(),
              std::vector<std::string>{backend.base_url() + "/auth/google?session_id=g1"});
    // Before the backend verifies "s1", polling answers pending with an empty email. After verify,
    // it answers verified, and the status that follows shows the user signed in with that email.
    EXPECT_EQ(command_auth_poll(t.app, args(R"({"sessionId":"s1"})")).value(),
              R"({"status":"pending","email":""})");
    backend.verify("s1", "tok", "ja@example.cz");
    EXPECT_EQ(command_auth_poll(t.app, args(R"({"sessionId":"s1"})")).value(),
              R"({"status":"verified","email":"ja@example.cz"})");
    EXPECT_EQ(command_auth_status(t.app, json::Value::object()).value(),
              R"({"email":"ja@example.cz","logged_in":true})");
    // A new account's stats come back with all three counters at zero.
    EXPECT_EQ(command_fetch_server_stats(t.app, json::Value::object()).value(),
              R"({"total_dictations":0,"total_seconds":0,"total_words":0})");
}

// A save while signed in uploads once, with a bearer header. After logout, and again with a token
// of only blanks, saves still write snippets.json locally but make no request.
TEST(CommandsWithBackend, SavedSnippetsGoToTheAccountOnlyWhenSignedIn) {
    BackendStandin backend;
    TestApp t(backend.base_url());
    t.sign_in("tok");
    ASSERT_TRUE(command_save_snippets(t.app, args(R"({"entries":[["a","b"]]})")).ok());
    // Uploads go through a background lane, so the test waits for it to go idle before it looks at
    // the backend.
    snippet_uploads().wait_idle();
    EXPECT_EQ(backend.snippets("tok"), R"([{"trigger":"a","expansion":"b"}])");
    ASSERT_EQ(backend.requests().size(), 1u);
    EXPECT_EQ(backend.requests()[0].header("authorization"), "Bearer tok");

    // Clears the recorded requests, so the emptiness check below covers only the signed-out saves.
    backend.http().clear_requests();
    ASSERT_TRUE(command_auth_logout(t.app, json::Value::object()).ok());
    ASSERT_TRUE(command_save_snippets(t.app, args(R"({"entries":[]})")).ok());
    t.sign_in("   ");
    ASSERT_TRUE(command_save_snippets(t.app, args(R"({"entries":[]})")).ok());
    snippet_uploads().wait_idle();
    EXPECT_TRUE(backend.requests().empty());
    EXPECT_EQ(t.file_text("snippets.json"), "[]");
}

TEST(CommandsWithBackend, SavedDictionaryGoesToTheAccount) {
    BackendStandin backend;
    TestApp t(backend.base_url() + "/");
    t.sign_in("tok");
    ASSERT_TRUE(command_save_dictionary(t.app, args(R"({"entries":[]})")).ok());
    dictionary_uploads().wait_idle();
    ASSERT_EQ(backend.requests().size(), 1u);
    EXPECT_EQ(backend.requests()[0].target, "/api/pelka/dictionary");
    // Empty entries are sent as an empty "pairs" array. A filled list is stored as from/to
    // objects, as the overlapping-saves test shows.
    EXPECT_EQ(backend.requests()[0].body, R"({"pairs":[]})");
    EXPECT_EQ(backend.requests()[0].header("authorization"), "Bearer tok");
}

// Saves that come while an upload is on its way wait for it; only the newest
// list follows, so the account ends with the list saved last.
TEST(CommandsWithBackend, OverlappingSavesReachTheAccountInOrder) {
    using namespace std::chrono_literals;
    BackendStandin backend;
    TestApp t(backend.base_url());
    t.sign_in("tok");
    // The delays keep both first uploads in flight, so saves "2" and "3" arrive while those
    // uploads are still pending.
    backend.delay_next("POST", "/api/pelka/dictionary", 300ms);
    backend.delay_next("POST", "/api/pelka/snippets", 300ms);
    ASSERT_TRUE(command_save_dictionary(t.app, args(R"({"entries":[["a","1"]]})")).ok());
    ASSERT_TRUE(command_save_snippets(t.app, args(R"({"entries":[["a","1"]]})")).ok());
    // Waits up to 2 s until both first uploads have reached the backend, so that the next saves
    // really overlap them.
    ASSERT_TRUE(backend.wait_for_requests(2, 2s));
    for (const char* n : {"2", "3"}) {
        std::string list = std::string(R"({"entries":[["a",")") + n + R"("]]})";
        ASSERT_TRUE(command_save_dictionary(t.app, args(list)).ok());
        ASSERT_TRUE(command_save_snippets(t.app, args(list)).ok());
    }
    dictionary_uploads().wait_idle();
    snippet_uploads().wait_idle();
    // Two requests per list: the first save and then the newest one ("3"). The pending "2" is
    // replaced before it is ever sent.
    EXPECT_EQ(backend.requests_to("/api/pelka/dictionary").size(), 2u);
    EXPECT_EQ(backend.requests_to("/api/pelka/snippets").size(), 2u);
    EXPECT_EQ(backend.dictionary("tok"), R"([{"from":"a","to":"3"}])");
    EXPECT_EQ(backend.snippets("tok"), R"([{"trigger":"a","expansion":"3"}])");
}

}  // namespace
}  // namespace pelka
