/*
 * Implements the tray, opener and single-instance doubles, each keeping its state under its own
 * mutex. The members that play the host or a second start (click_item, click_icon, start_again)
 * copy the stored callback under the lock and call it after releasing it, so the callback may call
 * back into the same double. Nothing happens when no spec or callback is stored.
 */
#include "platform/fake/fake_desktop.h"

namespace pelka::platform {

Result<void> FakeTray::install(TraySpec tray) {
    std::lock_guard lk(m_);
    // A refused install keeps any earlier spec.
    if (fail_) return Error("tray refused");
    spec_ = std::move(tray);
    return ok();
}

std::optional<TraySpec> FakeTray::installed() const {
    std::lock_guard lk(m_);
    return spec_;
}

void FakeTray::check_host(std::function<void(bool present)> done) {
    bool present;
    {
        std::lock_guard lk(m_);
        present = host_;
    }
    // done runs at once on the caller's thread, outside the lock.
    done(present);
}

void FakeTray::set_host(bool present) {
    std::lock_guard lk(m_);
    host_ = present;
}

void FakeTray::set_fail(bool fail) {
    std::lock_guard lk(m_);
    fail_ = fail;
}

void FakeTray::click_item(const std::string& id) {
    std::function<void(const std::string&)> fn;
    {
        std::lock_guard lk(m_);
        if (spec_) fn = spec_->on_item;
    }
    if (fn) fn(id);
}

void FakeTray::click_icon() {
    std::function<void()> fn;
    {
        std::lock_guard lk(m_);
        if (spec_) fn = spec_->on_activate;
    }
    if (fn) fn();
}

Result<void> FakeOpener::open(const std::string& target) {
    std::lock_guard lk(m_);
    opened_.push_back(target);
    return ok();
}

std::vector<std::string> FakeOpener::opened() const {
    std::lock_guard lk(m_);
    return opened_;
}

Result<InstanceRole> FakeSingleInstance::acquire(
    const std::vector<std::string>&, std::function<void(std::vector<std::string>)> on_second) {
    std::lock_guard lk(m_);
    on_second_ = std::move(on_second);
    // The args are ignored, and the callback is stored whichever role is returned.
    return role_;
}

void FakeSingleInstance::release() {
    std::lock_guard lk(m_);
    released_ = true;
}

void FakeSingleInstance::start_again(std::vector<std::string> args) {
    std::function<void(std::vector<std::string>)> fn;
    {
        std::lock_guard lk(m_);
        fn = on_second_;
    }
    if (fn) fn(std::move(args));
}

bool FakeSingleInstance::released() const {
    std::lock_guard lk(m_);
    return released_;
}

}  // namespace pelka::platform
