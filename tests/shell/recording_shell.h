// A shell for the shell's own tests: records window operations and events,
// runs UI work at once and keeps delayed work until the test runs it.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.h"

namespace pelka::testing {

// Window state exists only for the labels given at construction. Any other label is refused with
// "no window" and leaves no record.
class RecordingShell : public platform::Shell {
  public:
    explicit RecordingShell(std::vector<std::string> labels = {"overlay", "settings", "onboarding",
                                                               "menu"}) {
        for (auto& l : labels) visible_[l] = false;
    }

    // Each entry is "<verb> <label>", such as "show menu" or "size 200x100 overlay".
    std::vector<std::string> ops;
    std::vector<std::pair<std::string, std::string>> events;
    std::optional<int> exit_code;
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> later;

    bool visible(const std::string& l) const { return visible_.at(l); }
    // The queue is moved out before running, so work queued while it runs waits for the next call.
    // Delays are ignored and items run in the order queued.
    void run_later_work() {
        auto work = std::move(later);
        later.clear();
        for (auto& [delay, fn] : work) fn();
    }

    Result<void> emit(std::string_view event, std::string payload) override {
        events.emplace_back(std::string(event), std::move(payload));
        return ok();
    }
    bool has_window(std::string_view l) override { return visible_.count(std::string(l)) > 0; }
    Result<void> show(std::string_view l) override { return op("show", l, true); }
    Result<void> hide(std::string_view l) override { return op("hide", l, false); }
    Result<bool> is_visible(std::string_view l) override {
        if (!has_window(l)) return Error("no window");
        return visible_[std::string(l)];
    }
    // The empty optional leaves visibility unchanged. Only show, hide and raise change it.
    Result<void> unminimize(std::string_view l) override { return op("unminimize", l, {}); }
    Result<void> focus(std::string_view l) override { return op("focus", l, {}); }
    Result<void> set_size(std::string_view l, double w, double h) override {
        return op("size " + std::to_string(int(w)) + "x" + std::to_string(int(h)), l, {});
    }
    Result<void> set_position(std::string_view l, platform::Position p) override {
        return op("move " + std::to_string(p.x) + "," + std::to_string(p.y), l, {});
    }
    Result<void> set_transparent_background(std::string_view l) override {
        return op("transparent", l, {});
    }
    Result<void> raise_without_focus(std::string_view l) override { return op("raise", l, true); }
    // Fixed position {1, 2}, whatever the label, including unknown ones.
    Result<platform::Position> outer_position(std::string_view) override {
        return platform::Position{1, 2};
    }
    Result<double> scale_factor(std::string_view) override { return 1.0; }
    Result<std::vector<platform::Monitor>> monitors() override { return monitor_list; }
    std::optional<platform::Monitor> primary_monitor() override { return primary; }
    std::optional<platform::Point> cursor_position() override { return pointer; }
    // Runs inline on the caller's thread, so UI work has finished when the call returns.
    void run_on_ui(std::function<void()> fn) override { fn(); }
    void run_on_ui_later(std::chrono::milliseconds d, std::function<void()> fn) override {
        later.emplace_back(d, std::move(fn));
    }
    // The code is only recorded; nothing stops.
    void exit(int code) override { exit_code = code; }

    std::vector<platform::Monitor> monitor_list;
    std::optional<platform::Monitor> primary;
    std::optional<platform::Point> pointer;

  private:
    // A refused label returns the error before anything is recorded, so ops lists only operations
    // on known windows.
    Result<void> op(const std::string& what, std::string_view l, std::optional<bool> vis) {
        if (!has_window(l)) return Error("no window");
        ops.push_back(what + " " + std::string(l));
        if (vis) visible_[std::string(l)] = *vis;
        return ok();
    }
    std::map<std::string, bool> visible_;
};

}  // namespace pelka::testing
