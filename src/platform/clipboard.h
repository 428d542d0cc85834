// The desktop clipboard, text only (UTF-8 on our side), and the PRIMARY selection
// (what is selected, pasted by terminals such as xterm on Shift+Insert).
// Linux: the GTK clipboard, used on the UI thread; this process keeps serving the
// text it put there until another owner replaces it.
// Thread safety: callable from any thread except where noted by the implementation.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"

namespace pelka::platform {

class Clipboard {
  public:
    virtual ~Clipboard() = default;
    // Replaces the clipboard's content (every format it held) with `text`.
    virtual Result<void> set_text(const std::string& text) = 0;
    // The clipboard's text, or none when it holds no text or cannot be read.
    virtual std::optional<std::string> text() = 0;
    // The same two for the PRIMARY selection.
    virtual Result<void> set_primary_text(const std::string& text) = 0;
    virtual std::optional<std::string> primary_text() = 0;
};

}  // namespace pelka::platform
