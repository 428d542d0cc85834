// Clipboard and PRIMARY text through the GTK clipboard. Every GTK call runs on the
// UI thread (through `run_on_ui`, which must run inline when already there); the
// calling thread waits for the outcome. Text this process puts on either is served
// for as long as it owns that selection, so a paste that reads it late still gets it.
#pragma once

#include <chrono>
#include <functional>

#include "platform/clipboard.h"

namespace pelka::platform::gtk {

using RunOnUi = std::function<void(std::function<void()>)>;

class GtkClipboardText : public Clipboard {
  public:
    // How long a caller waits for the UI thread (and, for reading, the owner).
    static constexpr std::chrono::milliseconds kReplyTimeout{1500};

    explicit GtkClipboardText(RunOnUi run_on_ui) : run_on_ui_(std::move(run_on_ui)) {}
    Result<void> set_text(const std::string& text) override;
    // Call it off the UI thread: another program's text arrives through the UI
    // loop, so a read made on that thread gets nothing until the time-out.
    std::optional<std::string> text() override;
    Result<void> set_primary_text(const std::string& text) override;
    std::optional<std::string> primary_text() override;

  private:
    Result<void> put(bool primary, const std::string& text);
    std::optional<std::string> read(bool primary);

    RunOnUi run_on_ui_;
};

}  // namespace pelka::platform::gtk
