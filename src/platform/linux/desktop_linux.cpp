/*
 * Builds the X11, GTK and PulseAudio services once and exposes them as one Desktop that points
 * into that owned set.
 */
#include "platform/linux/desktop_linux.h"

#include "platform/linux/audio_input_pulse.h"
#include "platform/linux/clipboard_gtk.h"
#include "platform/linux/foreground_linux.h"
#include "platform/linux/key_injector_linux.h"
#include "platform/linux/keyboard_linux.h"
#include "platform/linux/synthetic_keys.h"

namespace pelka::platform {

struct LinuxDesktop::Parts {
    // Declared before the injector and the keyboard that hold its address, so it is built before
    // both and destroyed after them.
    x11::SyntheticKeys own_keys;
    x11::EwmhForeground foreground;
    gtk::GtkClipboardText clipboard;
    x11::XTestKeyInjector keys{&own_keys};
    pulse::PulseAudioInput audio;
    x11::RawKeyboard keyboard{&own_keys};

    explicit Parts(gtk::RunOnUi run_on_ui) : clipboard(std::move(run_on_ui)) {}
};

LinuxDesktop::LinuxDesktop(std::function<void(std::function<void()>)> run_on_ui)
    : parts_(std::make_unique<Parts>(std::move(run_on_ui))) {
    bundle_ = Desktop{&parts_->foreground, &parts_->clipboard, &parts_->keys, &parts_->audio,
                      &parts_->keyboard};
}

// Defaulted here, where Parts is a complete type, so the unique_ptr can delete it.
LinuxDesktop::~LinuxDesktop() = default;

}  // namespace pelka::platform
