// The active window through EWMH, its process through _NET_WM_PID and /proc, a
// window's class through WM_CLASS.
// Needs a window manager that keeps _NET_ACTIVE_WINDOW (openbox, mutter, kwin, ...).
#pragma once

#include <mutex>

#include "platform/foreground.h"
#include "platform/linux/x11_display.h"

namespace pelka::platform::x11 {

class EwmhForeground : public Foreground {
  public:
    std::optional<WindowInfo> active_window() override;
    std::optional<WindowClass> window_class(WindowId id) override;
    Result<void> activate(WindowId id) override;

  private:
    _XDisplay* display();  // under m_
    std::mutex m_;
    DisplayPtr display_;
};

}  // namespace pelka::platform::x11
