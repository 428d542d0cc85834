// A shell that does nothing and answers success: for benchmarks, where the
// recording of the fake shell would be measured too. Delayed work is dropped.
#pragma once

#include "platform/shell.h"

namespace pelka::platform {

class NullShell : public Shell {
  public:
    explicit NullShell(bool windows_exist = false) : windows_exist_(windows_exist) {}
    Result<void> emit(std::string_view, std::string) override { return ok(); }
    bool has_window(std::string_view) override { return windows_exist_; }
    Result<void> show(std::string_view) override { return ok(); }
    Result<void> hide(std::string_view) override { return ok(); }
    Result<bool> is_visible(std::string_view) override { return false; }
    Result<void> unminimize(std::string_view) override { return ok(); }
    Result<void> focus(std::string_view) override { return ok(); }
    void run_on_ui(std::function<void()> fn) override { fn(); }
    void run_on_ui_later(std::chrono::milliseconds, std::function<void()>) override {}
    void exit(int) override {}

  private:
    bool windows_exist_;
};

}  // namespace pelka::platform
