// A key source that tests drive by hand.
#pragma once

#include <mutex>

#include "platform/keyboard.h"

namespace pelka::platform {

class FakeKeyboard : public Keyboard {
  public:
    bool fail_start = false;

    Result<void> start(KeyCallback on_key) override {
        // Checked before the lock; a failed start leaves any earlier callback in place.
        if (fail_start) return Error("no keyboard source");
        std::lock_guard lk(m_);
        cb_ = std::move(on_key);
        return ok();
    }
    void stop() override {
        std::lock_guard lk(m_);
        cb_ = nullptr;
    }
    void press(uint32_t vk) { send(vk, true); }
    void release(uint32_t vk) { send(vk, false); }
    void send(uint32_t vk, bool pressed) {
        std::lock_guard lk(m_);
        // The callback runs under m_, so stop waits for a key that is being delivered. Keys sent
        // before start or after stop are dropped.
        if (cb_) cb_(vk, pressed);
    }

  private:
    std::mutex m_;
    KeyCallback cb_;
};

}  // namespace pelka::platform
