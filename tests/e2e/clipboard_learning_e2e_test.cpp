// Teaching a correction from the clipboard in the real program on the test
// desktop: after a dictation another program (xclip) owns the clipboard with the
// corrected text, and `learn_from_clipboard`, called from a page, must read it
// from that program and learn the changed word.
//
// The main window's page reports through the test hook (PELKA_TEST_SCRIPT /
// PELKA_TEST_OUT): once the dictation is done it asks the command every 300 ms
// and reports each answer, until one is learned.
#include <chrono>
#include <fstream>
#include <string>

#include "desktop_run.h"
#include "http_standin.h"
#include "target_support.h"

namespace pelka {
namespace {

using namespace std::chrono_literals;
using testing::kPatience;
using testing::read_file;
using testing::sh;

constexpr const char* kPageScript = R"JS(
(function () {
  if (!location.pathname.endsWith('menu.html')) return;
  var P = window.__PELKA__;
  var rep = function (t) { window.webkit.messageHandlers.pelkaTest.postMessage(String(t)); };
  var asking = false;
  var ask = function () {
    P.invoke('learn_from_clipboard', {}).then(function (v) {
      rep('learn ok ' + JSON.stringify(v));
    }, function (e) {
      rep('learn err ' + e);
      setTimeout(ask, 300);
    });
  };
  P.listen('pelka://state', function (e) {
    if (e.payload !== 'done' || asking) return;
    asking = true;
    ask();
  }).then(function () { rep('listening'); });
})();
)JS";

class ClipboardLearningE2E : public testing::DesktopTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DesktopTest::SetUp());
        ASSERT_NE(std::getenv("PELKA_TEST_MIC_FIFO"), nullptr) << "needs the virtual microphone";
        set_page_script(kPageScript);
        backend.always("POST", "/api/pelka/dictionary", standin::Reply{200, "{}"});
        extra_env_ = {{"PELKA_TEST_GROQ_BASE", backend.base_url()}};
    }
    standin::HttpStandin backend;
};

TEST_F(ClipboardLearningE2E, ACorrectionCopiedInAnotherProgramIsLearned) {
    backend.always("POST", "/api/pelka/transcribe",
                   standin::Reply{200, R"({"text":"Dobrý den pane Novak"})"});
    testing::TestConfig c;
    c.backend_url = backend.base_url();
    c.asr = "batch";
    c.auth_token = "tok-e2e";
    c.auth_email = "t@example.org";
    c.device_id = "0123456789abcdef0123456789abcdef";
    write_config(c);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(line_comes("native setup-done")) << report();
    ASSERT_TRUE(line_comes("menu listening")) << report();

    testing::TargetApp target;
    ASSERT_TRUE(target.ok());
    ASSERT_TRUE(testing::wait_until([&] { return testing::target_is_active(target); }, kPatience));
    ASSERT_NO_FATAL_FAILURE(testing::dictate());
    ASSERT_TRUE(testing::entry_becomes(target, "Dobrý den pane Novak"));

    // The user corrects the text elsewhere and copies it: xclip owns the
    // clipboard from now on and answers every request for it.
    const auto corrected = root_ / "corrected.txt";
    std::ofstream(corrected) << "Dobrý den pane Novák";
    testing::Program owner("/usr/bin/xclip", {},
                           {"-selection", "clipboard", "-quiet", corrected.string()});
    ASSERT_TRUE(owner.started());
    ASSERT_TRUE(testing::wait_until([&] {
        return sh("xclip -o -selection clipboard") == "Dobrý den pane Novák";
    })) << "xclip did not take the clipboard";

    EXPECT_TRUE(line_comes(R"(menu learn ok [{"from":"Novak","to":"Novák"}])")) << report();
    // No answer ever took the other program's clipboard for an empty one.
    for (const auto& l : lines()) EXPECT_EQ(l.find("Schránka je prázdná"), std::string::npos) << l;
    EXPECT_NE(read_file(data_dir() / "dictionary.json").find("Novák"), std::string::npos);
    EXPECT_TRUE(testing::wait_until(
        [&] { return !backend.requests_to("/api/pelka/dictionary").empty(); }, kPatience));
}

}  // namespace
}  // namespace pelka
