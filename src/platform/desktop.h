// The desktop services the dictation road needs, bundled for AppHandle::desktop.
// The pointers are owned elsewhere (the Linux desktop or a test's fakes) and live
// as long as the application handle.
#pragma once

namespace pelka::platform {

class Foreground;
class Clipboard;
class KeyInjector;
class AudioInput;
class Keyboard;

struct Desktop {
    Foreground* foreground = nullptr;
    Clipboard* clipboard = nullptr;
    KeyInjector* keys = nullptr;
    AudioInput* audio = nullptr;
    Keyboard* keyboard = nullptr;
};

}  // namespace pelka::platform
