// The start-at-login entry of the program (Linux: an XDG autostart file).
#pragma once

#include "base/result.h"

namespace pelka::platform {

class Autostart {
  public:
    virtual ~Autostart() = default;
    virtual Result<void> set_enabled(bool on) = 0;
    virtual bool is_enabled() = 0;
};

}  // namespace pelka::platform
