// Sign-in requests and polling against the stand-in backend.
#include <gtest/gtest.h>

#include "account/auth_poll.h"
#include "account/sign_in.h"
#include "backend_standin.h"
#include "test_app.h"

namespace pelka {
namespace {

using standin::BackendStandin;
using standin::Reply;
using testing::TestApp;

// Takes only a status and a body, which is passed unchanged, so cases can send HTML or an empty
// body despite the name.
Reply json_reply(int status, std::string body) {
    return standin::reply(status, std::move(body));
}

// The "///" appended to the base address still yields the target "/auth/magic-link", so trailing
// slashes are dropped before the path is joined. An empty address is sent as is, and the request
// carries no authorization or device-id header.
TEST(MagicLink, SendsTheAddressAndAnswersTheSessionId) {
    BackendStandin backend;
    TestApp t(backend.base_url() + "///");
    backend.queue_session_id("s-42");
    auto id = auth_request_magic_link(t.app, "");
    ASSERT_TRUE(id.ok()) << id.error().text;
    EXPECT_EQ(*id, "s-42");
    auto reqs = backend.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].target, "/auth/magic-link");
    EXPECT_EQ(reqs[0].body, R"({"email":""})");
    EXPECT_EQ(reqs[0].header("content-type"), "application/json");
    EXPECT_EQ(reqs[0].header("authorization"), "");
    EXPECT_EQ(reqs[0].header("x-pelka-device-id"), "");
    EXPECT_TRUE(t.shell.events().empty());
}

// A non-2xx reply gives the fixed prefix followed by the body, even an empty one (404). A body
// that is not JSON fails with some reader text. A non-string session_id, or an array at the top,
// gives the missing-id text, while an empty-string id is accepted and returned.
TEST(MagicLink, FailureAnswers) {
    struct Case {
        Reply reply;
        std::string want_error;  // empty: an error of the reader, any text
        std::string want_id;
    } cases[] = {
        {json_reply(404, ""), "Odeslání odkazu selhalo: ", ""},
        {json_reply(500, "přetíženo"), "Odeslání odkazu selhalo: přetíženo", ""},
        {json_reply(200, "<html>"), "", ""},
        {json_reply(200, R"({"session_id":5})"), "chybí session_id", ""},
        {json_reply(200, R"(["session_id"])"), "chybí session_id", ""},
        {json_reply(200, R"({"session_id":""})"), "-", ""},
    };
    for (auto& c : cases) {
        BackendStandin backend;
        TestApp t(backend.base_url());
        backend.script_next("POST", "/auth/magic-link", c.reply);
        auto id = auth_request_magic_link(t.app, "a@b.cz");
        // "-" marks the one case that must succeed and answer want_id.
        if (c.want_error == "-") {
            ASSERT_TRUE(id.ok());
            EXPECT_EQ(*id, c.want_id);
        } else {
            ASSERT_FALSE(id.ok()) << c.reply.body;
            if (!c.want_error.empty()) {
                EXPECT_EQ(id.error().text, c.want_error);
            } else {
                EXPECT_FALSE(id.error().text.empty());
            }
        }
    }
}

// The test treats this address as unreachable. Only a non-empty client error is required.
TEST(MagicLink, UnreachableBackendAnswersTheClientError) {
    TestApp t("http://127.0.0.1:9");
    auto id = auth_request_magic_link(t.app, "a@b.cz");
    ASSERT_FALSE(id.ok());
    EXPECT_FALSE(id.error().text.empty());
}

// The id comes back raw but is query-encoded in the opened page. '.' stays while space, '&', '/',
// '?' and '#' are escaped, so "a b&c/..?#" becomes "a%20b%26c%2F..%3F%23". The only request sent
// is POST /auth/session with "{}". The page itself goes through the callback.
TEST(GoogleStart, OpensTheSignInPageWithTheIdEncoded) {
    BackendStandin backend;
    TestApp t(backend.base_url() + "/");
    backend.queue_session_id("a b&c/..?#");
    std::vector<std::string> opened;
    auto id = auth_google_start(t.app, [&](const std::string& u) { opened.push_back(u); });
    ASSERT_TRUE(id.ok()) << id.error().text;
    EXPECT_EQ(*id, "a b&c/..?#");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], backend.base_url() + "/auth/google?session_id=a%20b%26c%2F..%3F%23");
    auto reqs = backend.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, "/auth/session");
    EXPECT_EQ(reqs[0].body, "{}");
}

// A failed session start, whether a non-2xx reply or a reply without session_id, never calls the
// callback, so no page is opened.
TEST(GoogleStart, NoPageWithoutASessionId) {
    struct Case {
        Reply reply;
        std::string want;
    } cases[] = {
        {json_reply(503, "dole"), "Google login selhal: dole"},
        {json_reply(200, R"({"id":"x"})"), "chybí session_id"},
    };
    for (auto& c : cases) {
        BackendStandin backend;
        TestApp t(backend.base_url());
        backend.script_next("POST", "/auth/session", c.reply);
        int opened = 0;
        auto id = auth_google_start(t.app, [&](const std::string&) { ++opened; });
        ASSERT_FALSE(id.ok());
        EXPECT_EQ(id.error().text, c.want);
        EXPECT_EQ(opened, 0);
    }
}

// Every state other than lowercase "verified" comes back as sent, including "Verified" and a 410
// with a JSON body. A missing or non-string status reads as "pending", a non-string email as
// empty, and a non-object body as pending. None of these touch the stored token, write
// config.json, raise shell events or send a second request.
TEST(Poll, AnswersEveryStateButVerifiedAsItIs) {
    struct Case {
        int status;
        std::string body;
        AuthPollResult want;
    } cases[] = {
        {200, R"({"status":"pending"})", {"pending", ""}},
        {200, R"({})", {"pending", ""}},
        {200, R"({"status":"Verified","email":"x@y.cz","token":"t"})", {"Verified", "x@y.cz"}},
        {410, R"({"status":"expired"})", {"expired", ""}},
        {200, R"({"status":7,"email":null})", {"pending", ""}},
        {200, R"([1,2])", {"pending", ""}},
    };
    for (auto& c : cases) {
        BackendStandin backend;
        TestApp t(backend.base_url());
        t.sign_in("old-token", "old@example.cz");
        backend.set_poll_reply("s1", c.status, c.body);
        auto r = auth_poll(t.app, "s1");
        ASSERT_TRUE(r.ok()) << c.body << ": " << r.error().text;
        EXPECT_EQ(*r, c.want) << c.body;
        EXPECT_EQ(t.config().auth_token, "old-token");
        EXPECT_FALSE(t.file_exists("config.json"));
        EXPECT_TRUE(t.shell.events().empty());
        EXPECT_EQ(backend.requests().size(), 1u);
    }
}

// A 502 with an HTML body is an error, not a poll state.
TEST(Poll, AnErrorPageIsAnError) {
    BackendStandin backend;
    TestApp t(backend.base_url());
    backend.script_next("GET", "/auth/poll/s1",
                        standin::reply(502, "<html>Bad gateway</html>", "text/html"));
    auto r = auth_poll(t.app, "s1");
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().text.empty());
}

// Each awkward id travels as one path segment. The backend sees "/auth/poll/" plus the decoded id
// and an empty query, so '?', '#', '/' and ".." cannot reach the query or another route.
TEST(Poll, SessionIdIsOnePathSegment) {
    for (std::string id : {"a/b", "x?y=1", "x#y", "..", "../session", "a b"}) {
        BackendStandin backend;
        TestApp t(backend.base_url());
        backend.set_poll_reply(id, 200, R"({"status":"pending","email":"found"})");
        auto r = auth_poll(t.app, id);
        ASSERT_TRUE(r.ok()) << id << ": " << r.error().text;
        EXPECT_EQ(r->email, "found") << id;
        auto reqs = backend.requests();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].path, "/auth/poll/" + id);
        EXPECT_EQ(reqs[0].query, "");
    }
}

// A verified reply needs a non-blank string token. A missing, null or whitespace-only token
// answers the missing-token text and keeps the old token, email, file and events unchanged.
TEST(Poll, VerifiedWithoutATokenStoresNothing) {
    for (std::string body : {R"({"status":"verified","email":"n@example.cz"})",
                             R"({"status":"verified","email":"n@example.cz","token":null})",
                             R"({"status":"verified","email":"n@example.cz","token":"  "})"}) {
        BackendStandin backend;
        TestApp t(backend.base_url());
        t.sign_in("kept-token", "kept@example.cz");
        backend.set_poll_reply("s1", 200, body);
        auto r = auth_poll(t.app, "s1");
        ASSERT_FALSE(r.ok()) << body;
        EXPECT_EQ(r.error().text, "chybí token");
        EXPECT_EQ(t.config().auth_token, "kept-token");
        EXPECT_EQ(t.config().auth_email, "kept@example.cz");
        EXPECT_FALSE(t.file_exists("config.json"));
        EXPECT_TRUE(t.shell.events().empty());
        EXPECT_EQ(backend.requests().size(), 1u);
    }
}

// The sign-in calls go only over HTTPS or to this computer; anything else is
// refused before a request is sent, with a text that names the server.
TEST(SignInAddress, HttpsOrThisComputerOnly) {
    BackendStandin backend;
    // The port is the text after the last ':' of the base address. It is reused so that other
    // spellings of the host reach the same server.
    const std::string port = backend.base_url().substr(backend.base_url().rfind(':') + 1);
    const std::string kRefused = "Přihlášení je možné jen přes zabezpečené spojení (HTTPS)";
    enum class Call { MagicLink, Google, Poll };
    enum class Want { Reaches, Allowed, Refused };  // Allowed: passes the rule, no server there
    struct Case {
        std::string backend_url;
        Want want;
    };
    const Case cases[] = {
        {backend.base_url(), Want::Reaches},
        {"http://localhost:" + port + "/", Want::Reaches},
        {"HTTP://127.0.0.1:" + port, Want::Reaches},
        {"https://127.0.0.1:1", Want::Allowed},
        {"https://[::1]:1", Want::Allowed},
        {"http://example.com", Want::Refused},
        {"http://192.168.1.10:" + port, Want::Refused},
        {"http://127.0.0.1.example.com:" + port, Want::Refused},
        {"http://[::ffff:127.0.0.1]:" + port, Want::Refused},
        {"ftp://127.0.0.1:" + port, Want::Refused},
        {"pelka-app://localhost", Want::Refused},
        {"", Want::Refused},
    };
    for (Call call : {Call::MagicLink, Call::Google, Call::Poll}) {
        for (const auto& c : cases) {
            const std::string name = std::to_string(static_cast<int>(call)) + " " + c.backend_url;
            // The backend is shared by all cases, so its request log is cleared each time to make
            // the "nothing sent" checks see only this case.
            backend.http().clear_requests();
            // Each case re-arms a session id and a verified poll for "s-1", so every Reaches case
            // succeeds whichever call runs.
            backend.queue_session_id("s-1");
            backend.verify("s-1", "new-token", "new@example.cz");
            TestApp t(c.backend_url);
            t.sign_in("old-token", "old@example.cz");
            std::vector<std::string> opened;
            // All three calls are folded into one Result<std::string>. A successful poll maps to
            // its status, and a failed one keeps its error.
            Result<std::string> answer = std::string();
            if (call == Call::MagicLink) {
                answer = auth_request_magic_link(t.app, "a@b.cz");
            } else if (call == Call::Google) {
                answer =
                    auth_google_start(t.app, [&](const std::string& u) { opened.push_back(u); });
            } else if (auto r = auth_poll(t.app, "s-1"); r) {
                answer = r->status;
            } else {
                answer = r.take_error();
            }
            switch (c.want) {
                case Want::Reaches:
                    ASSERT_TRUE(answer) << name << ": " << answer.error().text;
                    EXPECT_EQ(*answer, call == Call::Poll ? "verified" : "s-1") << name;
                    EXPECT_FALSE(backend.http().requests().empty()) << name;
                    EXPECT_EQ(opened.size(), call == Call::Google ? 1u : 0u) << name;
                    // Only a successful poll stores the new token, while the magic link and Google
                    // start leave the old one.
                    EXPECT_EQ(t.config().auth_token, call == Call::Poll ? "new-token" : "old-token")
                        << name;
                    break;
                case Want::Allowed:
                    ASSERT_FALSE(answer) << name;
                    // These addresses fail only when connecting, so their error must not be the
                    // refusal text.
                    EXPECT_EQ(answer.error().text.find(kRefused), std::string::npos) << name;
                    break;
                case Want::Refused: {
                    ASSERT_FALSE(answer) << name;
                    // The refusal quotes the address with trailing slashes removed. For "" the
                    // quoted address is empty.
                    std::string base = c.backend_url;
                    while (!base.empty() && base.back() == '/') base.pop_back();
                    EXPECT_EQ(answer.error().text, kRefused + ", ne na adrese „" + base + "“.")
                        << name;
                    EXPECT_TRUE(backend.http().requests().empty()) << name;
                    EXPECT_TRUE(opened.empty()) << name;
                    EXPECT_EQ(t.config().auth_token, "old-token") << name;
                    EXPECT_TRUE(t.shell.events().empty()) << name;
                    break;
                }
            }
        }
    }
}

// When config.json cannot be written the poll reports failure, yet the new token is already held
// in memory. No shell events follow.
TEST(Poll, FailedConfigWriteKeepsTheSignInInMemoryOnly) {
    BackendStandin backend;
    TestApp t(backend.base_url());
    t.break_config_path();
    backend.verify("s1", "tok", "a@b.cz");
    auto r = auth_poll(t.app, "s1");
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().text.empty());
    EXPECT_EQ(t.config().auth_token, "tok");
    EXPECT_TRUE(t.shell.events().empty());
    EXPECT_EQ(backend.requests().size(), 1u);  // no sync
}

}  // namespace
}  // namespace pelka
