/*
 * Turns a hotkey text such as "ctrl+shift+f5" into slots of alternative key codes and keeps that
 * armed combination and the pressed keys in shared locked globals. On each key event it decides
 * whether the whole combination is held. Only changes of that state go through HOTKEY_SENDER to
 * hotkey_dispatch_loop on its own detached thread, which reads hotkey_mode and starts or stops
 * recording. Until arm_hotkey runs, the combination is empty and never held.
 */
#include "dictation/hotkey.h"

#include <cstdio>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "base/text.h"
#include "dictation/recording_control.h"
#include "platform/keyboard.h"

namespace pelka {

// The armed combination: one slot per named key, each slot listing codes any one of which
// satisfies it.
Guarded<std::vector<KeySlot>> HOTKEY_KEYS;
Guarded<std::unordered_set<uint32_t>> PRESSED_KEYS;
// The last held state reported; each new result is compared with it so that only press and release
// transitions are sent.
std::atomic<bool> HOTKEY_DOWN{false};
HotkeySenderSlot HOTKEY_SENDER;

namespace {

const std::unordered_map<std::string_view, KeySlot>& vocabulary() {
    static const std::unordered_map<std::string_view, KeySlot> table = {
        {"ctrl", {162, 163}},
        {"control", {162, 163}},
        {"alt", {164, 165}},
        {"shift", {160, 161}},
        {"win", {91, 92}},
        {"cmd", {91, 92}},
        {"meta", {91, 92}},
        {"super", {91, 92}},
        {"fn", {255}},
        {"function", {255}},
        {"tab", {9}},
        {"esc", {27}},
        {"escape", {27}},
        {"end", {35}},
        {"home", {36}},
        {"space", {32}},
        {"enter", {13}},
        {"return", {13}},
        {"numpadenter", {13}},
        {"pause", {19}},
        {"minus", {189}},
        {"equal", {187}},
        {"quote", {222}},
        {"comma", {188}},
        {"slash", {191}},
        {"period", {190}},
        {"delete", {46}},
        {"insert", {45}},
        {"pageup", {33}},
        {"pagedown", {34}},
        {"capslock", {20}},
        {"arrowup", {38}},
        {"arrowleft", {37}},
        {"arrowdown", {40}},
        {"arrowright", {39}},
        {"backspace", {8}},
        {"backslash", {220}},
        {"semicolon", {186}},
        {"backquote", {192}},
        {"bracketleft", {219}},
        {"bracketright", {221}},
        {"intlbackslash", {226}},
        {"contextmenu", {93}},
        {"printscreen", {44}},
        {"scrolllock", {145}},
        {"numpad0", {96}},
        {"numpad1", {97}},
        {"numpad2", {98}},
        {"numpad3", {99}},
        {"numpad4", {100}},
        {"numpad5", {101}},
        {"numpad6", {102}},
        {"numpad7", {103}},
        {"numpad8", {104}},
        {"numpad9", {105}},
        {"numpadadd", {107}},
        {"numpadsubtract", {109}},
        {"numpaddecimal", {110}},
        {"numpadmultiply", {106}},
        {"numpaddivide", {111}},
    };
    return table;
}

// The digits after "f": an optional "+", then decimal digits (leading zeros allowed).
std::optional<uint32_t> parse_unsigned(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        // Rejects a value as soon as it passes 32 bits, so a long digit run cannot overflow v.
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

bool combination_held(const std::unordered_set<uint32_t>& pressed,
                      const std::vector<KeySlot>& slots) {
    // An empty combination, as from a hotkey with no recognised names, is never held and so never
    // fires.
    if (slots.empty()) return false;
    for (const auto& slot : slots) {
        bool any = false;
        for (uint32_t code : slot)
            if (pressed.count(code)) {
                any = true;
                break;
            }
        if (!any) return false;
    }
    return true;
}

}  // namespace

std::optional<KeySlot> parse_key_name(std::string_view name) {
    std::string key(text::trim(name));
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (key.size() == 1) {
        char c = key[0];
        // A single letter maps to its upper-case character code, so "a" and "A" both give 65; a
        // digit keeps its own character code.
        if (c >= 'a' && c <= 'z') return KeySlot{static_cast<uint32_t>(c - 'a' + 'A')};
        if (c >= '0' && c <= '9') return KeySlot{static_cast<uint32_t>(c)};
        return std::nullopt;
    }
    const auto& table = vocabulary();
    if (auto it = table.find(key); it != table.end()) return it->second;
    // Names not in the table may be function keys: "f1" gives 112 and "f24" gives 135, while "f0",
    // "f25" and "fx" give nothing.
    if (!key.empty() && key[0] == 'f') {
        auto n = parse_unsigned(std::string_view(key).substr(1));
        if (n && *n >= 1 && *n <= 24) return KeySlot{111 + *n};
    }
    return std::nullopt;
}

std::vector<KeySlot> parse_hotkey(std::string_view hotkey) {
    std::vector<KeySlot> slots;
    size_t start = 0;
    while (true) {
        size_t plus = hotkey.find('+', start);
        auto piece =
            hotkey.substr(start, plus == std::string_view::npos ? hotkey.npos : plus - start);
        // Unknown or empty pieces are dropped silently, so "ctrl+xyz" and "ctrl+" both arm Ctrl
        // alone; a plus key cannot be named because the text is split on it.
        if (auto slot = parse_key_name(piece)) slots.push_back(std::move(*slot));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    return slots;
}

// Only the first sender is kept: a later call finds the slot taken, frees its own copy and returns
// false.
bool HotkeySenderSlot::set(Sender<bool> sender) {
    auto* fresh = new Sender<bool>(std::move(sender));
    Sender<bool>* expected = nullptr;
    if (sender_.compare_exchange_strong(expected, fresh)) return true;
    delete fresh;
    return false;
}

bool HotkeySenderSlot::send(bool held) const {
    Sender<bool>* s = sender_.load();
    return s && s->send(held);
}

void keyboard_hook_proc(uint32_t vk, bool pressed) {
    bool held;
    {
        std::lock_guard pressed_lock(PRESSED_KEYS.mutex);
        if (pressed)
            PRESSED_KEYS.value.insert(vk);
        else
            PRESSED_KEYS.value.erase(vk);
        std::lock_guard keys_lock(HOTKEY_KEYS.mutex);
        held = combination_held(PRESSED_KEYS.value, HOTKEY_KEYS.value);
    }
    bool was = HOTKEY_DOWN.exchange(held);
    // Repeated press events while the combination stays held leave held unchanged and send
    // nothing.
    if (was != held) (void)HOTKEY_SENDER.send(held);
}

void install_keyboard_hook(platform::Keyboard& keyboard) {
    auto started = keyboard.start(keyboard_hook_proc);
    // A failed start is only printed to stderr; start_keyboard_hook still reports success.
    if (!started) std::fputs("Pelka: instalace keyboard hooku selhala\n", stderr);
}

Result<void> start_keyboard_hook(Sender<bool> hook_tx, platform::Keyboard& keyboard) {
    HOTKEY_SENDER.set(std::move(hook_tx));
    install_keyboard_hook(keyboard);  // the key source runs its own thread
    return ok();
}

Result<void> start_hotkey_controller(Receiver<bool> events,
                                     std::function<std::optional<AppHandle>()> app) {
    try {
        // The loop thread is detached and ends when events.recv yields nothing; a failure to
        // create it surfaces as std::system_error.
        std::thread(hotkey_dispatch_loop, std::move(events), std::move(app)).detach();
    } catch (const std::system_error& e) {
        return Error(std::string("the hotkey controller could not be started: ") + e.what());
    }
    return ok();
}

void arm_hotkey(std::string_view hotkey) {
    auto slots = parse_hotkey(hotkey);
    std::lock_guard lk(HOTKEY_KEYS.mutex);
    HOTKEY_KEYS.value = std::move(slots);
}

// Clearing pressed keys and HOTKEY_DOWN matters: if HOTKEY_DOWN stayed true, the next full press
// would compute held true, equal to was, and never reach the dispatch loop.
void rearm_hotkey(std::string_view hotkey) {
    arm_hotkey(hotkey);
    {
        std::lock_guard lk(PRESSED_KEYS.mutex);
        PRESSED_KEYS.value.clear();
    }
    HOTKEY_DOWN.store(false);
}

void hotkey_dispatch_loop(Receiver<bool> events, std::function<std::optional<AppHandle>()> app) {
    while (auto held = events.recv()) {
        // Events that arrive while no app handle or state is available are dropped, not queued.
        std::optional<AppHandle> handle = app ? app() : std::nullopt;
        if (!handle || !handle->state) continue;
        // The mode is copied under the settings lock and used after it is released, so
        // start_recording and stop_recording run without that lock.
        std::string mode;
        {
            auto& cfg = *handle->state->config;
            std::lock_guard lk(cfg.mutex);
            mode = cfg.value.hotkey_mode;
        }
        if (mode == "toggle") {
            // In toggle mode releases are ignored, and each press stops a running dictation or
            // starts one according to the busy flag.
            if (!*held) continue;
            if (handle->state->busy->load())
                stop_recording(*handle);
            else
                start_recording(*handle);
        } else if (*held) {
            start_recording(*handle);
        } else {
            stop_recording(*handle);
        }
    }
}

}  // namespace pelka
