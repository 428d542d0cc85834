#include "account/dictionary_upload.h"

#include <gtest/gtest.h>

#include <chrono>

#include "http_standin.h"

namespace pelka {
namespace {

constexpr std::chrono::milliseconds kWait{5000};

TEST(DictionaryUpload, PostsThePairsInListOrder) {
    standin::HttpStandin server;
    server.always("POST", "/api/pelka/dictionary", standin::Reply{200, "{}"});
    push_dictionary(server.base_url(), "token-1",
                    {{"Novak", "Novák"}, {"ai", "AI"}, {"", "\"uvozovky\""}});
    ASSERT_TRUE(server.wait_for_requests(1, kWait));
    const auto req = server.requests().at(0);
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, "/api/pelka/dictionary");
    EXPECT_EQ(req.header("authorization"), "Bearer token-1");
    EXPECT_EQ(req.header("content-type"), "application/json");
    EXPECT_EQ(req.body, R"({"pairs":[{"from":"Novak","to":"Novák"},{"from":"ai","to":"AI"},)"
                        R"({"from":"","to":"\"uvozovky\""}]})");
}

TEST(DictionaryUpload, AnEmptyDictionaryIsSentToo) {
    standin::HttpStandin server;
    server.always("POST", "/api/pelka/dictionary", standin::Reply{200, "{}"});
    push_dictionary(server.base_url(), "t", {});
    ASSERT_TRUE(server.wait_for_requests(1, kWait));
    EXPECT_EQ(server.requests().at(0).body, R"({"pairs":[]})");
}

// Failures are ignored: an error status, a refused connection and a token that
// cannot stand in a header neither block the caller nor end the program.
TEST(DictionaryUpload, FailuresAreIgnored) {
    standin::HttpStandin server;
    server.always("POST", "/api/pelka/dictionary", standin::Reply{500, "oops"});
    push_dictionary(server.base_url(), "t", {{"a", "b"}});
    ASSERT_TRUE(server.wait_for_requests(1, kWait));

    int closed_port = 0;
    {
        standin::HttpStandin gone;
        closed_port = gone.port();
    }
    push_dictionary("http://127.0.0.1:" + std::to_string(closed_port), "t", {{"a", "b"}});

    server.clear_requests();
    // A token holding CR LF must not add a header. The good call that follows ensures a request
    // arrives, and then every recorded request is checked.
    push_dictionary(server.base_url(), "bad\r\nx-injected: 1", {{"a", "b"}});
    push_dictionary(server.base_url(), "good", {{"a", "b"}});
    ASSERT_TRUE(server.wait_for_requests(1, kWait));
    for (const auto& req : server.requests()) EXPECT_EQ(req.header("x-injected"), "");
}

}  // namespace
}  // namespace pelka
