#include "dictation/cleanup_decision.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/state.h"
#include "platform/fake/fake_shell.h"

namespace pelka {
namespace {

using platform::EmittedEvent;

// With cleanup off nothing is cleaned and no event is sent, even for a translation request. The
// two-word greeting is not cleaned while the longer sentence is. A request at the start with a
// colon also names its target.
TEST(CleanupDecision, AnnouncesTheTranslationTarget) {
    struct Case {
        bool cleanup;
        std::string transcript;
        bool clean_up;
        std::vector<EmittedEvent> events;
    };
    const EmittedEvent english = {
        "pelka://translate",
        R"({"code":"en","flag":"EN","name":"Angličtina","name_en":"English"})"};
    const Case cases[] = {
        {true, "Napiš anglicky ahoj", true, {english}},
        {false, "Napiš anglicky ahoj", false, {}},
        {true, "dobrý den", false, {}},
        {true, "dobrý den, jak se máte", true, {}},
        {true,
         "po ukrajinsky: dobrý den všem",
         true,
         {{"pelka://translate",
           R"({"code":"uk","flag":"UA","name":"Ukrajinština","name_en":"Ukrainian"})"}}},
    };
    for (const Case& c : cases) {
        platform::FakeShell shell;
        AppHandle app;
        app.state = std::make_shared<PelkaState>();
        app.shell = &shell;
        Config config;
        config.cleanup = c.cleanup;
        EXPECT_EQ(decide_cleanup(app, config, c.transcript), c.clean_up) << c.transcript;
        EXPECT_EQ(shell.events(), c.events) << c.transcript;
    }
}

// A shell that fails to emit still leaves the decision true for a transcript asking for German.
TEST(CleanupDecision, AFailedEventChangesNothing) {
    platform::FakeShell shell;
    shell.set_fail_emit(true);
    AppHandle app;
    app.state = std::make_shared<PelkaState>();
    app.shell = &shell;
    EXPECT_TRUE(decide_cleanup(app, Config{}, "in german bitte"));
}

}  // namespace
}  // namespace pelka
