// An in-memory clipboard and PRIMARY selection.
#pragma once

#include <mutex>

#include "platform/clipboard.h"

namespace pelka::platform {

class FakeClipboard : public Clipboard {
  public:
    // Example: with failures_left at 2, the first two set_text calls return "clipboard busy" and
    // leave the text unchanged; the third stores its text.
    int failures_left = 0;          // set_text fails this many times before it works
    int primary_failures_left = 0;  // the same for set_primary_text

    Result<void> set_text(const std::string& text) override {
        std::lock_guard lk(m_);
        // Counted before the failure check, so set_calls includes failed attempts: the three calls
        // in the example above give 3. set_primary_text is not counted.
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
    // Sets the content directly, bypassing failures_left and set_calls; none plays a clipboard
    // without text.
    void put(std::optional<std::string> t) {
        std::lock_guard lk(m_);
        text_ = std::move(t);
    }
    Result<void> set_primary_text(const std::string& text) override {
        std::lock_guard lk(m_);
        if (primary_failures_left > 0) {
            --primary_failures_left;
            return Error("selection busy");
        }
        primary_ = text;
        return ok();
    }
    std::optional<std::string> primary_text() override {
        std::lock_guard lk(m_);
        return primary_;
    }
    void put_primary(std::optional<std::string> t) {
        std::lock_guard lk(m_);
        primary_ = std::move(t);
    }
    int set_calls = 0;

  private:
    std::mutex m_;
    std::optional<std::string> text_;
    std::optional<std::string> primary_;
};

}  // namespace pelka::platform
