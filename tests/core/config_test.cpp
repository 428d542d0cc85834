// The settings record: reading config.json, the command form, the file and
// compact writers, and the protected secrets.
#include "core/config.h"

#include <gtest/gtest.h>

#include <string>

#include "core/file_store.h"
#include "platform/fake/fake_secret_store.h"
#include "test_env.h"

namespace pelka {
namespace {

using testing_env::fresh_dir;
using testing_env::read_file;
using testing_env::write_file;

const char* const kMarker = "pelka-secret:v1:";

// The five required fields and nothing else.
const std::string kRequired =
    R"("hotkey":"F8","language":"cs","cleanup":true,"soniox_key":"","anthropic_key":"")";

std::string fresh_file_text() {
    return "{\n"
           "  \"hotkey\": \"F8\",\n"
           "  \"language\": \"cs\",\n"
           "  \"cleanup\": true,\n"
           "  \"soniox_key\": \"\",\n"
           "  \"anthropic_key\": \"\",\n"
           "  \"provider\": \"groq\",\n"
           "  \"groq_key\": \"\",\n"
           "  \"autostart\": true,\n"
           "  \"asr\": \"groq\",\n"
           "  \"tone\": \"informal\",\n"
           "  \"paragraphs\": false,\n"
           "  \"accent\": \"#D81E2B\",\n"
           "  \"auto_learn\": true,\n"
           "  \"onboarded\": false,\n"
           "  \"privacy\": \"balanced\",\n"
           "  \"style\": {\n"
           "    \"email\": {\n"
           "      \"tone\": \"formal\",\n"
           "      \"length\": \"natural\"\n"
           "    },\n"
           "    \"work\": {\n"
           "      \"tone\": \"casual\",\n"
           "      \"length\": \"natural\"\n"
           "    },\n"
           "    \"casual\": {\n"
           "      \"tone\": \"extra_casual\",\n"
           "      \"length\": \"natural\"\n"
           "    },\n"
           "    \"dev\": {\n"
           "      \"tone\": \"casual\",\n"
           "      \"length\": \"natural\"\n"
           "    },\n"
           "    \"other\": {\n"
           "      \"tone\": \"casual\",\n"
           "      \"length\": \"natural\"\n"
           "    }\n"
           "  },\n"
           "  \"interaction_sounds\": true,\n"
           "  \"auto_duck\": false,\n"
           "  \"mute_notifications\": false,\n"
           "  \"command_mode\": false,\n"
           "  \"ui_language\": \"cs\",\n"
           "  \"backend_url\": \"" +
           default_config().backend_url +
           "\",\n"
           "  \"auth_token\": \"\",\n"
           "  \"auth_email\": \"\",\n"
           "  \"last_server_stats\": null,\n"
           "  \"stats_seeded\": false,\n"
           "  \"input_device\": \"\",\n"
           "  \"hotkey_mode\": \"hold\",\n"
           "  \"overlay_scale\": 1.0,\n"
           "  \"overlay_opacity\": 1.0,\n"
           "  \"device_id\": \"\"\n"
           "}";
}

// Every field away from its default (the secrets plain).
Config busy_config() {
    Config c = default_config();
    c.hotkey = "Ctrl+Alt+Space";
    c.language = "auto";
    c.cleanup = false;
    c.soniox_key = "sk-soniox";
    c.anthropic_key = "sk-ant-\xC5\xBE";
    c.provider = "claude";
    c.groq_key = "gsk_123";
    c.autostart = false;
    c.asr = "local";
    c.tone = "verbatim";
    c.paragraphs = true;
    c.accent = "#000000";
    c.auto_learn = false;
    c.onboarded = true;
    c.privacy = "minimal";
    c.style.email = {"casual", "direct"};
    c.style.other = {"t\"one", "l\nength"};
    c.interaction_sounds = false;
    c.auto_duck = true;
    c.mute_notifications = true;
    c.command_mode = true;
    c.ui_language = "de";
    c.backend_url = "https://example.test/";
    c.auth_token = "tok\x01en";
    c.auth_email = "\xC5\xBE@example.test";
    c.last_server_stats = *json::parse(R"({"words":12,"days":[1,2.5,{"x":null}],"a":"b"})");
    c.stats_seeded = true;
    c.input_device = "USB Mic (2)";
    c.hotkey_mode = "toggle";
    c.overlay_scale = 0.1 + 0.2;
    c.overlay_opacity = 0.45;
    c.device_id = "0123456789abcdef0123456789abcdef";
    return c;
}

Result<Config> read(const std::string& text) {
    platform::FakeSecretStore secrets;
    return parse_config(text, &secrets);
}

TEST(Config, FreshRecordFileLayout) {
    platform::FakeSecretStore secrets;
    auto text = config_file_text(default_config(), &secrets);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, fresh_file_text());
    EXPECT_EQ(default_config().backend_url.back() == '/', false);
    EXPECT_TRUE(default_config().backend_url.starts_with("https://"));
}

TEST(Config, CompactFormIsTheSameRecordWithoutWhitespace) {
    std::string compact = config_compact(default_config());
    EXPECT_TRUE(compact.starts_with(
        R"({"hotkey":"F8","language":"cs","cleanup":true,"soniox_key":"","anthropic_key":"",)"))
        << compact;
    EXPECT_NE(compact.find(R"("style":{"email":{"tone":"formal","length":"natural"},"work":)"),
              std::string::npos);
    EXPECT_TRUE(compact.ends_with(
        R"("last_server_stats":null,"stats_seeded":false,"input_device":"","hotkey_mode":"hold",)"
        R"("overlay_scale":1.0,"overlay_opacity":1.0,"device_id":""})"));
    EXPECT_EQ(compact.find_first_of(" \n"), std::string::npos);
    // The compact form carries the secrets in plain text.
    Config c = busy_config();
    EXPECT_NE(config_compact(c).find(R"("soniox_key":"sk-soniox")"), std::string::npos);
}

TEST(Config, MissingOptionalFieldsTakeTheirDefaults) {
    auto r = read("{" + kRequired + "}");
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(config_compact(*r), config_compact(default_config()));
}

struct ReadCase {
    const char* name;
    std::string text;
    const char* error;  // "" = the read succeeds
};

class ConfigRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ConfigRead, Outcome) {
    const auto& c = GetParam();
    auto r = read(c.text);
    if (!*c.error) {
        EXPECT_TRUE(r.ok()) << r.error().text;
    } else {
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(r.error().text.starts_with(c.error)) << r.error().text;
    }
}

std::string array_of(int n) {
    const char* all[] = {R"("F8")",   R"("cs")",      "true",      R"("")",     R"("")",
                         R"("groq")", R"("")",        "true",      R"("groq")", R"("informal")",
                         "false",     R"("#D81E2B")", "true",      "false",     R"("balanced")",
                         "{}",        "true",         "false",     "false",     "false",
                         R"("cs")",   R"("u")",       R"("")",     R"("")",     "null",
                         "false",     R"("")",        R"("hold")", "1.0",       "1.0",
                         R"("")",     R"("extra")"};
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += std::string(i ? "," : "") + all[i];
    return s + "]";
}

INSTANTIATE_TEST_SUITE_P(
    Read, ConfigRead,
    ::testing::Values(
        ReadCase{"no_hotkey",
                 R"({"language":"cs","cleanup":true,"soniox_key":"","anthropic_key":""})",
                 "missing field `hotkey`"},
        ReadCase{"no_anthropic_key",
                 R"({"hotkey":"F8","language":"cs","cleanup":true,"soniox_key":""})",
                 "missing field `anthropic_key`"},
        ReadCase{"no_hotkey_nor_cleanup", R"({"language":"cs","soniox_key":"","anthropic_key":""})",
                 "missing field `hotkey`"},
        ReadCase{"no_cleanup",
                 R"({"anthropic_key":"","soniox_key":"","language":"cs","hotkey":"F8"})",
                 "missing field `cleanup`"},
        ReadCase{"unknown_keys", "{\"x\":[{\"y\":1}]," + kRequired + R"(,"x":null,"HOTKEY":1})",
                 ""},
        ReadCase{"tone_twice_equal", "{" + kRequired + R"(,"tone":"a","tone":"a"})",
                 "duplicate field `tone`"},
        ReadCase{"cleanup_as_text", R"({"hotkey":"F8","language":"cs","cleanup":"true"})",
                 "invalid type: string \"true\", expected a boolean"},
        ReadCase{"hotkey_null", R"({"hotkey":null})", "invalid type: null, expected a string"},
        ReadCase{"scale_as_text", "{" + kRequired + R"(,"overlay_scale":"1"})",
                 "invalid type: string \"1\", expected f64"},
        ReadCase{"style_as_text", "{" + kRequired + R"(,"style":"x"})",
                 "invalid type: string \"x\", expected struct StyleMatching"},
        ReadCase{"category_as_number", "{" + kRequired + R"(,"style":{"dev":1}})",
                 "invalid type: integer `1`, expected struct StylePref"},
        ReadCase{"category_twice", "{" + kRequired + R"(,"style":{"dev":{},"dev":{}}})",
                 "duplicate field `dev`"},
        ReadCase{"style_array_too_long", "{" + kRequired + R"(,"style":[{},{},{},{},{},{}]})",
                 "invalid length 6, expected fewer elements in array"},
        ReadCase{"pref_array_too_long", "{" + kRequired + R"(,"style":{"dev":["a","b","c"]}})",
                 "invalid length 3, expected fewer elements in array"},
        ReadCase{"stats_any_value", "{" + kRequired + R"(,"last_server_stats":[1,{"a":[]}]})", ""},
        ReadCase{"array_of_5", array_of(5), ""}, ReadCase{"array_of_31", array_of(31), ""},
        ReadCase{"array_of_4", array_of(4),
                 "invalid length 4, expected struct Config with 31 elements"},
        ReadCase{"array_of_32", array_of(32),
                 "invalid length 32, expected fewer elements in array"},
        ReadCase{"whitespace_after", "{" + kRequired + "} \r\n\t", ""},
        ReadCase{"text_after", "{" + kRequired + "} x", "trailing characters"},
        ReadCase{"second_record", "{" + kRequired + "}{" + kRequired + "}", "trailing characters"},
        ReadCase{"byte_order_mark", "\xEF\xBB\xBF{" + kRequired + "}", "expected value"},
        ReadCase{"not_a_record", "\"F8\"", "invalid type: string \"F8\", expected struct Config"},
        ReadCase{"empty", "", "EOF while parsing"},
        ReadCase{"depth_128_in_stats",
                 "{" + kRequired + ",\"last_server_stats\":" + std::string(127, '[') +
                     std::string(127, ']') + "}",
                 "recursion limit exceeded"},
        ReadCase{"depth_127_in_unknown",
                 "{" + kRequired + ",\"zz\":" + std::string(126, '[') + std::string(126, ']') + "}",
                 ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Config, ValuesAsStored) {
    auto r =
        read("{" + kRequired +
             R"(,"overlay_scale":1,"overlay_opacity":-2,"last_server_stats":null,"privacy":""})");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->overlay_scale, 1.0);
    EXPECT_EQ(r->overlay_opacity, -2.0);  // values are not validated here
    EXPECT_TRUE(r->last_server_stats.is_null());
    EXPECT_EQ(r->privacy, "");
}

TEST(Config, StyleDefaults) {
    auto none = read("{" + kRequired + "}");
    ASSERT_TRUE(none.ok());
    const StyleMatching want;
    EXPECT_EQ(none->style.email.tone, "formal");
    EXPECT_EQ(none->style.casual.tone, "extra_casual");
    EXPECT_EQ(none->style.work.tone, "casual");
    EXPECT_EQ(none->style.dev.length, "natural");

    // A category that is present fills its own fields with "casual"/"natural".
    auto email_only =
        read("{" + kRequired + R"(,"style":{"email":{},"casual":{"length":"direct"}}})");
    ASSERT_TRUE(email_only.ok());
    EXPECT_EQ(email_only->style.email.tone, "casual");
    EXPECT_EQ(email_only->style.email.length, "natural");
    EXPECT_EQ(email_only->style.casual.tone, "casual");
    EXPECT_EQ(email_only->style.casual.length, "direct");
    EXPECT_EQ(email_only->style.work.tone, want.work.tone);
    EXPECT_EQ(email_only->style.other.tone, "casual");

    // Array forms: categories and preferences past the end take defaults.
    auto arrays = read("{" + kRequired + R"(,"style":[["t"],{"tone":"w"}]})");
    ASSERT_TRUE(arrays.ok());
    EXPECT_EQ(arrays->style.email.tone, "t");
    EXPECT_EQ(arrays->style.email.length, "natural");
    EXPECT_EQ(arrays->style.work.tone, "w");
    EXPECT_EQ(arrays->style.casual.tone, "extra_casual");
}

TEST(Config, ArrayOfFiveTakesDefaults) {
    auto r = read(R"(["F9","en",false,"",""])");
    ASSERT_TRUE(r.ok());
    Config want = default_config();
    want.hotkey = "F9";
    want.language = "en";
    want.cleanup = false;
    EXPECT_EQ(config_compact(*r), config_compact(want));
}

TEST(Config, FileTextReadsBackEqual) {
    platform::FakeSecretStore secrets;
    Config c = busy_config();
    auto text = config_file_text(c, &secrets);
    ASSERT_TRUE(text.ok());
    auto back = parse_config(*text, &secrets);
    ASSERT_TRUE(back.ok()) << back.error().text;
    EXPECT_EQ(config_compact(*back), config_compact(c));
    // The command form reads the compact form back too.
    auto from_page = config_from_value(*json::parse(config_compact(c)));
    ASSERT_TRUE(from_page.ok());
    EXPECT_EQ(config_compact(*from_page), config_compact(c));
}

TEST(Config, CommandFormFollowsTheSameRules) {
    auto v = json::parse(R"({"language":"cs","cleanup":true,"soniox_key":"","anthropic_key":""})");
    EXPECT_EQ(config_from_value(*v).error().text, "missing field `hotkey`");
    auto arr = json::parse(array_of(5));
    EXPECT_TRUE(config_from_value(*arr).ok());
    // Secrets arrive in plain text and are taken as they are, marker or not.
    auto marked = json::parse("{" + kRequired + R"(,"groq_key":"pelka-secret:v1:AAAA"})");
    auto r = config_from_value(*marked);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->groq_key, "pelka-secret:v1:AAAA");
}

// ---- secrets ----------------------------------------------------------------

TEST(ConfigSecrets, StoredProtectedNeverPlain) {
    platform::FakeSecretStore secrets;
    Config c = default_config();
    c.soniox_key = "sk-soniox-PLAIN";
    c.groq_key = "gsk-PLAIN";
    c.auth_token = "token-PLAIN";
    auto text = config_file_text(c, &secrets);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text->find("PLAIN"), std::string::npos);
    auto stored = json::parse(*text);
    for (const char* key : {"soniox_key", "groq_key", "auth_token"}) {
        const std::string& s = stored->find(key)->s;
        EXPECT_TRUE(s.starts_with(kMarker)) << key << ": " << s;
        // Standard Base64 after the marker.
        std::string b64 = s.substr(std::string(kMarker).size());
        EXPECT_EQ(b64.size() % 4, 0u);
        EXPECT_EQ(b64.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
    }
    EXPECT_EQ(stored->find("anthropic_key")->s, "");  // empty stays empty
    auto back = parse_config(*text, &secrets);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->soniox_key, "sk-soniox-PLAIN");
    EXPECT_EQ(back->auth_token, "token-PLAIN");
}

TEST(ConfigSecrets, PlainValueFromAnOlderFileIsReadThenProtectedOnSave) {
    auto dir = fresh_dir();
    platform::FakeSecretStore secrets;
    auto r = parse_config("{" + std::string(R"("hotkey":"F8","language":"cs","cleanup":true,)") +
                              R"("soniox_key":"old-plain-key","anthropic_key":""})",
                          &secrets);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->soniox_key, "old-plain-key");
    ASSERT_TRUE(save_config_file(dir / "config.json", *r, &secrets).ok());
    std::string saved = read_file(dir / "config.json");
    EXPECT_EQ(saved.find("old-plain-key"), std::string::npos);
    auto again = parse_config(saved, &secrets);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->soniox_key, "old-plain-key");
}

TEST(ConfigSecrets, UnreadableSecretReadsEmptyAndLogsTheFieldOnly) {
    platform::FakeSecretStore secrets;
    const std::pair<const char*, std::string> cases[] = {
        {"groq_key", std::string(kMarker) + "bm90LXNlYWxlZC1zZWNyZXQ="},  // Base64, not sealed here
        {"auth_token", std::string(kMarker) + "%%%not-base64-secret"},
        {"anthropic_key", std::string(kMarker)},
    };
    for (const auto& [field, stored] : cases) {
        std::string before = testing_env::log_text();
        std::string text = "{" + kRequired + ",\"" + field + "\":\"" + stored + "\"}";
        // anthropic_key is already in kRequired; put the bad value last so it is the only one.
        if (std::string(field) == "anthropic_key") {
            text =
                R"({"hotkey":"F8","language":"cs","cleanup":true,"soniox_key":"","anthropic_key":")" +
                stored + "\"}";
        }
        auto r = parse_config(text, &secrets);
        ASSERT_TRUE(r.ok()) << r.error().text;
        EXPECT_EQ(config_compact(*r).find("secret"), std::string::npos) << field;
        std::string after = testing_env::log_text();
        ASSERT_GT(after.size(), before.size()) << field;
        std::string added = after.substr(before.size());
        EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
        EXPECT_NE(added.find(std::string("`") + field + "`"), std::string::npos) << added;
        EXPECT_EQ(added.find(stored), std::string::npos) << added;
        EXPECT_EQ(added.find("secret\""), std::string::npos);
    }
    // The field itself reads as empty; the others are untouched.
    auto r = parse_config(
        "{" + kRequired + R"(,"groq_key":"pelka-secret:v1:AAAA","auth_email":"e"})", &secrets);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->groq_key, "");
    EXPECT_EQ(r->auth_email, "e");
}

// A secret that could not be opened reads as empty, and every write stores its
// sealed text again until a new value for the field replaces it; the log says
// whether it waits for the keyring or cannot be opened at all.
TEST(ConfigSecrets, WhatCouldNotBeOpenedIsWrittenBackUntilANewValueComes) {
    using Keyring = platform::FakeSecretStore::Keyring;
    platform::FakeSecretStore answers;
    Config original = default_config();
    original.soniox_key = "sk-soniox";
    original.auth_token = "tok";
    const std::string text = config_file_text(original, &answers).value();
    const auto stored = json::parse(text).value();
    const std::string sealed_soniox = stored.find("soniox_key")->s;
    const std::string sealed_token = stored.find("auth_token")->s;

    struct Case {
        Keyring keyring;
        const char* log;
    };
    for (const auto& c : {Case{Keyring::Late, "` waits for the keyring"},
                          Case{Keyring::CannotOpen, "` cannot be unprotected"}}) {
        platform::FakeSecretStore secrets;
        secrets.keyring = c.keyring;
        std::string before = testing_env::log_text();
        auto r = parse_config(text, &secrets);
        ASSERT_TRUE(r.ok()) << r.error().text;
        EXPECT_EQ(r->soniox_key, "");
        EXPECT_EQ(r->auth_token, "");
        EXPECT_EQ(r->unopened.soniox_key, sealed_soniox);
        EXPECT_EQ(r->unopened.auth_token, sealed_token);
        EXPECT_EQ(r->unopened.groq_key, "");  // stored empty: nothing to keep
        EXPECT_EQ(config_compact(*r).find(kMarker), std::string::npos);
        std::string added = testing_env::log_text().substr(before.size());
        EXPECT_NE(added.find(std::string("`soniox_key") + c.log), std::string::npos) << added;

        // Written back byte for byte, also in place of a blank value.
        Config again = *r;
        again.auth_token = "  ";
        auto written = json::parse(config_file_text(again, &secrets).value()).value();
        EXPECT_EQ(written.find("soniox_key")->s, sealed_soniox);
        EXPECT_EQ(written.find("auth_token")->s, sealed_token);

        // A new value replaces the kept text.
        again.soniox_key = "sk-new";
        written = json::parse(config_file_text(again, &secrets).value()).value();
        EXPECT_EQ(open_stored_secret(written.find("soniox_key")->s, &answers).value(), "sk-new");
        EXPECT_EQ(written.find("auth_token")->s, sealed_token);
    }
}

TEST(ConfigSecrets, ProtectFailureFailsTheSaveAndWritesNothing) {
    auto dir = fresh_dir();
    platform::FakeSecretStore secrets;
    secrets.fail_protect = true;
    Config c = default_config();
    c.groq_key = "gsk-live";
    auto r = save_config_file(dir / "config.json", c, &secrets);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().text.find("groq_key"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "config.json"));
    // Without a store at all, a record without secrets still saves.
    EXPECT_TRUE(save_config_file(dir / "config.json", default_config(), nullptr).ok());
    EXPECT_FALSE(save_config_file(dir / "config.json", c, nullptr).ok());
}

// ---- the file ---------------------------------------------------------------

TEST(ConfigFile, CreatesTheFolderAndWritesTheExactText) {
    auto dir = fresh_dir() / "a" / "Pelka";
    platform::FakeSecretStore secrets;
    ASSERT_TRUE(save_config_file(dir / "config.json", default_config(), &secrets).ok());
    EXPECT_EQ(read_file(dir / "config.json"), fresh_file_text());
    EXPECT_FALSE(std::filesystem::exists(dir / "config.json.tmp"));
}

TEST(ConfigFile, FailedMoveStillWritesTheWholeTextAndRemovesTheTemporary) {
    auto dir = fresh_dir();
    platform::FakeSecretStore secrets;
    write_file(dir / "config.json", "old");
    set_rename_for_testing([](const char*, const char*) {
        errno = EXDEV;
        return -1;
    });
    auto r = save_config_file(dir / "config.json", busy_config(), &secrets);
    set_rename_for_testing(nullptr);
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(read_file(dir / "config.json"), *config_file_text(busy_config(), &secrets));
    EXPECT_FALSE(std::filesystem::exists(dir / "config.json.tmp"));
}

TEST(ConfigFile, FailedTemporaryWriteFallsBackToTheFile) {
    auto dir = fresh_dir();
    std::filesystem::create_directories(dir / "config.json.tmp");  // cannot be opened for writing
    ASSERT_TRUE(save_config_file(dir / "config.json", default_config(), nullptr).ok());
    EXPECT_EQ(read_file(dir / "config.json"), fresh_file_text());
}

TEST(ConfigFile, ErrorsAreReportedWithTheSystemMessage) {
    auto dir = fresh_dir();
    // The folder cannot be created: a file stands where it should be.
    write_file(dir / "blocker", "x");
    auto r = save_config_file(dir / "blocker" / "sub" / "config.json", default_config(), nullptr);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::Io);
    EXPECT_NE(r.error().text.find("(os error 20)"), std::string::npos) << r.error().text;

    // Neither the temporary file nor the file itself can be written.
    std::filesystem::create_directories(dir / "cfg" / "config.json" / "inner");
    auto w = save_config_file(dir / "cfg" / "config.json", default_config(), nullptr);
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().text, "Is a directory (os error 21)");
    EXPECT_FALSE(std::filesystem::exists(dir / "cfg" / "config.json.tmp"));
}

}  // namespace
}  // namespace pelka
