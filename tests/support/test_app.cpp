/*
 * Builds each test's application around in-memory platform fakes and a private temporary folder.
 * The constructor points the data files and the log at that folder, wires the fakes into the
 * handle and fills the configuration with defaults. The accessors read and write the shared state
 * under each part's own mutex. The file helpers inspect what the program wrote to disk.
 */
#include "test_app.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "core/file_store.h"

namespace pelka::testing {

namespace fs = std::filesystem;

TestApp::TestApp(std::string backend_url) {
    std::random_device rd;
    // Two random values make the folder name unlikely to collide with another test run at the same
    // time.
    dir = fs::temp_directory_path() / ("pelka-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir);
    ::setenv("APPDATA", dir.c_str(), 1);  // the log goes to dir/Pelka
    // The desktop is wired to the fakes before the handle points at it, so the handle never sees a
    // desktop without a clipboard or foreground.
    desktop.clipboard = &clipboard;
    desktop.foreground = &foreground;
    app.state = std::make_shared<PelkaState>();
    app.shell = &shell;
    app.secrets = &secrets;
    app.desktop = &desktop;
    app.state->config_path = dir / "config.json";
    app.state->dictionary_path = dir / "dictionary.json";
    app.state->snippets_path = dir / "snippets.json";
    app.state->history_path = dir / "history.json";
    app.state->config->value = default_config();
    // Applied after the defaults, so the backend URL and device id passed in are not overwritten.
    app.state->config->value.backend_url = std::move(backend_url);
    app.state->config->value.device_id = "test-device";
    for (const char* w : {"overlay", "menu", "settings", "onboarding"}) shell.add_window(w);
}

TestApp::~TestApp() {
    std::error_code ec;
    // The error_code overload keeps cleanup from throwing in a destructor.
    fs::remove_all(dir, ec);
}

Config TestApp::config() {
    // Returns a copy taken under the lock, so the caller can read it after the lock is released.
    std::lock_guard lk(state().config->mutex);
    return state().config->value;
}

void TestApp::edit_config(const std::function<void(Config&)>& fn) {
    std::lock_guard lk(state().config->mutex);
    // The lock is held while `fn` runs, so other threads never see a half-made edit.
    fn(state().config->value);
}

void TestApp::sign_in(const std::string& token, const std::string& email) {
    edit_config([&](Config& c) {
        c.auth_token = token;
        c.auth_email = email;
    });
}

void TestApp::set_dictionary(std::vector<DictEntry> list) {
    std::lock_guard lk(state().dictionary->mutex);
    state().dictionary->value = std::move(list);
}
void TestApp::set_snippets(std::vector<Snippet> list) {
    std::lock_guard lk(state().snippets->mutex);
    state().snippets->value = std::move(list);
}
void TestApp::set_history(std::vector<HistEntry> list) {
    std::lock_guard lk(state().history->mutex);
    state().history->value = std::move(list);
}
std::vector<DictEntry> TestApp::dictionary() {
    std::lock_guard lk(state().dictionary->mutex);
    return state().dictionary->value;
}
std::vector<Snippet> TestApp::snippets() {
    std::lock_guard lk(state().snippets->mutex);
    return state().snippets->value;
}
std::vector<HistEntry> TestApp::history() {
    std::lock_guard lk(state().history->mutex);
    return state().history->value;
}

std::string TestApp::file_text(const std::string& name) const {
    std::ifstream in(dir / name, std::ios::binary);
    if (!in) return "<missing>";
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool TestApp::file_exists(const std::string& name) const {
    return fs::exists(dir / name);
}

Config TestApp::stored_config() const {
    auto cfg =
        parse_config(file_text("config.json"), const_cast<platform::FakeSecretStore*>(&secrets));
    EXPECT_TRUE(cfg.ok()) << (cfg.ok() ? "" : cfg.error().text);
    return cfg.ok() ? cfg.value() : Config{};
}

void TestApp::break_config_path() {
    // A plain file where a folder is expected means that no write below it can create config.json.
    std::ofstream(dir / "not-a-folder") << "x";
    state().config_path = dir / "not-a-folder" / "config.json";
}

std::vector<std::string> TestApp::event_names() const {
    std::vector<std::string> out;
    for (auto& e : shell.events()) out.push_back(e.name);
    return out;
}

}  // namespace pelka::testing
