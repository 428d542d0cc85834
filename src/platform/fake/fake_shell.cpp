/*
 * Keeps the windows as a map from label to visibility, and records emitted events, page messages,
 * window operations and the exit code under m_ for tests to read back. show and hide change
 * visibility, while unminimize and focus are only logged. Operations or messages on an unknown
 * label fail without being recorded. run_on_ui runs the function at once on the calling thread.
 * run_on_ui_later starts one thread per call that waits out the delay on later_cv_; the destructor
 * joins these threads and drops any delayed call still waiting.
 */
#include "platform/fake/fake_shell.h"

namespace pelka::platform {

void FakeShell::add_window(const std::string& label, bool visible) {
    std::lock_guard lk(m_);
    windows_[label] = visible;
}

void FakeShell::remove_window(const std::string& label) {
    std::lock_guard lk(m_);
    windows_.erase(label);
}

std::vector<EmittedEvent> FakeShell::events() const {
    std::lock_guard lk(m_);
    return events_;
}

std::vector<std::string> FakeShell::payloads_of(std::string_view event) const {
    std::lock_guard lk(m_);
    std::vector<std::string> out;
    for (const auto& e : events_)
        if (e.name == event) out.push_back(e.payload);
    return out;
}

std::vector<std::string> FakeShell::window_ops() const {
    std::lock_guard lk(m_);
    return ops_;
}

std::optional<int> FakeShell::exit_code() const {
    std::lock_guard lk(m_);
    return exit_code_;
}

// Clears what was recorded but keeps the windows and both failure switches.
void FakeShell::clear() {
    std::lock_guard lk(m_);
    events_.clear();
    messages_.clear();
    ops_.clear();
    exit_code_.reset();
}

// An unknown label reads as not visible, whereas is_visible answers it with an error.
bool FakeShell::visible(const std::string& label) const {
    std::lock_guard lk(m_);
    auto it = windows_.find(label);
    return it != windows_.end() && it->second;
}

void FakeShell::set_fail_emit(bool fail) {
    std::lock_guard lk(m_);
    fail_emit_ = fail;
}

void FakeShell::set_fail_visibility_query(bool fail) {
    std::lock_guard lk(m_);
    fail_visibility_ = fail;
}

Result<void> FakeShell::emit(std::string_view event, std::string payload_json) {
    std::lock_guard lk(m_);
    // A refused emit records nothing.
    if (fail_emit_) return Error(ErrorKind::Other, "fake shell: emit refused");
    events_.push_back({std::string(event), std::move(payload_json)});
    return ok();
}

Result<void> FakeShell::message_page(std::string_view label, uint64_t channel,
                                     std::string payload_json) {
    std::lock_guard lk(m_);
    if (windows_.find(label) == windows_.end())
        return Error(ErrorKind::Other, "fake shell: no window " + std::string(label));
    messages_.push_back({std::string(label), channel, std::move(payload_json)});
    return ok();
}

std::vector<PageMessage> FakeShell::page_messages() const {
    std::lock_guard lk(m_);
    return messages_;
}

bool FakeShell::has_window(std::string_view label) {
    std::lock_guard lk(m_);
    return windows_.find(label) != windows_.end();
}

Result<void> FakeShell::window_op(std::string_view op, std::string_view label,
                                  std::optional<bool> visible) {
    std::lock_guard lk(m_);
    auto it = windows_.find(label);
    if (it == windows_.end())
        return Error(ErrorKind::Other, "fake shell: no window " + std::string(label));
    ops_.push_back(std::string(op) + " " + std::string(label));
    if (visible) it->second = *visible;
    return ok();
}

Result<void> FakeShell::show(std::string_view label) {
    return window_op("show", label, true);
}
Result<void> FakeShell::hide(std::string_view label) {
    return window_op("hide", label, false);
}
Result<void> FakeShell::unminimize(std::string_view label) {
    return window_op("unminimize", label, std::nullopt);
}
Result<void> FakeShell::focus(std::string_view label) {
    return window_op("focus", label, std::nullopt);
}

Result<bool> FakeShell::is_visible(std::string_view label) {
    std::lock_guard lk(m_);
    // The failure switch is checked before the lookup, so it fails even for known windows.
    if (fail_visibility_) return Error(ErrorKind::Other, "fake shell: visibility unknown");
    auto it = windows_.find(label);
    if (it == windows_.end())
        return Error(ErrorKind::Other, "fake shell: no window " + std::string(label));
    return it->second;
}

FakeShell::~FakeShell() {
    std::vector<std::thread> waiting;
    {
        std::lock_guard lk(later_m_);
        stopping_ = true;
        // The threads are taken out under the lock but joined after it is released, because each
        // waiting thread needs later_m_ to wake and return.
        waiting.swap(later_);
    }
    later_cv_.notify_all();
    for (auto& t : waiting) t.join();
}

void FakeShell::run_on_ui(std::function<void()> fn) {
    if (fn) fn();
}

void FakeShell::run_on_ui_later(std::chrono::milliseconds delay, std::function<void()> fn) {
    std::lock_guard lk(later_m_);
    // Once the destructor has begun, new delayed calls are dropped without starting a thread.
    if (stopping_) return;
    later_.emplace_back([this, delay, fn = std::move(fn)] {
        {
            std::unique_lock wait(later_m_);
            // wait_for returns true when stopping_ became true before the delay ran out, and then
            // fn is skipped. Example: with a 50 ms delay, fn runs on the worker thread about 50 ms
            // later unless the shell is destroyed first.
            if (later_cv_.wait_for(wait, delay, [this] { return stopping_; })) return;
        }
        run_on_ui(fn);
    });
}

void FakeShell::exit(int code) {
    std::lock_guard lk(m_);
    // Only records the code; nothing stops.
    exit_code_ = code;
}

Result<void> FakeAutostart::set_enabled(bool on) {
    std::lock_guard lk(m_);
    // Every request is recorded, refused ones too; a refused request leaves enabled_ unchanged.
    calls_.push_back(on);
    if (fail_) return Error(ErrorKind::Io, "fake autostart: switch refused");
    enabled_ = on;
    return ok();
}

bool FakeAutostart::is_enabled() {
    std::lock_guard lk(m_);
    return enabled_;
}

std::vector<bool> FakeAutostart::calls() const {
    std::lock_guard lk(m_);
    return calls_;
}

void FakeAutostart::set_fail(bool fail) {
    std::lock_guard lk(m_);
    fail_ = fail;
}

}  // namespace pelka::platform
