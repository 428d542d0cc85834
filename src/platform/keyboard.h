// Global key presses and releases, seen without grabbing or swallowing any key.
// Keys arrive as the program's virtual-key codes (the Windows codes the hotkey
// vocabulary uses). Linux: XInput2 raw key events on a thread with its own X
// connection. Key events that the program itself injects (KeyInjector) are not
// reported.
// Thread safety: start/stop from one thread; `on_key` runs on the source's own thread.
#pragma once

#include <cstdint>
#include <functional>

#include "base/result.h"

namespace pelka::platform {

using KeyCallback = std::function<void(uint32_t vk, bool pressed)>;

class Keyboard {
  public:
    virtual ~Keyboard() = default;
    // Starts delivering key events to `on_key`; an error when the source cannot be
    // installed (then no event ever arrives).
    virtual Result<void> start(KeyCallback on_key) = 0;
    // Stops delivering; no callback runs once it returns.
    virtual void stop() = 0;
};

}  // namespace pelka::platform
