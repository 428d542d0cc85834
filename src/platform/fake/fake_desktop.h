// In-memory doubles of the tray, the opener and single instance, for tests.
// Thread safety: every member may be called from any thread.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/opener.h"
#include "platform/single_instance.h"
#include "platform/tray.h"

namespace pelka::platform {

class FakeTray : public Tray {
  public:
    Result<void> install(TraySpec tray) override;
    // Answers at once what set_host said (a host by default).
    void check_host(std::function<void(bool present)> done) override;
    std::optional<TraySpec> installed() const;
    void set_fail(bool fail);
    void set_host(bool present);
    // Clicks a menu item / the icon, as the host would.
    void click_item(const std::string& id);
    void click_icon();

  private:
    mutable std::mutex m_;
    std::optional<TraySpec> spec_;
    bool fail_ = false;
    bool host_ = true;
};

class FakeOpener : public Opener {
  public:
    Result<void> open(const std::string& target) override;
    std::vector<std::string> opened() const;

  private:
    mutable std::mutex m_;
    std::vector<std::string> opened_;
};

// Primary unless told otherwise; `start_again` plays a further start.
class FakeSingleInstance : public SingleInstance {
  public:
    explicit FakeSingleInstance(InstanceRole role = InstanceRole::Primary) : role_(role) {}
    Result<InstanceRole> acquire(
        const std::vector<std::string>& args,
        std::function<void(std::vector<std::string> args)> on_second_start) override;
    void release() override;
    void start_again(std::vector<std::string> args);
    bool released() const;

  private:
    mutable std::mutex m_;
    InstanceRole role_;
    std::function<void(std::vector<std::string>)> on_second_;
    bool released_ = false;
};

}  // namespace pelka::platform
