// Test helpers of the recognition tests: a shell that records the events and
// window operations it is asked for, a foreground window that answers what the
// test sets, and a throw-away data folder (APPDATA) per test.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/state.h"
#include "platform/shell.h"

namespace pelka::testing {

struct Emitted {
    std::string event;
    std::string payload;
};

class RecordingShell : public platform::Shell {
  public:
    Result<void> emit(std::string_view event, std::string payload) override {
        std::lock_guard lk(m_);
        events_.push_back({std::string(event), std::move(payload)});
        return ok();
    }
    bool has_window(std::string_view) override { return true; }
    Result<void> show(std::string_view l) override { return op("show " + std::string(l)); }
    Result<void> hide(std::string_view l) override { return op("hide " + std::string(l)); }
    Result<bool> is_visible(std::string_view) override { return false; }
    Result<void> unminimize(std::string_view l) override {
        return op("unminimize " + std::string(l));
    }
    Result<void> focus(std::string_view l) override { return op("focus " + std::string(l)); }
    void run_on_ui(std::function<void()> fn) override { fn(); }
    // Recognition schedules nothing for later.
    void run_on_ui_later(std::chrono::milliseconds, std::function<void()>) override {}
    void exit(int) override {}

    std::vector<Emitted> events() const {
        std::lock_guard lk(m_);
        return events_;
    }
    // The payloads of one event, in order.
    std::vector<std::string> payloads(std::string_view event) const {
        std::vector<std::string> out;
        for (auto& e : events())
            if (e.event == event) out.push_back(e.payload);
        return out;
    }
    std::vector<std::string> ops() const {
        std::lock_guard lk(m_);
        return ops_;
    }

  private:
    Result<void> op(std::string s) {
        std::lock_guard lk(m_);
        ops_.push_back(std::move(s));
        return ok();
    }
    mutable std::mutex m_;
    std::vector<Emitted> events_;
    std::vector<std::string> ops_;
};

// A fresh data folder: APPDATA points at a new temporary folder for the test.
class DataFolder {
  public:
    DataFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pelka-recog-XXXXXX").string();
        root_ = mkdtemp(tmpl.data());
        setenv("APPDATA", root_.c_str(), 1);
    }
    ~DataFolder() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    std::filesystem::path root() const { return root_; }
    std::filesystem::path data() const { return root_ / "Pelka"; }

  private:
    std::filesystem::path root_;
};

// An environment variable set for one test, restored after it.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

struct TestApp {
    RecordingShell shell;
    AppHandle app;
    TestApp() {
        app.state = std::make_shared<PelkaState>();
        app.shell = &shell;
    }
};

}  // namespace pelka::testing
