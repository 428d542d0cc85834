// An application handle over a fresh temporary data folder with in-memory
// platform doubles: the fake shell (events, windows), a secret store, the
// clipboard and the foreground window. Shared by the account and command tests.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/state.h"
#include "platform/desktop.h"
#include "platform/fake/fake_clipboard.h"
#include "platform/fake/fake_foreground.h"
#include "platform/fake/fake_secret_store.h"
#include "platform/fake/fake_shell.h"

namespace pelka::testing {

class TestApp {
  public:
    explicit TestApp(std::string backend_url = "http://127.0.0.1:9");
    ~TestApp();
    TestApp(const TestApp&) = delete;
    TestApp& operator=(const TestApp&) = delete;

    std::filesystem::path dir;
    platform::FakeShell shell;
    platform::FakeSecretStore secrets;
    platform::FakeClipboard clipboard;
    platform::FakeForeground foreground;
    platform::Desktop desktop;
    AppHandle app;

    PelkaState& state() { return *app.state; }
    Config config();
    void edit_config(const std::function<void(Config&)>& fn);
    void sign_in(const std::string& token, const std::string& email = "ja@example.cz");
    void set_dictionary(std::vector<DictEntry> list);
    void set_snippets(std::vector<Snippet> list);
    void set_history(std::vector<HistEntry> list);
    std::vector<DictEntry> dictionary();
    std::vector<Snippet> snippets();
    std::vector<HistEntry> history();

    // A data file's text, or "<missing>".
    std::string file_text(const std::string& name) const;
    bool file_exists(const std::string& name) const;
    // config.json as the program would read it back.
    Config stored_config() const;
    // Points config.json below a plain file, so every write of it fails.
    void break_config_path();
    // Event names in the order they were sent.
    std::vector<std::string> event_names() const;
};

}  // namespace pelka::testing
