// Reading the focused text field of another program through AT-SPI. Every
// AT-SPI call runs on one thread that this object owns.
#pragma once

#include <memory>

#include "platform/focused_text.h"

namespace pelka::platform {

class AtspiFocusedText : public FocusedText {
  public:
    AtspiFocusedText();
    ~AtspiFocusedText() override;
    std::optional<std::string> focused_text(int64_t pid) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pelka::platform
