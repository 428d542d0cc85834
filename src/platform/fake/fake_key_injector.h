// Records the chords instead of sending them; an optional action runs for each
// chord (a test's stand-in for what the focused window does with it).
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/key_injector.h"

namespace pelka::platform {

class FakeKeyInjector : public KeyInjector {
  public:
    // Gets the chord's key: the letter, or KeyChord::kInsert.
    std::function<void(char)> on_chord;

    Result<void> chord(const KeyChord& c) override {
        {
            std::lock_guard lk(m_);
            sent_.push_back(c);
        }
        if (on_chord) on_chord(c.key);
        return ok();
    }
    // The chords in order: a plain Ctrl chord as its letter, any other by its name
    // in brackets ("cv", "[ctrl+shift+v]").
    std::string chords() {
        std::lock_guard lk(m_);
        std::string out;
        for (const KeyChord& c : sent_) {
            if (c.ctrl && !c.shift && c.key != KeyChord::kInsert) {
                out += c.key;
            } else {
                out += "[" + chord_name(c) + "]";
            }
        }
        return out;
    }

  private:
    std::mutex m_;
    std::vector<KeyChord> sent_;
};

}  // namespace pelka::platform
