#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/events.h"
#include "core/state.h"
#include "platform/fake/fake_shell.h"

using pelka::AppHandle;
using pelka::platform::EmittedEvent;
using pelka::platform::FakeShell;

namespace {

struct Fixture {
    FakeShell shell;
    AppHandle app{std::make_shared<pelka::PelkaState>(), &shell};
};

}  // namespace

TEST(EventName, OnlyLettersDigitsAndFourMarks) {
    struct Case {
        std::string name;
        bool ok;
    };
    for (const auto& c : std::vector<Case>{
             {"pelka://state", true},
             {"pelka://local-progress", true},
             {"a_b-c/d:e", true},
             {"", true},
             {"čeština٣", true},  // any Unicode letter or digit
             {"pelka://bad name", false},
             {"pelka://bad.name", false},
             {"pelka://x?y", false},
             {std::string("bad\xff"), false},
         }) {
        auto r = pelka::check_event_name(c.name);
        EXPECT_EQ(r.ok(), c.ok) << c.name;
        if (!r.ok()) {
            EXPECT_EQ(r.error().text,
                      "only alphanumeric, '-', '/', ':', '_' permitted for event names: " + c.name);
        }
    }
}

TEST(Emit, EachHelperWritesItsPayload) {
    Fixture f;
    const double inf = std::numeric_limits<double>::infinity();
    ASSERT_TRUE(pelka::emit_level(f.app, 0.25).ok());
    ASSERT_TRUE(pelka::emit_level(f.app, std::nan("")).ok());
    ASSERT_TRUE(pelka::emit_level(f.app, inf).ok());
    ASSERT_TRUE(pelka::emit_level(f.app, -inf).ok());
    ASSERT_TRUE(pelka::emit_status(f.app, "pelka://state", "recording").ok());
    ASSERT_TRUE(pelka::emit_signal(f.app, "pelka://login-required").ok());
    ASSERT_TRUE(pelka::emit_text(f.app, "pelka://auth", "").ok());
    ASSERT_TRUE(pelka::emit_snippets_synced(f.app, {{"podpis", "S pozdravem\nJan"}}).ok());
    ASSERT_TRUE(pelka::emit_dict_entries(f.app, "pelka://learned", {}).ok());
    ASSERT_TRUE(
        pelka::emit_dict_entries(f.app, "pelka://dictionary-synced", {{"", "Pelka"}, {"a", "b"}})
            .ok());
    ASSERT_TRUE(pelka::emit_partial(f.app, {"Řekl \"ahoj\"\n", "a"}).ok());
    auto style = pelka::json::Value::object();
    style.set("overlay_scale", pelka::json::Value::number(1.4));
    style.set("overlay_opacity", pelka::json::Value::number(1.0));
    ASSERT_TRUE(pelka::emit_json(f.app, "pelka://overlay-style", style).ok());

    std::vector<EmittedEvent> expected{
        {"pelka://level", "0.25"},
        {"pelka://level", "null"},
        {"pelka://level", "null"},
        {"pelka://level", "null"},
        {"pelka://state", "\"recording\""},
        {"pelka://login-required", "null"},
        {"pelka://auth", "\"\""},
        {"pelka://snippets-synced", R"([{"trigger":"podpis","expansion":"S pozdravem\nJan"}])"},
        {"pelka://learned", "[]"},
        {"pelka://dictionary-synced", R"([{"from":"","to":"Pelka"},{"from":"a","to":"b"}])"},
        {"pelka://partial", R"({"final":"Řekl \"ahoj\"\n","partial":"a"})"},
        {"pelka://overlay-style", R"({"overlay_opacity":1.0,"overlay_scale":1.4})"},
    };
    EXPECT_EQ(f.shell.events(), expected);
}

TEST(Emit, ARefusedNameSendsNothing) {
    Fixture f;
    auto r = pelka::emit_text(f.app, "pelka://bad name", "x");
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(f.shell.events().empty());
}

TEST(Emit, ADeliveryFailureIsTheHelpersError) {
    Fixture f;
    f.shell.set_fail_emit(true);
    EXPECT_FALSE(pelka::emit_signal(f.app, "pelka://stats-synced").ok());
    AppHandle no_shell{f.app.state};
    EXPECT_FALSE(pelka::emit_signal(no_shell, "pelka://stats-synced").ok());
}
