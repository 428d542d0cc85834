// A recording shell and a PelkaState wired to fakes, for the controller tests.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/state.h"
#include "platform/desktop.h"
#include "platform/fake/fake_audio_input.h"
#include "platform/fake/fake_clipboard.h"
#include "platform/fake/fake_foreground.h"
#include "platform/fake/fake_key_injector.h"
#include "platform/fake/fake_keyboard.h"
#include "platform/shell.h"

namespace pelka::testing {

class RecordingShell : public platform::Shell {
  public:
    std::vector<std::string> calls;  // "emit pelka://state \"recording\"", "show overlay", ...
    bool overlay_exists = true;

    Result<void> emit(std::string_view event, std::string payload) override {
        return log("emit " + std::string(event) + " " + payload);
    }
    bool has_window(std::string_view label) override {
        return label != "overlay" || overlay_exists;
    }
    Result<void> show(std::string_view l) override { return log("show " + std::string(l)); }
    Result<void> hide(std::string_view l) override { return log("hide " + std::string(l)); }
    Result<bool> is_visible(std::string_view) override { return false; }
    Result<void> unminimize(std::string_view l) override {
        return log("unminimize " + std::string(l));
    }
    Result<void> focus(std::string_view l) override { return log("focus " + std::string(l)); }
    void run_on_ui(std::function<void()> fn) override { fn(); }
    void exit(int) override {}

    std::vector<std::string> snapshot() {
        std::lock_guard lk(m_);
        return calls;
    }

  private:
    Result<void> log(std::string s) {
        std::lock_guard lk(m_);
        calls.push_back(std::move(s));
        return ok();
    }
    std::mutex m_;
};

struct AppFixture {
    std::shared_ptr<PelkaState> state = std::make_shared<PelkaState>();
    Receiver<RecorderCommand> control_rx;
    RecordingShell shell;
    platform::FakeForeground foreground;
    platform::FakeClipboard clipboard;
    platform::FakeKeyInjector keys;
    platform::FakeAudioInput audio;
    platform::FakeKeyboard keyboard;
    platform::Desktop desktop{&foreground, &clipboard, &keys, &audio, &keyboard};
    Hooks hooks;

    AppFixture() {
        auto [tx, rx] = make_channel<RecorderCommand>();
        state->control_tx = std::move(tx);
        control_rx = std::move(rx);
        state->config->value.auth_token = "token";
    }
    AppHandle app() {
        AppHandle a;
        a.state = state;
        a.shell = &shell;
        a.desktop = &desktop;
        a.hooks = &hooks;
        return a;
    }
};

}  // namespace pelka::testing
