// The real `pelka` on a session bus whose keyring never answers: the program
// starts, and saving the settings (on the UI thread) answers, as does the next
// call. Left waiting on the keyring, each would take the whole D-Bus time-out
// (25 s), past the fixture's patience. A fresh start never asks the keyring;
// keys and sign-in stored through a keyring survive starts at which it answers
// late or never, and come back without a restart once it answers.
#include "desktop_fixture.h"
#include "keyring_bus.h"
#include "silent_keyring.h"

#include <map>

namespace {

using namespace pelka_desktop;
using pelka::testing::read_file;

const char* kSaveScript = R"JS((function () {
  var P = window.__PELKA__;
  var rep = function (s) { window.webkit.messageHandlers.pelkaTest.postMessage(String(s)); };
  rep('loaded ' + typeof P + ' ' + P.version);
  if (location.pathname !== '/settings.html') return;
  P.invoke('get_config', {}).then(function (cfg) {
    cfg.anthropic_key = 'sk-ant-test';
    return P.invoke('save_config', { cfg: cfg });
  }).then(function () { rep('saved'); }, function (e) { rep('save failed ' + e); })
    .then(function () { return P.invoke('plugin:app|version', {}); })
    .then(function (v) { rep('answered ' + v); });
})();
)JS";

TEST_F(PelkaDesktop, SavingSettingsNeverWaitsForASilentKeyring) {
    pelka::testing::SilentKeyring keyring;
    ASSERT_TRUE(keyring.ready()) << "no private session bus";
    extra_env_ = {{"DBUS_SESSION_BUS_ADDRESS", keyring.address()}};
    write_config(true, "signed-in");
    start_with(kSaveScript);
    EXPECT_EQ(line_starting("settings saved"), "settings saved") << report();
    EXPECT_EQ(line_starting("settings answered "), "settings answered 0.6.6");
    EXPECT_GT(keyring.calls(), 0) << "the program never asked the keyring";
    // The key is sealed, with the key file standing in for the keyring.
    std::string text = read_file(config_file());
    EXPECT_EQ(text.find("sk-ant-test"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(root_ / "config" / "pelka" / "secret.key"));
}

// Changes the accent only: nothing there is a secret.
const char* kAccentScript = R"JS((function () {
  var P = window.__PELKA__;
  var rep = function (s) { window.webkit.messageHandlers.pelkaTest.postMessage(String(s)); };
  rep('loaded ' + typeof P + ' ' + P.version);
  if (location.pathname !== '/settings.html') return;
  P.invoke('get_config', {}).then(function (cfg) {
    cfg.accent = '#123456';
    return P.invoke('save_config', { cfg: cfg });
  }).then(function () { rep('saved'); }, function (e) { rep('save failed ' + e); });
})();
)JS";

TEST_F(PelkaDesktop, AFreshStartNeverAsksTheKeyring) {
    pelka::testing::SilentKeyring keyring;
    ASSERT_TRUE(keyring.ready()) << "no private session bus";
    extra_env_ = {{"DBUS_SESSION_BUS_ADDRESS", keyring.address()}};
    start_with(kAccentScript);  // no config.json: a fresh start
    EXPECT_EQ(line_starting("settings saved"), "settings saved") << report();
    EXPECT_TRUE(read_file(config_file()).find("#123456") != std::string::npos);
    EXPECT_EQ(keyring.calls(), 0) << "the keyring was asked";
    EXPECT_FALSE(fs::exists(root_ / "config" / "pelka" / "secret.key"));
}

// Start 1: the keys are entered and saved through a keyring that answers.
const char* kEnterKeysScript = R"JS((function () {
  var P = window.__PELKA__;
  var rep = function (s) { window.webkit.messageHandlers.pelkaTest.postMessage(String(s)); };
  rep('loaded ' + typeof P + ' ' + P.version);
  if (location.pathname !== '/settings.html') return;
  P.invoke('get_config', {}).then(function (cfg) {
    cfg.soniox_key = 'sk-soniox-test';
    cfg.anthropic_key = 'sk-ant-test';
    cfg.groq_key = 'gsk-test';
    return P.invoke('save_config', { cfg: cfg });
  }).then(function () { rep('saved'); }, function (e) { rep('save failed ' + e); });
})();
)JS";

// Later starts: what the pages see at load and after each event, and the
// accent changed and saved, as a user does.
const char* kLookAndSaveScript = R"JS((function () {
  var P = window.__PELKA__;
  var rep = function (s) { window.webkit.messageHandlers.pelkaTest.postMessage(String(s)); };
  rep('loaded ' + typeof P + ' ' + P.version);
  if (location.pathname !== '/settings.html') return;
  var look = function () {
    return P.invoke('auth_status', {}).then(function (s) {
      rep('status ' + JSON.stringify(s));
      return P.invoke('get_config', {});
    }).then(function (c) {
      rep('keys ' + [c.soniox_key, c.anthropic_key, c.groq_key].join(','));
    });
  };
  P.listen('pelka://config', function (e) { rep('event config ' + JSON.stringify(e.payload)); });
  P.listen('pelka://auth', function (e) {
    rep('event auth ' + JSON.stringify(e.payload));
    look();
  });
  look().then(function () { return P.invoke('get_config', {}); }).then(function (cfg) {
    cfg.accent = '#123456';
    return P.invoke('save_config', { cfg: cfg });
  }).then(function () { rep('saved'); }, function (e) { rep('save failed ' + e); });
})();
)JS";

const std::string kStatus = "settings status ";
const std::string kSignedIn = R"({"email":"ja@example.cz","logged_in":true})";
const std::string kSignedOut = R"({"email":"ja@example.cz","logged_in":false})";
const std::string kKeysLine = "settings keys ";
const std::string kKeys = "sk-soniox-test,sk-ant-test,gsk-test";

class KeyringLateOrNever : public PelkaDesktop {
  protected:
    // The stored text of each secret field.
    std::map<std::string, std::string> secrets_stored() const {
        std::map<std::string, std::string> out;
        auto v = pelka::json::parse(read_file(config_file()));
        if (!v.ok()) return out;
        for (const char* key : {"soniox_key", "anthropic_key", "groq_key", "auth_token"})
            if (const auto* m = v->find(key)) out[key] = m->s;
        return out;
    }
    // Ends the running program; the next start's reports begin afresh.
    void end_run() {
        EXPECT_EQ(page_errors(), "") << "an error in a page's console";
        stop();
        fs::remove(out_file());
    }

    // Start 1 stores the keys through the keyring; start 2 finds it silent and
    // the user saves the settings; with `answers_later` the keyring answers
    // during start 2; start 3 finds it answering.
    void three_starts(bool answers_later) {
        pelka::testing::KeyringBus bus(root_ / "keyring");
        ASSERT_TRUE(bus.ready()) << "no private session bus";
        extra_env_ = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
        ASSERT_TRUE(bus.serve()) << "the keyring did not start";
        pelka::testing::TestConfig c;
        c.auth_token = "signed-in";  // plain, as an older version left it
        c.auth_email = "ja@example.cz";
        DesktopTest::write_config(c);

        start_with(kEnterKeysScript);
        ASSERT_EQ(line_starting("settings saved"), "settings saved") << report();
        end_run();
        const auto sealed = secrets_stored();
        ASSERT_EQ(sealed.size(), 4u) << read_file(config_file());
        for (const auto& [key, text] : sealed) {
            EXPECT_NE(text, "") << key;
            for (const char* plain : {"sk-soniox-test", "sk-ant-test", "gsk-test", "signed-in"})
                EXPECT_EQ(text.find(plain), std::string::npos) << key;
        }
        EXPECT_FALSE(fs::exists(root_ / "config" / "pelka" / "secret.key"))
            << "the keys were not sealed through the keyring";

        ASSERT_TRUE(bus.silence());
        start_with(kLookAndSaveScript);
        EXPECT_EQ(line_starting(kStatus), kStatus + kSignedOut) << report();
        EXPECT_EQ(line_starting(kKeysLine), kKeysLine + ",,");
        ASSERT_EQ(line_starting("settings saved"), "settings saved") << report();
        EXPECT_NE(read_file(config_file()).find("#123456"), std::string::npos);
        EXPECT_EQ(secrets_stored(), sealed) << "a save replaced what it could not open";
        if (answers_later) {
            ASSERT_TRUE(bus.serve());
            EXPECT_TRUE(line_comes(R"(settings event auth "ja@example.cz")")) << report();
            EXPECT_TRUE(line_comes(R"(settings event config "#123456")"));
            EXPECT_TRUE(becomes(kStatus, kSignedIn));
            EXPECT_TRUE(becomes(kKeysLine, kKeys)) << report();
        }
        end_run();
        EXPECT_EQ(secrets_stored(), sealed);

        ASSERT_TRUE(bus.serve());
        start_with(kLookAndSaveScript);
        EXPECT_EQ(line_starting(kStatus), kStatus + kSignedIn) << report();
        EXPECT_EQ(line_starting(kKeysLine), kKeysLine + kKeys);
        EXPECT_EQ(line_starting("settings saved"), "settings saved");
    }
};

TEST_F(KeyringLateOrNever, KeysAndSignInComeBackWhenTheKeyringAnswersLate) {
    three_starts(true);
}

TEST_F(KeyringLateOrNever, KeysAndSignInSurviveAStartWhoseKeyringNeverAnswers) {
    three_starts(false);
}

}  // namespace
