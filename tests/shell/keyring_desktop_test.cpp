// The real `pelka` on a session bus whose keyring never answers: the program
// starts, and saving the settings (on the UI thread) answers, as does the next
// call. Left waiting on the keyring, each would take the whole D-Bus time-out
// (25 s), past the fixture's patience.
#include "desktop_fixture.h"
#include "silent_keyring.h"

#include <fstream>

namespace {

using namespace pelka_desktop;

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
    std::ifstream in(root_ / "appdata" / "Pelka" / "config.json");
    std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(text.find("sk-ant-test"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(root_ / "config" / "pelka" / "secret.key"));
}

}  // namespace
