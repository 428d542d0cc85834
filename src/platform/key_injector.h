// Synthetic key chords into whatever window has the keyboard focus.
// Linux: XTest on a connection of its own; the letter is the key that types it in
// the keyboard layout in effect. The chord's events never reach Keyboard listeners
// of this process.
// Thread safety: callable from any thread (calls are serialised inside).
#pragma once

#include "base/result.h"

namespace pelka::platform {

class KeyInjector {
  public:
    virtual ~KeyInjector() = default;
    // Press Ctrl, click the key that types `letter` ('a'..'z'), release Ctrl. A failing
    // single key event does not stop the rest; an error only when nothing could be sent.
    virtual Result<void> ctrl_chord(char letter) = 0;
};

}  // namespace pelka::platform
