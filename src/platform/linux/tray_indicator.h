// The tray icon through AppIndicator (StatusNotifier; an XEmbed icon where no
// StatusNotifier host runs). Its hosts open the menu on any click, so the menu
// also carries what a left click would do.
#pragma once

#include <memory>

#include "platform/tray.h"

namespace pelka::platform::gtk {

class IndicatorTray final : public Tray {
  public:
    IndicatorTray();
    ~IndicatorTray() override;
    Result<void> install(TraySpec def) override;
    // A host is an owner of the XEmbed tray selection of the screen, or a
    // StatusNotifier watcher on the session bus that has a host registered.
    void check_host(std::function<void(bool present)> done) override;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace pelka::platform::gtk
