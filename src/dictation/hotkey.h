// The hotkey: its key-name vocabulary, the key handler that follows the held keys,
// and the controller loop that turns the combination into recordings.
//
// Key codes are the Windows virtual-key codes the `hotkey` setting's vocabulary
// has always used; the platform's key source delivers keys in those codes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/channel.h"
#include "base/result.h"
#include "core/state.h"

namespace pelka {

namespace platform {
class Keyboard;
}

// The codes one key name stands for; a modifier stands for its left and right key.
using KeySlot = std::vector<uint32_t>;

std::optional<KeySlot> parse_key_name(std::string_view name);
// Names joined by "+"; unknown names (and empty pieces) leave no slot.
std::vector<KeySlot> parse_hotkey(std::string_view hotkey);

// Shared with the key handler, which gets no context of its own. Lock order:
// PRESSED_KEYS before HOTKEY_KEYS (only the key handler holds both).
extern Guarded<std::vector<KeySlot>> HOTKEY_KEYS;
extern Guarded<std::unordered_set<uint32_t>> PRESSED_KEYS;
extern std::atomic<bool> HOTKEY_DOWN;

// The once-set sending end of the hook channel (true: the whole combination became
// held; false: it stopped being held). Until set, the key handler sends nothing.
class HotkeySenderSlot {
  public:
    // False when the slot was already set (the new sender is dropped).
    bool set(Sender<bool> sender);
    bool send(bool held) const;

  private:
    std::atomic<Sender<bool>*> sender_{nullptr};
};
extern HotkeySenderSlot HOTKEY_SENDER;

// The key handler: one press or release of a key anywhere on the desktop.
void keyboard_hook_proc(uint32_t vk, bool pressed);

// Connects the key handler to the desktop's key source; without one the program
// runs on without a hotkey (a line on standard error says so).
void install_keyboard_hook(platform::Keyboard& keyboard);

// Start-up's seams. The hook: the hook channel's sending end goes into
// HOTKEY_SENDER, then the key source is connected. The controller: a detached
// thread running hotkey_dispatch_loop. An error only when a thread cannot be created.
Result<void> start_keyboard_hook(Sender<bool> hook_tx, platform::Keyboard& keyboard);
Result<void> start_hotkey_controller(Receiver<bool> events,
                                     std::function<std::optional<AppHandle>()> app);

// Arming at setup: the new slots replace HOTKEY_KEYS; held keys are left alone.
void arm_hotkey(std::string_view hotkey);
// Arming after the settings were saved: new slots, then no key held, then the
// combination not held. This is what Hooks::rearm_hotkey calls.
void rearm_hotkey(std::string_view hotkey);

// Body of the controller thread. `app` answers the application handle once the
// setup step has stored it (events before that are dropped). Ends when every
// sending end of the hook channel is gone.
void hotkey_dispatch_loop(Receiver<bool> events, std::function<std::optional<AppHandle>()> app);

}  // namespace pelka
