// Global keys from XInput2 raw events on the root window, on a thread with its own
// X connection. Nothing is grabbed, so every key still reaches the focused window.
#pragma once

#include <atomic>
#include <thread>

#include "platform/keyboard.h"
#include "platform/linux/synthetic_keys.h"
#include "platform/linux/x11_display.h"

namespace pelka::platform::x11 {

class RawKeyboard : public Keyboard {
  public:
    explicit RawKeyboard(SyntheticKeys* own_keys) : own_keys_(own_keys) {}
    ~RawKeyboard() override { stop(); }
    Result<void> start(KeyCallback on_key) override;
    void stop() override;

  private:
    void run(_XDisplay* d, int xi_opcode, int xkb_event, KeyCallback on_key);

    SyntheticKeys* own_keys_;
    std::thread thread_;
    int wake_fd_ = -1;
    std::atomic<bool> stopping_{false};
};

}  // namespace pelka::platform::x11
