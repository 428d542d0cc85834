#include <gtest/gtest.h>

#include <cmath>

#include "core/config.h"
#include "core/settings_commands.h"
#include "core/stores.h"
#include "platform/fake/fake_secret_store.h"
#include "platform/fake/fake_shell.h"
#include "temp_dir.h"

using pelka::AppHandle;
using pelka::Config;
using pelka::testing::read_file;
using pelka::testing::TempDir;

namespace {

// A running program in miniature: state with files in a temporary folder,
// the fake shell, fake start at login and recording hooks.
struct Program {
    TempDir tmp;
    pelka::platform::FakeShell shell;
    pelka::platform::FakeSecretStore secrets;
    pelka::platform::FakeAutostart autostart;
    pelka::Hooks hooks;
    std::vector<std::string> rearmed;
    int placed = 0;
    pelka::Receiver<pelka::RecorderCommand> control_rx;
    AppHandle app;

    Program() {
        auto state = std::make_shared<pelka::PelkaState>();
        auto [tx, rx] = pelka::make_channel<pelka::RecorderCommand>();
        state->control_tx = std::move(tx);
        control_rx = std::move(rx);
        state->config_path = tmp / "Pelka/config.json";
        state->history_path = tmp / "Pelka/history.json";
        state->config->value = pelka::default_config();
        hooks.rearm_hotkey = [this](const std::string& h) { rearmed.push_back(h); };
        hooks.place_overlay = [this] { ++placed; };
        shell.add_window("overlay", false);
        app = AppHandle{state, &shell, &secrets, &autostart, nullptr, &hooks};
    }
    Config stored() {
        std::lock_guard lk(app.state->config->mutex);
        return app.state->config->value;
    }
    Config on_disk() {
        auto c = pelka::parse_config(read_file(app.state->config_path), &secrets);
        EXPECT_TRUE(c.ok()) << c.error().text;
        return c.ok() ? c.value() : Config{};
    }
    std::vector<std::string> selected_devices() {
        std::vector<std::string> out;
        while (auto cmd = control_rx.try_recv())
            if (auto* sel = std::get_if<pelka::RecorderSelectDevice>(&*cmd))
                out.push_back(sel->name);
        return out;
    }
    void set_history(size_t n) {
        std::lock_guard lk(app.state->history->mutex);
        app.state->history->value.clear();
        for (size_t i = 0; i < n; ++i)
            app.state->history->value.push_back(
                {"h" + std::to_string(i), "text " + std::to_string(i), i});
    }
};

}  // namespace

TEST(SaveConfig, KeepsTheSignInWhenThePageSendsItBlank) {
    struct Case {
        const char* name;
        std::string stored_token, stored_email, in_token, in_email, token, email;
    };
    for (const auto& c : std::vector<Case>{
             {"both_blank_keep_both", "tok", "a@x.cz", "", "", "tok", "a@x.cz"},
             {"spaces_count_as_blank", "tok", "a@x.cz", "  \t", " ", "tok", "a@x.cz"},
             {"incoming_email_wins", "tok", "a@x.cz", "", "b@x.cz", "tok", "b@x.cz"},
             {"nothing_stored", "", "a@x.cz", "", "", "", ""},
             {"new_token_taken_with_its_email", "tok", "a@x.cz", "new", "", "new", ""},
         }) {
        Program p;
        p.app.state->config->value.auth_token = c.stored_token;
        p.app.state->config->value.auth_email = c.stored_email;
        Config in = pelka::default_config();
        in.auth_token = c.in_token;
        in.auth_email = c.in_email;
        ASSERT_TRUE(pelka::save_config(p.app, in).ok()) << c.name;
        EXPECT_EQ(p.stored().auth_token, c.token) << c.name;
        EXPECT_EQ(p.stored().auth_email, c.email) << c.name;
        EXPECT_EQ(p.on_disk().auth_token, c.token) << c.name;
        EXPECT_EQ(p.on_disk().auth_email, c.email) << c.name;
    }
}

// The pages never see a secret that could not be opened: a blank value they
// send back keeps its sealed text (and a kept sign-in its e-mail); a new
// value replaces it.
TEST(SaveConfig, KeepsWhatCouldNotBeOpenedUntilANewValueComes) {
    struct Case {
        const char* name;
        std::string in_groq, in_token, in_email;
        std::string kept_groq, kept_token, email;
    };
    for (const auto& c : std::vector<Case>{
             {"blank_keeps_both", "", "", "", "sealed-groq", "sealed-token", "a@x.cz"},
             {"spaces_keep_too", "  ", " ", "", "sealed-groq", "sealed-token", "a@x.cz"},
             {"new_values_replace", "gsk-new", "tok-new", "b@x.cz", "", "", "b@x.cz"},
         }) {
        Program p;
        p.app.state->config->value.unopened.groq_key = "sealed-groq";
        p.app.state->config->value.unopened.auth_token = "sealed-token";
        p.app.state->config->value.auth_email = "a@x.cz";
        Config in = pelka::default_config();
        in.groq_key = c.in_groq;
        in.auth_token = c.in_token;
        in.auth_email = c.in_email;
        ASSERT_TRUE(pelka::save_config(p.app, in).ok()) << c.name;
        EXPECT_EQ(p.stored().unopened.groq_key, c.kept_groq) << c.name;
        EXPECT_EQ(p.stored().unopened.auth_token, c.kept_token) << c.name;
        EXPECT_EQ(p.stored().auth_email, c.email) << c.name;
    }
}

TEST(SaveConfig, NeverClearsOnboarded) {
    for (auto [stored, incoming, expected] :
         {std::tuple{true, false, true}, std::tuple{false, true, true},
          std::tuple{false, false, false}}) {
        Program p;
        p.app.state->config->value.onboarded = stored;
        Config in = pelka::default_config();
        in.onboarded = incoming;
        ASSERT_TRUE(pelka::save_config(p.app, in).ok());
        EXPECT_EQ(p.stored().onboarded, expected);
    }
}

TEST(SaveConfig, SelectsTheInputDeviceOnlyWhenItChanged) {
    struct Case {
        std::string stored, incoming;
        std::vector<std::string> selected;
    };
    for (const auto& c :
         std::vector<Case>{{"Mic A", "Mic A", {}}, {"Mic A", "", {""}}, {"", "Mic B", {"Mic B"}}}) {
        Program p;
        p.app.state->config->value.input_device = c.stored;
        Config in = pelka::default_config();
        in.input_device = c.incoming;
        ASSERT_TRUE(pelka::save_config(p.app, in).ok());
        EXPECT_EQ(p.selected_devices(), c.selected);
    }
}

TEST(SaveConfig, RearmsTheHotkeySwitchesAutostartAndTellsThePages) {
    Program p;
    Config in = pelka::default_config();
    in.hotkey = "Ctrl+Alt+Space";
    in.autostart = false;
    in.accent = "#112233";
    in.ui_language = "de";
    in.overlay_scale = 2.0;
    in.overlay_opacity = 0.1;
    ASSERT_TRUE(pelka::save_config(p.app, in).ok());
    EXPECT_EQ(p.rearmed, std::vector<std::string>{"Ctrl+Alt+Space"});
    EXPECT_EQ(p.autostart.calls(), std::vector<bool>{false});
    EXPECT_EQ(p.placed, 0);  // the overlay is hidden
    std::vector<pelka::platform::EmittedEvent> expected{
        {"pelka://overlay-style", R"({"overlay_opacity":0.45,"overlay_scale":1.4})"},
        {"pelka://config", "\"#112233\""},
        {"pelka://ui-language", "\"de\""},
    };
    EXPECT_EQ(p.shell.events(), expected);
    // The record keeps the values as they came; only the overlay sees the limits.
    EXPECT_EQ(p.stored().overlay_scale, 2.0);
    EXPECT_EQ(p.on_disk().overlay_opacity, 0.1);
}

TEST(SaveConfig, PlacesAVisibleOverlayAgain) {
    Program p;
    p.shell.add_window("overlay", true);
    ASSERT_TRUE(pelka::save_config(p.app, pelka::default_config()).ok());
    EXPECT_EQ(p.placed, 1);
    p.shell.set_fail_visibility_query(true);  // an unknown visibility counts as hidden
    ASSERT_TRUE(pelka::save_config(p.app, pelka::default_config()).ok());
    EXPECT_EQ(p.placed, 1);
}

TEST(SaveConfig, CutsTheHistoryToThePrivacyLimit) {
    struct Case {
        const char* privacy;
        size_t before, after;
        bool written;
    };
    for (const auto& c : std::vector<Case>{{"zero", 3, 0, true},
                                           {"minimal", 5, 3, true},
                                           {"minimal", 2, 2, false},
                                           {"Minimal", 5, 5, false}}) {
        Program p;
        p.set_history(c.before);
        Config in = pelka::default_config();
        in.privacy = c.privacy;
        ASSERT_TRUE(pelka::save_config(p.app, in).ok());
        EXPECT_EQ(p.app.state->history->value.size(), c.after) << c.privacy;
        EXPECT_EQ(std::filesystem::exists(p.app.state->history_path), c.written) << c.privacy;
        if (c.written && c.after == 0) {
            EXPECT_EQ(read_file(p.app.state->history_path), "[]");
        }
        if (c.after > 0) {
            EXPECT_EQ(p.app.state->history->value.front().id, "h0");  // the newest are kept
        }
    }
}

TEST(SaveConfig, AFailedWriteAnswersItsTextAndStopsThere) {
    Program p;
    p.set_history(5);
    pelka::testing::write_file(p.tmp / "Pelka", "a file where the folder should be");
    Config in = pelka::default_config();
    in.hotkey = "F9";
    in.privacy = "zero";
    in.input_device = "Mic";
    auto r = pelka::save_config(p.app, in);
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().text.empty());
    EXPECT_EQ(p.stored().hotkey, "F9");  // memory already holds the new record
    EXPECT_TRUE(p.rearmed.empty());
    EXPECT_TRUE(p.autostart.calls().empty());
    EXPECT_TRUE(p.selected_devices().empty());
    EXPECT_EQ(p.app.state->history->value.size(), 5u);
    EXPECT_TRUE(p.shell.events().empty());
}

TEST(SetOverlayStyle, StoresWritesAndSendsTheLimitedValues) {
    struct Case {
        double scale, opacity, s, o;
    };
    for (const auto& c : std::vector<Case>{{2.0, 0.1, 1.4, 0.45},
                                           {0.8, 0.9, 0.8, 0.9},
                                           {NAN, INFINITY, 1.0, 1.0},
                                           {-INFINITY, 0.45, 1.0, 0.45}}) {
        Program p;
        p.shell.add_window("overlay", true);
        pelka::set_overlay_style(p.app, c.scale, c.opacity);
        EXPECT_EQ(p.stored().overlay_scale, c.s);
        EXPECT_EQ(p.stored().overlay_opacity, c.o);
        EXPECT_EQ(p.on_disk().overlay_scale, c.s);
        EXPECT_EQ(p.placed, 1);
        auto payloads = p.shell.payloads_of("pelka://overlay-style");
        ASSERT_EQ(payloads.size(), 1u);
        EXPECT_EQ(payloads[0], pelka::json::write_compact(pelka::overlay_style_value(c.s, c.o)));
    }
}

TEST(SetOverlayStyle, IgnoresAFailedWrite) {
    Program p;
    pelka::testing::write_file(p.tmp / "Pelka", "a file where the folder should be");
    pelka::set_overlay_style(p.app, 1.2, 0.5);
    EXPECT_EQ(p.stored().overlay_scale, 1.2);
    EXPECT_EQ(p.shell.payloads_of("pelka://overlay-style").size(), 1u);
}

TEST(CommandArms, ArgumentErrors) {
    auto args = [](const char* text) { return pelka::json::parse(text).value(); };
    struct Case {
        const char* command;
        const char* args;
        std::string error;
    };
    for (const auto& c : std::vector<Case>{
             {"save_config", "{}",
              "invalid args `cfg` for command `save_config`: command save_config missing required "
              "key cfg"},
             {"save_config",
              R"({"cfg":{"language":"cs","cleanup":true,"soniox_key":"","anthropic_key":""}})",
              "invalid args `cfg` for command `save_config`: missing field `hotkey`"},
             {"set_overlay_style", R"({"scale":"1","opacity":1})",
              "invalid args `scale` for command `set_overlay_style`: invalid type: string \"1\", "
              "expected f64"},
             {"set_overlay_style", R"({"scale":1})",
              "invalid args `opacity` for command `set_overlay_style`: command set_overlay_style "
              "missing required "
              "key opacity"},
         }) {
        Program p;
        auto r = std::string(c.command) == "save_config"
                     ? pelka::command_save_config(p.app, args(c.args))
                     : pelka::command_set_overlay_style(p.app, args(c.args));
        ASSERT_FALSE(r.ok()) << c.args;
        EXPECT_EQ(r.error().text, c.error);
        EXPECT_FALSE(std::filesystem::exists(p.app.state->config_path));
        EXPECT_TRUE(p.shell.events().empty());
    }
}

TEST(CommandArms, SetOverlayStyleTakesWholeNumbers) {
    Program p;
    auto r = pelka::command_set_overlay_style(
        p.app, pelka::json::parse(R"({"scale":2,"opacity":0.9,"x":1})").value());
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r.value(), "null");
    EXPECT_EQ(p.stored().overlay_scale, 1.4);
}

TEST(CommandArms, GetConfigHidesTheTokenAndRoundTripsThroughSaveConfig) {
    Program p;
    p.app.state->config->value.auth_token = "secret-token";
    p.app.state->config->value.auth_email = "a@x.cz";
    p.app.state->config->value.groq_key = "gsk_1";
    auto got = pelka::command_get_config(p.app, pelka::json::Value::object());
    ASSERT_TRUE(got.ok());
    EXPECT_TRUE(got->starts_with(R"({"hotkey":"F8","language":"cs","cleanup":true,)")) << *got;
    EXPECT_NE(got->find(R"("auth_token":"","auth_email":"a@x.cz")"), std::string::npos);
    EXPECT_NE(got->find(R"("groq_key":"gsk_1")"), std::string::npos);
    EXPECT_EQ(got->find("secret-token"), std::string::npos);

    auto args = pelka::json::Value::object();
    args.set("cfg", pelka::json::parse(*got).value());
    auto saved = pelka::command_save_config(p.app, args);
    ASSERT_TRUE(saved.ok()) << saved.error().text;
    EXPECT_EQ(saved.value(), "null");
    EXPECT_EQ(p.stored().auth_token, "secret-token");
    EXPECT_EQ(p.on_disk().auth_token, "secret-token");
}

TEST(CommandArms, SaveConfigAnswersTheWriteError) {
    Program p;
    pelka::testing::write_file(p.tmp / "Pelka", "a file where the folder should be");
    auto args = pelka::json::Value::object();
    args.set("cfg", pelka::json::parse(pelka::config_compact(pelka::default_config())).value());
    auto r = pelka::command_save_config(p.app, args);
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().text.starts_with("invalid args"));
}
