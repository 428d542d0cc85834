// Status and window commands against the fakes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "platform/fake/fake_audio_input.h"
#include "platform/fake/fake_desktop.h"
#include "platform/opener.h"
#include "recognition/settings.h"
#include "shell/status_commands.h"
#include "test_app.h"

namespace pelka {
namespace {

using testing::TestApp;
namespace fs = std::filesystem;

TEST(OpenExternal, OnlyWebAddressesReachTheOpener) {
    struct Case {
        const char* url;
        const char* opened;  // nullptr: refused with "neplatná URL"
    } cases[] = {
        {"  https://pelka.app/help \n", "https://pelka.app/help"},
        {"http://", "http://"},
        {"HTTPS://pelka.app", nullptr},
        {"mailto:ja@example.cz", nullptr},
        {"file:///etc/passwd", nullptr},
        {"", nullptr},
        {" javascript:alert(1)", nullptr},
        {"-https://x", nullptr},
    };
    for (auto& c : cases) {
        TestApp t;
        platform::FakeOpener opener;
        json::Value a = json::Value::object();
        a.set("url", json::Value::string(c.url));
        // The fake opener records every address that reached it.
        auto r = command_open_external(t.app, &opener, a);
        if (c.opened) {
            ASSERT_TRUE(r.ok()) << c.url;
            EXPECT_EQ(*r, "null");
            EXPECT_EQ(opener.opened(), std::vector<std::string>{c.opened});
        } else {
            ASSERT_FALSE(r.ok()) << c.url;
            EXPECT_EQ(r.error().text, "neplatná URL");
            EXPECT_TRUE(opener.opened().empty());
        }
    }
    TestApp t;
    platform::FakeOpener opener;
    // A missing url key fails on the argument check itself, with its own message rather than
    // "neplatná URL".
    auto r = command_open_external(t.app, &opener, json::Value::object());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text,
              "invalid args `url` for command `open_external`: command open_external missing "
              "required key url");
}

// available follows either a found engine or a downloadable archive; ready needs both engine and
// model; model_size_mb floors the byte count over 1,048,576, so 1,048,575 bytes give 0 and
// 1,048,576 give 1.
TEST(LocalStatus, ReportsWhatExists) {
    TestApp t;
    const fs::path dir = t.dir / "local";
    fs::create_directories(dir);
    const fs::path model = dir / "ggml-base.bin";
    auto status = [&](std::optional<fs::path> engine, bool downloadable) {
        return json::write_compact(local_status_value(dir, engine, model, downloadable));
    };
    const std::string d = R"("dir":")" + dir.string() + R"(",)";
    EXPECT_EQ(status(std::nullopt, false),
              R"({"available":false,)" + d +
                  R"("engine":"","exe":false,"model":false,"model_size_mb":0,"ready":false})");
    EXPECT_EQ(status(std::nullopt, true),
              R"({"available":true,)" + d +
                  R"("engine":"","exe":false,"model":false,"model_size_mb":0,"ready":false})");
    // The comma expression creates the empty file through a temporary stream, then resizes it.
    fs::resize_file((std::ofstream(model), model), 1'048'575);
    EXPECT_EQ(status(std::nullopt, true),
              R"({"available":true,)" + d +
                  R"("engine":"","exe":false,"model":true,"model_size_mb":0,"ready":false})");
    fs::resize_file(model, 1'048'576);
    EXPECT_EQ(status(fs::path("/usr/bin/whisper-cli"), false),
              R"({"available":true,)" + d +
                  R"("engine":"/usr/bin/whisper-cli","exe":true,"model":true,"model_size_mb":1,)"
                  R"("ready":true})");
}

// Clearing archive_url makes nothing downloadable, and PATH points nowhere, so only the install
// dir can supply the engine; both process-wide settings are restored at the end.
TEST(LocalStatus, CommandNamesTheProgramItFound) {
    TestApp t;
    RecognitionSettings s = default_recognition_settings();
    s.endpoints.archive_url.clear();
    const fs::path bin = t.dir / "bin";  // beside the data folder (dir/Pelka)
    s.endpoints.engine_install_dirs = {bin.string()};
    set_recognition_settings(s);
    const char* old_path = std::getenv("PATH");
    const std::string saved = old_path ? old_path : "";
    setenv("PATH", "/nonexistent", 1);
    auto answer = [&] {
        auto r = command_local_status(t.app, json::Value::object());
        EXPECT_TRUE(r.ok());
        // Parsing "{}" on failure keeps the dereference of the answer from touching an error.
        auto v = json::parse(r.ok() ? *r : "{}");
        EXPECT_TRUE(v.ok());
        return std::move(*v);
    };
    json::Value none = answer();
    EXPECT_FALSE(none.find("available")->b);
    EXPECT_EQ(none.find("engine")->s, "");

    fs::create_directories(bin);
    std::ofstream(bin / "whisper-cli") << "#!/bin/sh\n";
    // Owner permissions make the script executable, so it counts as the engine.
    fs::permissions(bin / "whisper-cli", fs::perms::owner_all);
    json::Value found = answer();
    EXPECT_TRUE(found.find("available")->b);
    EXPECT_TRUE(found.find("exe")->b);
    EXPECT_EQ(found.find("engine")->s, (bin / "whisper-cli").string());
    EXPECT_FALSE(found.find("ready")->b);  // no model yet

    setenv("PATH", saved.c_str(), 1);
    set_recognition_settings(default_recognition_settings());
}

// No window gives an empty app and no title; otherwise the app is the lowercased last part of the
// executable path, and the context follows that name.
TEST(ActiveWindow, Answers) {
    struct Case {
        std::optional<platform::WindowInfo> window;
        const char* want;
    } cases[] = {
        {std::nullopt, R"({"app":"","context":"other"})"},
        {platform::WindowInfo{1, "Kanál #obecné", 42, "/usr/lib/Slack/Slack"},
         R"({"app":"slack","context":"work","title":"Kanál #obecné"})"},
        {platform::WindowInfo{2, "Doručená pošta", 0, ""},
         R"({"app":"","context":"other","title":"Doručená pošta"})"},
        {platform::WindowInfo{3, "x", 7, "/opt/MyOutlookHelper"},
         R"({"app":"myoutlookhelper","context":"email","title":"x"})"},
    };
    for (auto& c : cases) {
        TestApp t;
        t.foreground.set_active(c.window);
        auto r = command_active_window_info(t.app, json::Value::object());
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(*r, c.want);
    }
}

TEST(ActiveWindow, TitleIsCutAtUtf16Units) {
    std::string title(300, 'a');
    // ASCII letters are one unit each, so 255 units are 255 bytes.
    EXPECT_EQ(cut_to_utf16_units(title, 255).size(), 255u);
    // "😀" is two UTF-16 units: 127 of them fit in 255 units, the 128th does not.
    std::string emoji;
    for (int i = 0; i < 200; ++i) emoji += "😀";
    // 127 emoji are 254 units and 508 bytes; a 128th would need 256 units.
    EXPECT_EQ(cut_to_utf16_units(emoji, 255), emoji.substr(0, 127 * 4));
    // A title under the limit comes back unchanged.
    EXPECT_EQ(cut_to_utf16_units("žluť", 255), "žluť");
}

// The flag is set both in memory and in the stored file, with an answer of "null" and no event or
// window operation.
TEST(Onboarding, CompleteStoresTheFlag) {
    TestApp t;
    auto r = command_complete_onboarding(t.app, json::Value::object());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, "null");
    EXPECT_TRUE(t.config().onboarded);
    EXPECT_TRUE(t.stored_config().onboarded);
    EXPECT_TRUE(t.shell.events().empty());
    EXPECT_TRUE(t.shell.window_ops().empty());
}

TEST(Onboarding, CompleteAnswersTheWriteErrorAndKeepsTheFlag) {
    TestApp t;
    // The write fails, the error text is returned, and the in-memory flag is still set.
    t.break_config_path();
    auto r = command_complete_onboarding(t.app, json::Value::object());
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().text.empty());
    EXPECT_TRUE(t.config().onboarded);
}

TEST(Onboarding, CloseHidesItAndShowsTheMainWindow) {
    TestApp t;
    // Closing hides onboarding and shows the menu without marking onboarding done.
    t.shell.add_window("onboarding", true);
    ASSERT_TRUE(command_close_onboarding(t.app, json::Value::object()).ok());
    EXPECT_FALSE(t.shell.visible("onboarding"));
    EXPECT_TRUE(t.shell.visible("menu"));
    EXPECT_FALSE(t.config().onboarded);

    // Without an onboarding window the menu is still shown.
    TestApp without;
    without.shell.remove_window("onboarding");
    ASSERT_TRUE(command_close_onboarding(without.app, json::Value::object()).ok());
    EXPECT_TRUE(without.shell.visible("menu"));
}

// Only files ending in lowercase .wav count, so .WAV and .txt are left out; a missing folder gives
// 0.
TEST(FailedCount, CountsTheKeptTakes) {
    TestApp t;  // the data folder is t.dir/Pelka
    EXPECT_EQ(command_failed_count(t.app, json::Value::object()).value(), "0");
    const fs::path failed = t.dir / "Pelka" / "failed";
    fs::create_directories(failed);
    for (auto name : {"1700000000.wav", "1700000001.wav", "notes.txt", "1700000002.WAV"})
        std::ofstream(failed / name) << "x";
    EXPECT_EQ(command_failed_count(t.app, json::Value::object()).value(), "2");
}

TEST(InputDevices, NamesInOrderEachOnce) {
    TestApp t;
    platform::FakeAudioInput audio;
    // An entry without a name is skipped, a repeated name is listed once, and order is kept; a
    // failed listing answers an empty list.
    audio.set_devices({{"a", "Vestavěný mikrofon", {}, "", ""},
                       {"b", std::nullopt, {}, "", ""},
                       {"c", "USB", {}, "", ""},
                       {"d", "Vestavěný mikrofon", {}, "", ""}},
                      "a");
    t.desktop.audio = &audio;
    EXPECT_EQ(command_list_input_devices(t.app, json::Value::object()).value(),
              R"(["Vestavěný mikrofon","USB"])");
    audio.set_listing_fails(true);
    EXPECT_EQ(command_list_input_devices(t.app, json::Value::object()).value(), "[]");
}

TEST(SmallCommands, FixedAnswers) {
    TestApp t;
    // With no audio layer set, the device list is empty and these commands give fixed answers
    // without events or window operations.
    EXPECT_EQ(command_begin_hotkey_capture(t.app, json::Value::object()).value(), "false");
    EXPECT_EQ(command_cancel_hotkey_capture(t.app, json::Value::object()).value(), "null");
    EXPECT_EQ(command_list_input_devices(t.app, json::Value::object()).value(),
              "[]");  // no audio layer
    EXPECT_TRUE(t.shell.events().empty());
    EXPECT_TRUE(t.shell.window_ops().empty());
}

}  // namespace
}  // namespace pelka
