// The application shell as the program sees it: windows by label, events to
// every page, and work handed to the UI thread. The real one is GTK + WebKitGTK
// (platform/linux), the fake records everything (platform/fake).
//
// Thread safety: every member may be called from any thread; the shell moves
// window work onto its UI thread itself (and runs it inline on the UI thread).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace pelka::platform {

class Shell {
public:
    virtual ~Shell() = default;

    // Delivers an event (name and compact JSON payload) to the page of every
    // window, visible or hidden.
    virtual Result<void> emit(std::string_view event, std::string payload_json) = 0;

    // Window operations by label ("overlay", "menu", "settings", "onboarding").
    virtual bool has_window(std::string_view label) = 0;
    virtual Result<void> show(std::string_view label) = 0;
    virtual Result<void> hide(std::string_view label) = 0;
    virtual Result<bool> is_visible(std::string_view label) = 0;
    virtual Result<void> unminimize(std::string_view label) = 0;
    virtual Result<void> focus(std::string_view label) = 0;

    // Runs `fn` on the UI thread (inline when already there) without waiting.
    virtual void run_on_ui(std::function<void()> fn) = 0;
    // Ends the event loop; the process then exits with `code`.
    virtual void exit(int code) = 0;
};

}  // namespace pelka::platform
