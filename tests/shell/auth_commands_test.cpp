// The sign-in state commands against the fake shell.
#include <gtest/gtest.h>

#include "shell/auth_commands.h"
#include "test_app.h"

namespace pelka {
namespace {

using testing::TestApp;

// Each case signs in with a token and an email, then reads the status JSON. The second case shows
// that a token of only blanks counts as signed out. The third shows that a real token with an
// empty email still counts as signed in.
TEST(AuthStatus, Answers) {
    struct Case {
        const char* token;
        const char* email;
        const char* want;
    } cases[] = {
        {"tok", "ja@example.cz", R"({"email":"ja@example.cz","logged_in":true})"},
        {"  \t", "ja@example.cz", R"({"email":"ja@example.cz","logged_in":false})"},
        {"tok", "", R"({"email":"","logged_in":true})"},
        {"", "", R"({"email":"","logged_in":false})"},
    };
    for (auto& c : cases) {
        // A new TestApp for every case, so no sign-in carries over from the case before.
        TestApp t;
        t.sign_in(c.token, c.email);
        auto r = command_auth_status(t.app, json::Value::object());
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(*r, c.want);
    }
}

TEST(AuthLogout, ClearsWritesAndAnnounces) {
    for (bool signed_in : {true, false}) {
        TestApp t;
        if (signed_in) t.sign_in("tok", "ja@example.cz");
        // The stats fields are set first so the test can show that logout leaves them as they
        // were.
        t.edit_config([](Config& c) {
            c.stats_seeded = true;
            c.last_server_stats = json::parse(R"({"total_words":1})").value();
        });
        auto r = command_auth_logout(t.app, json::Value::object());
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(*r, "null");
        Config stored = t.stored_config();
        EXPECT_EQ(stored.auth_token, "");
        EXPECT_EQ(stored.auth_email, "");
        EXPECT_TRUE(stored.stats_seeded);
        EXPECT_FALSE(stored.last_server_stats.is_null());
        ASSERT_EQ(t.shell.events().size(), 1u);
        EXPECT_EQ(t.shell.events()[0].name, "pelka://auth");
        EXPECT_EQ(t.shell.events()[0].payload, R"("")");
        EXPECT_EQ(command_auth_status(t.app, json::Value::object()).value(),
                  R"({"email":"","logged_in":false})");
    }
}

TEST(AuthLogout, AFailedWriteAnswersItsTextAndSendsNothing) {
    TestApp t;
    t.sign_in("tok", "ja@example.cz");
    // Makes the config write fail. The command then answers with a non-empty error text and sends
    // no event, but the token in memory is already cleared.
    t.break_config_path();
    auto r = command_auth_logout(t.app, json::Value::object());
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().text.empty());
    EXPECT_TRUE(t.shell.events().empty());
    EXPECT_EQ(t.config().auth_token, "");  // signed out in memory until restart
}

TEST(AuthCommands, ArgumentErrors) {
    TestApp t;
    // The snake-case key is rejected because the command looks up `sessionId`, and the error text
    // names both the key and the command.
    auto poll = command_auth_poll(t.app, json::parse(R"({"session_id":"x"})").value());
    ASSERT_FALSE(poll.ok());
    EXPECT_EQ(poll.error().text,
              "invalid args `sessionId` for command `auth_poll`: command auth_poll missing "
              "required key sessionId");
    auto link = command_auth_request_magic_link(t.app, json::parse(R"({"email":5})").value());
    ASSERT_FALSE(link.ok());
    // Only the start of the text is checked: rfind with position 0 returns 0 only when the text
    // begins with this prefix.
    EXPECT_EQ(
        link.error().text.rfind("invalid args `email` for command `auth_request_magic_link`: ", 0),
        0u);
}

}  // namespace
}  // namespace pelka
