// A PelkaState and an application handle wired to fakes, for the controller tests.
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
#include "platform/fake/fake_shell.h"

namespace pelka::testing {

// Gives each controller test a PelkaState whose command sender is installed in the state while the
// fixture keeps the receiving end, a set auth token, and a shell with overlay and menu windows.
struct AppFixture {
    std::shared_ptr<PelkaState> state = std::make_shared<PelkaState>();
    Receiver<RecorderCommand> control_rx;
    platform::FakeShell shell;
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
        shell.add_window("overlay");
        shell.add_window("menu");
    }
    // The handle shares the state but points at the fixture's own members, so it must not outlive
    // the fixture.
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
