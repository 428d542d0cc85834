#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "core/state.h"
#include "dictation/dictionary_sync.h"
#include "http_standin.h"

namespace pelka {
namespace {

constexpr std::chrono::milliseconds kWait{5000};

// Through the application handle to a server on this machine.
TEST(DictionarySync, UploadsTheWholeDictionary) {
    standin::HttpStandin server;
    server.always("POST", "/api/pelka/dictionary", standin::Reply{200, R"({"ok":true})"});
    AppHandle app;
    app.state = std::make_shared<PelkaState>();
    // The trailing slash must not reach the request path, which is expected without a doubled
    // slash.
    app.state->config->value.backend_url = server.base_url() + "/";
    app.state->config->value.auth_token = "tok";
    app.state->dictionary->value = {{"Novak", "Novák"}, {"praha", "Praha"}};
    sync_dictionary(app);
    // Waits up to five seconds for the request rather than assuming it arrived when
    // sync_dictionary returned.
    ASSERT_TRUE(server.wait_for_requests(1, kWait));
    const auto req = server.requests().at(0);
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, "/api/pelka/dictionary");
    EXPECT_EQ(req.header("authorization"), "Bearer tok");
    EXPECT_EQ(req.body,
              R"({"pairs":[{"from":"Novak","to":"Novák"},{"from":"praha","to":"Praha"}]})");
}

}  // namespace
}  // namespace pelka
