// Opens a web address or a document in its default application; never through
// a command line. Thread safety: any thread.
#pragma once

#include <string>

#include "base/result.h"

namespace pelka::platform {

class Opener {
  public:
    virtual ~Opener() = default;
    // `target`: an absolute file path or an address with a scheme. Returns at once.
    virtual Result<void> open(const std::string& target) = 0;
};

}  // namespace pelka::platform
