// A focused field in memory: tests set its text (or none) as the user would edit it.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/focused_text.h"

namespace pelka::platform {

class FakeFocusedText : public FocusedText {
  public:
    void set(std::optional<std::string> text) {
        std::lock_guard lk(m_);
        text_ = std::move(text);
    }
    std::optional<std::string> focused_text(int64_t pid) override {
        std::lock_guard lk(m_);
        pids_.push_back(pid);
        return text_;
    }
    size_t reads() const {
        std::lock_guard lk(m_);
        return pids_.size();
    }

  private:
    mutable std::mutex m_;
    std::optional<std::string> text_;
    std::vector<int64_t> pids_;
};

}  // namespace pelka::platform
