// Key chords through XTest, on a connection of its own.
#pragma once

#include <mutex>

#include "platform/key_injector.h"
#include "platform/linux/synthetic_keys.h"
#include "platform/linux/x11_display.h"

namespace pelka::platform::x11 {

class XTestKeyInjector : public KeyInjector {
  public:
    explicit XTestKeyInjector(SyntheticKeys* own_keys) : own_keys_(own_keys) {}
    Result<void> chord(const KeyChord& c) override;

  private:
    std::mutex m_;
    DisplayPtr display_;
    SyntheticKeys* own_keys_;
};

}  // namespace pelka::platform::x11
