/*
 * Fills start-up's three thread seams with the real audio thread, hotkey controller and keyboard
 * hook. Each closure keeps a raw pointer to the desktop, so the desktop must outlive every later
 * call.
 */
#include "dictation/startup_seams.h"

#include "dictation/audio_thread.h"
#include "dictation/hotkey.h"
#include "platform/keyboard.h"

namespace pelka {

void use_desktop_threads(StartupSeams& seams, platform::Desktop& desktop,
                         std::function<std::optional<AppHandle>()> app) {
    platform::Desktop* d = &desktop;
    seams.start_audio_thread = [d](AudioThreadStart start) {
        AudioThreadEnv env;
        env.audio = d->audio;
        return start_audio_thread(std::move(start), std::move(env));
    };
    seams.start_hotkey_controller = [app = std::move(app)](Receiver<bool> events) {
        return start_hotkey_controller(std::move(events), app);
    };
    seams.start_keyboard_hook = [d](Sender<bool> hook_tx) -> Result<void> {
        // With no keyboard service the hook sender is stored in HOTKEY_SENDER instead, and
        // start-up still succeeds.
        if (!d->keyboard) {
            HOTKEY_SENDER.set(std::move(hook_tx));
            return ok();
        }
        return start_keyboard_hook(std::move(hook_tx), *d->keyboard);
    };
}

}  // namespace pelka
