// The tray icon with its menu. Linux: AppIndicator (StatusNotifier), which falls
// back to an XEmbed icon where no StatusNotifier host runs; where neither is
// there (GNOME without its AppIndicator extension) the icon is not seen at all.
// Thread safety: `install` runs on the UI thread; the handlers are called there.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace pelka::platform {

struct TrayItem {
    std::string id;
    std::string label;
};

struct TraySpec {
    std::string icon_path;  // a PNG file
    std::string tooltip;
    std::vector<TrayItem> items;
    std::function<void(const std::string& id)> on_item;
    // A primary click on the icon itself, where the host reports one.
    std::function<void()> on_activate;
};

class Tray {
  public:
    virtual ~Tray() = default;
    // Puts the icon in place for the rest of the run.
    virtual Result<void> install(TraySpec def) = 0;
    // Finds out whether the desktop shows tray icons at all and calls `done` with
    // the answer on the UI thread (perhaps at once, perhaps later).
    virtual void check_host(std::function<void(bool present)> done) = 0;
};

}  // namespace pelka::platform
