// The text of the field that has the keyboard focus in another program.
// Linux: AT-SPI; the application whose process is the given pid, its element in
// the focused state, that element's Text. Password fields are never read.
// Thread safety: callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pelka::platform {

class FocusedText {
  public:
    virtual ~FocusedText() = default;
    // The focused field's whole text, or none (no such field, a password field,
    // no Text interface, or the accessibility bus cannot be reached).
    virtual std::optional<std::string> focused_text(int64_t pid) = 0;
};

}  // namespace pelka::platform
