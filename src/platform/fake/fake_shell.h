// An in-memory application shell for tests: it records every event and every
// window operation, and answers window queries from a small table that the
// test sets up. Work for the UI thread runs at once on the calling thread;
// delayed work runs on a thread of the shell's once its delay has passed.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/autostart.h"
#include "platform/shell.h"

namespace pelka::platform {

struct EmittedEvent {
    std::string name;
    std::string payload;  // compact JSON
    friend bool operator==(const EmittedEvent&, const EmittedEvent&) = default;
};

// A message that one page's channel received.
struct PageMessage {
    std::string window;
    uint64_t channel = 0;
    std::string payload;  // compact JSON
    friend bool operator==(const PageMessage&, const PageMessage&) = default;
};

class FakeShell : public Shell {
  public:
    FakeShell() = default;
    FakeShell(const FakeShell&) = delete;
    FakeShell& operator=(const FakeShell&) = delete;
    // Drops delayed work that has not run yet and waits for any that is running.
    ~FakeShell() override;

    // Windows exist only once added; they start hidden unless told otherwise.
    void add_window(const std::string& label, bool visible = false);
    void remove_window(const std::string& label);

    // What happened, in order.
    std::vector<EmittedEvent> events() const;
    std::vector<std::string> payloads_of(std::string_view event) const;
    std::vector<PageMessage> page_messages() const;
    // Window operations as "show overlay", "hide menu", "focus settings",
    // "unminimize menu" (queries are not recorded).
    std::vector<std::string> window_ops() const;
    std::optional<int> exit_code() const;
    void clear();

    // Window state as the operations left it.
    bool visible(const std::string& label) const;

    // Failure switches: emit answers an error; the visibility query answers an error.
    void set_fail_emit(bool fail);
    void set_fail_visibility_query(bool fail);

    Result<void> emit(std::string_view event, std::string payload_json) override;
    Result<void> message_page(std::string_view label, uint64_t channel,
                              std::string payload_json) override;
    bool has_window(std::string_view label) override;
    Result<void> show(std::string_view label) override;
    Result<void> hide(std::string_view label) override;
    Result<bool> is_visible(std::string_view label) override;
    Result<void> unminimize(std::string_view label) override;
    Result<void> focus(std::string_view label) override;
    void run_on_ui(std::function<void()> fn) override;
    void run_on_ui_later(std::chrono::milliseconds delay, std::function<void()> fn) override;
    void exit(int code) override;

  private:
    Result<void> window_op(std::string_view op, std::string_view label,
                           std::optional<bool> visible);

    mutable std::mutex m_;
    std::map<std::string, bool, std::less<>> windows_;  // label -> visible
    std::vector<EmittedEvent> events_;
    std::vector<PageMessage> messages_;
    std::vector<std::string> ops_;
    std::optional<int> exit_code_;
    bool fail_emit_ = false;
    bool fail_visibility_ = false;

    std::mutex later_m_;
    std::condition_variable later_cv_;
    bool stopping_ = false;
    std::vector<std::thread> later_;
};

// Start at login in memory: records each switch.
class FakeAutostart : public Autostart {
  public:
    Result<void> set_enabled(bool on) override;
    bool is_enabled() override;

    std::vector<bool> calls() const;
    void set_fail(bool fail);

  private:
    mutable std::mutex m_;
    bool enabled_ = false;
    bool fail_ = false;
    std::vector<bool> calls_;
};

}  // namespace pelka::platform
