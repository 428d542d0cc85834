// A scripted foreground window.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "platform/foreground.h"

namespace pelka::platform {

class FakeForeground : public Foreground {
  public:
    void set_active(std::optional<WindowInfo> w) {
        std::lock_guard lk(m_);
        active_ = std::move(w);
    }
    // Every call is counted in reads, including calls that return none.
    std::optional<WindowInfo> active_window() override {
        std::lock_guard lk(m_);
        ++reads_;
        return active_;
    }
    void set_class(WindowId id, WindowClass c) {
        std::lock_guard lk(m_);
        classes_[id] = std::move(c);
    }
    // Ids never given to set_class give none; a second set_class on the same id replaces the
    // earlier class.
    std::optional<WindowClass> window_class(WindowId id) override {
        std::lock_guard lk(m_);
        auto it = classes_.find(id);
        if (it == classes_.end()) return std::nullopt;
        return it->second;
    }
    // Records the id and always succeeds. The active window stays as set_active left it.
    Result<void> activate(WindowId id) override {
        std::lock_guard lk(m_);
        activated_.push_back(id);
        return ok();
    }
    std::vector<WindowId> activated() {
        std::lock_guard lk(m_);
        return activated_;
    }
    int reads() {
        std::lock_guard lk(m_);
        return reads_;
    }

  private:
    std::mutex m_;
    std::optional<WindowInfo> active_;
    std::map<WindowId, WindowClass> classes_;
    std::vector<WindowId> activated_;
    int reads_ = 0;
};

}  // namespace pelka::platform
