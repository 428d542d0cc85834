// Records the chords instead of sending them; an optional action runs for each
// chord (a test's stand-in for what the focused window does with it).
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "platform/key_injector.h"

namespace pelka::platform {

class FakeKeyInjector : public KeyInjector {
  public:
    std::function<void(char)> on_chord;

    Result<void> ctrl_chord(char letter) override {
        {
            std::lock_guard lk(m_);
            chords_ += letter;
        }
        if (on_chord) on_chord(letter);
        return ok();
    }
    std::string chords() {
        std::lock_guard lk(m_);
        return chords_;
    }

  private:
    std::mutex m_;
    std::string chords_;
};

}  // namespace pelka::platform
