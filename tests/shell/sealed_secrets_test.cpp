// Every writer of config.json, with a keyring that answers, answers late or
// cannot open what is stored: a secret that could not be opened keeps its
// sealed text through the write, until a new value replaces it. And once a
// late keyring answers, the kept secrets come back and the pages are told.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "account/first_sync.h"
#include "account/server_stats.h"
#include "backend_standin.h"
#include "core/file_store.h"
#include "core/late_secrets.h"
#include "core/settings_commands.h"
#include "core/startup.h"
#include "shell/auth_commands.h"
#include "shell/status_commands.h"
#include "test_app.h"

namespace pelka {
namespace {

using Keyring = platform::FakeSecretStore::Keyring;
using standin::BackendStandin;
using testing::TestApp;

const std::map<std::string, std::string> kSecrets = {
    {"soniox_key", "sk-soniox"},
    {"anthropic_key", "sk-ant"},
    {"groq_key", "gsk-groq"},
    {"auth_token", "tok"},
};

json::Value args(const std::string& text) {
    return json::parse(text).value();
}

// config.json as a keyring that answers stored it: every secret sealed, the
// token too unless `plain_token` (a file of an older version keeps it plain,
// so the account writers run whatever the keyring does).
void store_config(TestApp& t, const std::string& backend, bool plain_token, bool device_id) {
    platform::FakeSecretStore sealer;
    Config c = default_config();
    c.backend_url = backend;
    c.onboarded = true;
    c.device_id = device_id ? "dev" : "";
    for (const auto& f : secret_fields()) c.*(f.plain) = kSecrets.at(std::string(f.key));
    c.auth_email = "ja@example.cz";
    auto v = json::parse(config_file_text(c, &sealer).value()).value();
    if (plain_token) {
        for (auto& [key, val] : v.members)
            if (key == "auth_token") val.s = c.auth_token;
    }
    ASSERT_TRUE(write_settings_file(t.state().config_path, json::write_pretty(v)).ok());
}

// The stored text of each secret field.
std::map<std::string, std::string> stored_texts(const TestApp& t) {
    auto v = json::parse(t.file_text("config.json")).value();
    std::map<std::string, std::string> out;
    for (const auto& f : secret_fields()) out[std::string(f.key)] = v.find(f.key)->s;
    return out;
}

// What a stored text opens to with a keyring that answers.
std::string opened(const std::string& stored) {
    platform::FakeSecretStore keyring;
    auto plain = open_stored_secret(stored, &keyring);
    EXPECT_TRUE(plain.ok()) << stored;
    return plain.ok() ? plain.value() : "<unopened>";
}

void load(TestApp& t) {
    auto c = parse_config(t.file_text("config.json"), &t.secrets);
    ASSERT_TRUE(c.ok()) << c.error().text;
    t.edit_config([&](Config& shared) { shared = c.value(); });
}

struct Writer {
    const char* name;
    bool plain_token = false;  // the file holds the token plain
    bool device_id = true;     // the file holds a device id
    std::function<void(TestApp&, BackendStandin&)> write;
    // The fields the writer gives a new value (empty: cleared).
    std::map<std::string, std::string> changes;
};

std::vector<Writer> writers() {
    return {
        {"start-up's device id",
         false,
         false,
         [](TestApp& t, BackendStandin&) {
             Config c = load_config_at_start(t.state().config_path, &t.secrets);
             EXPECT_FALSE(c.device_id.empty());
             t.edit_config([&](Config& shared) { shared = c; });
         },
         {}},
        {"save_config of a page",
         false,
         true,
         [](TestApp& t, BackendStandin&) {
             load(t);
             // As every page saves: a fresh get_config, one field changed.
             auto cfg = json::parse(command_get_config(t.app, json::Value::object()).value());
             auto record = config_from_value(cfg.value()).value();
             record.accent = "#123456";
             ASSERT_TRUE(save_config(t.app, record).ok());
         },
         {}},
        {"set_overlay_style",
         false,
         true,
         [](TestApp& t, BackendStandin&) {
             load(t);
             set_overlay_style(t.app, 1.2, 0.8);
         },
         {}},
        {"complete_onboarding",
         false,
         true,
         [](TestApp& t, BackendStandin&) {
             load(t);
             ASSERT_TRUE(command_complete_onboarding(t.app, json::Value::object()).ok());
         },
         {}},
        {"auth_logout",
         false,
         true,
         [](TestApp& t, BackendStandin&) {
             load(t);
             ASSERT_TRUE(command_auth_logout(t.app, json::Value::object()).ok());
         },
         {{"auth_token", ""}}},
        {"sign-in completion and its seed",
         false,
         true,
         [](TestApp& t, BackendStandin& backend) {
             load(t);
             backend.verify("s1", "tok2", "nova@example.cz");
             ASSERT_TRUE(command_auth_poll(t.app, args(R"({"sessionId":"s1"})")).ok());
             EXPECT_EQ(backend.seeds("tok2").size(), 1u);
         },
         {{"auth_token", "tok2"}}},
        {"stats seed of a first sync",
         true,
         true,
         [](TestApp& t, BackendStandin& backend) {
             load(t);
             first_sync(t.app);
             EXPECT_EQ(backend.seeds("tok").size(), 1u);
         },
         {}},
        {"server statistics cache",
         true,
         true,
         [](TestApp& t, BackendStandin& backend) {
             load(t);
             backend.set_stats("tok", R"({"total_words":7})");
             EXPECT_FALSE(fetch_server_stats(t.app).is_null());
             EXPECT_FALSE(t.config().last_server_stats.is_null());
         },
         {}},
    };
}

const char* name_of(Keyring k) {
    switch (k) {
        case Keyring::Answers:
            return "answers";
        case Keyring::Late:
            return "late";
        case Keyring::CannotOpen:
            return "cannot open";
    }
    return "";
}

TEST(SealedSecrets, EveryWriterKeepsWhatCouldNotBeOpened) {
    for (const Writer& w : writers()) {
        for (Keyring keyring : {Keyring::Answers, Keyring::Late, Keyring::CannotOpen}) {
            SCOPED_TRACE(std::string(w.name) + ", keyring " + name_of(keyring));
            BackendStandin backend;
            TestApp t(backend.base_url());
            store_config(t, backend.base_url(), w.plain_token, w.device_id);
            const auto before = stored_texts(t);
            t.secrets.keyring = keyring;
            w.write(t, backend);
            if (::testing::Test::HasFatalFailure()) return;

            const auto after = stored_texts(t);
            for (const auto& [field, plain] : kSecrets) {
                SCOPED_TRACE(field);
                if (auto change = w.changes.find(field); change != w.changes.end()) {
                    if (change->second.empty())
                        EXPECT_EQ(after.at(field), "");
                    else
                        EXPECT_EQ(opened(after.at(field)), change->second);
                } else if (keyring == Keyring::Answers ||
                           (field == "auth_token" && w.plain_token)) {
                    EXPECT_EQ(opened(after.at(field)), plain);
                } else {
                    EXPECT_EQ(after.at(field), before.at(field));  // byte for byte
                }
                EXPECT_EQ(after.at(field).find(plain), std::string::npos) << "stored in the clear";
            }
        }
    }
}

TEST(SealedSecrets, ALateKeyringBringsTheKeysAndTheSignInBackAndTellsThePages) {
    BackendStandin backend;
    TestApp t(backend.base_url());
    store_config(t, backend.base_url(), false, true);
    t.secrets.keyring = Keyring::Late;
    load(t);
    reopen_secrets_when_keys_arrive(t.app);
    EXPECT_EQ(command_auth_status(t.app, json::Value::object()).value(),
              R"({"email":"ja@example.cz","logged_in":false})");
    set_overlay_style(t.app, 1.2, 0.8);  // a write while the keyring is silent
    t.shell.clear();

    t.secrets.key_arrives();
    const Config c = t.config();
    EXPECT_EQ(c.soniox_key, "sk-soniox");
    EXPECT_EQ(c.anthropic_key, "sk-ant");
    EXPECT_EQ(c.groq_key, "gsk-groq");
    EXPECT_EQ(c.auth_token, "tok");
    EXPECT_EQ(command_auth_status(t.app, json::Value::object()).value(),
              R"({"email":"ja@example.cz","logged_in":true})");
    ASSERT_EQ(t.event_names(), (std::vector<std::string>{"pelka://config", "pelka://auth"}));
    EXPECT_EQ(t.shell.events()[0].payload, "\"" + c.accent + "\"");
    EXPECT_EQ(t.shell.events()[1].payload, R"("ja@example.cz")");
    // The next write seals the opened values anew.
    ASSERT_TRUE(command_complete_onboarding(t.app, json::Value::object()).ok());
    for (const auto& [field, plain] : stored_texts(t)) EXPECT_EQ(opened(plain), kSecrets.at(field));
}

TEST(SealedSecrets, WhatChangedMeanwhileWinsOverAKeyThatArrivesLate) {
    BackendStandin backend;
    TestApp t(backend.base_url());
    store_config(t, backend.base_url(), false, true);
    t.secrets.keyring = Keyring::Late;
    load(t);
    reopen_secrets_when_keys_arrive(t.app);
    // The user signs out and a page brings a new groq key before the keyring answers.
    ASSERT_TRUE(command_auth_logout(t.app, json::Value::object()).ok());
    Config in = t.config();
    in.groq_key = "gsk-new";
    ASSERT_TRUE(save_config(t.app, in).ok());
    t.shell.clear();

    t.secrets.key_arrives();
    const Config c = t.config();
    EXPECT_EQ(c.groq_key, "gsk-new");
    EXPECT_EQ(c.auth_token, "");
    EXPECT_EQ(c.soniox_key, "sk-soniox");
    EXPECT_EQ(t.event_names(), std::vector<std::string>{"pelka://config"});
}

TEST(SealedSecrets, NothingToTellWhenTheKeyOpensNothing) {
    BackendStandin backend;
    TestApp t(backend.base_url());
    store_config(t, backend.base_url(), false, true);
    t.secrets.keyring = Keyring::Late;
    load(t);
    t.secrets.keyring = Keyring::CannotOpen;  // the key that came is not the one sealed with
    reopen_secrets_and_tell(t.app);
    EXPECT_EQ(t.config().auth_token, "");
    EXPECT_TRUE(t.shell.events().empty());
}

}  // namespace
}  // namespace pelka
