// Reading the focused text field of another program over the AT-SPI bus, on a
// D-Bus connection of this reader's own. Callable from any thread.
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
