// The real `pelka` on the test desktop (scripts/desktop-session) against the
// stand-in backend: a page signs in by e-mail link and polls until the session
// is verified; the first sync runs; then a whole dictation succeeds with the
// token that sign-in stored (none is preset): the hotkey is held while audio
// goes into the virtual microphone, the stand-in recognises it for that token
// only, and the transcript lands in the target window's entry.
//
// The page is driven through the program's test hook (PELKA_TEST_SCRIPT and
// PELKA_TEST_OUT): the script below is injected into every page and reports one
// line per event, "<window> <text>".
#include <cstdint>
#include <string>
#include <vector>

#include "backend_standin.h"
#include "desktop_run.h"
#include "target_support.h"

namespace {

using pelka::testing::kPatience;
using pelka::testing::wait_until;

// Signs in from the main window's page once it loads, polling every 200 ms.
const char* kPageScript = R"JS((function () {
  var P = window.__PELKA__;
  var rep = function (s) { window.webkit.messageHandlers.pelkaTest.postMessage(String(s)); };
  var page = location.pathname.replace(/^\//, '').replace(/\.html$/, '');
  if (page !== 'menu') return;
  var events = ['pelka://auth', 'pelka://dictionary-synced', 'pelka://snippets-synced',
                'pelka://stats-synced', 'pelka://state', 'pelka://error'];
  Promise.all(events.map(function (n) {
    return P.listen(n, function (e) { rep('event ' + e.event + ' ' + JSON.stringify(e.payload)); });
  })).then(function () {
    rep('listening');
    return P.invoke('auth_request_magic_link', {email: 'ja@example.cz'});
  }).then(function (id) {
    rep('session ' + JSON.stringify(id));
    var poll = function () {
      P.invoke('auth_poll', {sessionId: id}).then(function (r) {
        rep('poll ' + JSON.stringify(r));
        if (r.status !== 'verified') { setTimeout(poll, 200); return; }
        P.invoke('auth_status', {}).then(function (s) { rep('status ' + JSON.stringify(s)); });
      }, function (e) { rep('poll error ' + e); });
    };
    poll();
  }, function (e) { rep('error ' + e); });
})();
)JS";

class SignInOnTheDesktop : public pelka::testing::DesktopTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DesktopTest::SetUp());
        ASSERT_NE(std::getenv("PELKA_TEST_MIC_FIFO"), nullptr) << "needs the virtual microphone";
        set_page_script(kPageScript);
    }

    size_t index_of(const std::string& line) const {
        auto all = lines();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i] == line) return i;
        return SIZE_MAX;
    }
};

TEST_F(SignInOnTheDesktop, MagicLinkPollFirstSyncThenADictationWithTheNewToken) {
    namespace standin = pelka::standin;
    standin::BackendStandin backend;
    backend.set_dictionary("tok-e2e", R"([["pelce","Pelce"]])");
    // Like the real service: recognition only for the account's token.
    backend.http().handle("POST", "/api/pelka/transcribe", [](const standin::RecordedRequest& r) {
        if (r.header("authorization") != "Bearer tok-e2e")
            return standin::reply(401, R"({"message":"unauthorized"})");
        return standin::reply(200, R"({"text":"Ahoj po přihlášení"})");
    });
    pelka::testing::TestConfig config;
    config.backend_url = backend.base_url() + "/";
    config.asr = "batch";
    write_config(config);
    ASSERT_NO_FATAL_FAILURE(start());

    ASSERT_TRUE(line_comes("menu session \"session-1\"")) << report();
    ASSERT_TRUE(line_comes(R"(menu poll {"status":"pending","email":""})")) << report();
    backend.verify("session-1", "tok-e2e", "ja@example.cz");
    ASSERT_TRUE(line_comes(R"(menu status {"email":"ja@example.cz","logged_in":true})"))
        << report();
    EXPECT_TRUE(has_line(R"(menu poll {"status":"verified","email":"ja@example.cz"})"));

    // The events of the completion, in order, each once.
    const std::vector<std::string> events = {
        R"(menu event pelka://auth "ja@example.cz")",
        R"(menu event pelka://dictionary-synced [{"from":"pelce","to":"Pelce"}])",
        R"(menu event pelka://snippets-synced [])", "menu event pelka://stats-synced null"};
    ASSERT_TRUE(line_comes(events.back())) << report();
    size_t last = 0;
    for (const auto& e : events) {
        size_t at = index_of(e);
        ASSERT_NE(at, SIZE_MAX) << e << "\n" << report();
        EXPECT_GE(at, last) << e;
        last = at;
    }
    EXPECT_EQ(backend.seeds("tok-e2e").size(), 1u);
    EXPECT_TRUE(wait_until(
        [&] { return backend.dictionary("tok-e2e") == R"([{"from":"pelce","to":"Pelce"}])"; },
        kPatience))
        << backend.dictionary("tok-e2e");

    // A dictation into the target window with the sign-in just stored.
    pelka::testing::TargetApp target;
    ASSERT_TRUE(target.ok());
    ASSERT_TRUE(wait_until([&] { return pelka::testing::target_is_active(target); }, kPatience))
        << "the target window never became the active one";
    ASSERT_NO_FATAL_FAILURE(pelka::testing::dictate());

    EXPECT_TRUE(pelka::testing::entry_becomes(target, "Ahoj po přihlášení", kPatience)) << report();
    EXPECT_TRUE(line_comes(R"(menu event pelka://state "recording")")) << report();
    EXPECT_TRUE(line_comes(R"(menu event pelka://state "done")")) << report();
    auto sent = backend.requests_to("/api/pelka/transcribe");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-e2e");
    EXPECT_EQ(sent[0].body.substr(0, 4), "RIFF");

    // The token goes to the account's endpoints and nowhere else.
    for (const auto& r : backend.requests()) {
        const bool api = r.path.rfind("/api/pelka/", 0) == 0;
        EXPECT_EQ(r.header("authorization"), api ? "Bearer tok-e2e" : "") << r.target;
    }
}

}  // namespace
