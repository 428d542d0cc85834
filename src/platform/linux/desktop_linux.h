// The real desktop services of an X11 session, for AppHandle::desktop. The clipboard
// needs the UI thread: `run_on_ui` is the shell's (platform::Shell::run_on_ui).
#pragma once

#include <functional>
#include <memory>

#include "platform/desktop.h"

namespace pelka::platform {

class LinuxDesktop {
  public:
    explicit LinuxDesktop(std::function<void(std::function<void()>)> run_on_ui);
    ~LinuxDesktop();
    LinuxDesktop(const LinuxDesktop&) = delete;
    LinuxDesktop& operator=(const LinuxDesktop&) = delete;

    Desktop* desktop() { return &bundle_; }

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
    Desktop bundle_;
};

}  // namespace pelka::platform
