// Opens addresses and documents with GIO's default handler; the target never
// reaches a command line.
#pragma once

#include "platform/opener.h"

namespace pelka::platform::gtk {

class GioOpener final : public Opener {
  public:
    Result<void> open(const std::string& target) override;
};

}  // namespace pelka::platform::gtk
