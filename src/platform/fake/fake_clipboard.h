// An in-memory clipboard.
#pragma once

#include <mutex>

#include "platform/clipboard.h"

namespace pelka::platform {

class FakeClipboard : public Clipboard {
  public:
    int failures_left = 0;  // set_text fails this many times before it works

    Result<void> set_text(const std::string& text) override {
        std::lock_guard lk(m_);
        ++set_calls;
        if (failures_left > 0) {
            --failures_left;
            return Error("clipboard busy");
        }
        text_ = text;
        return ok();
    }
    std::optional<std::string> text() override {
        std::lock_guard lk(m_);
        return text_;
    }
    void put(std::optional<std::string> t) {
        std::lock_guard lk(m_);
        text_ = std::move(t);
    }
    int set_calls = 0;

  private:
    std::mutex m_;
    std::optional<std::string> text_;
};

}  // namespace pelka::platform
