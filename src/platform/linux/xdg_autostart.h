// Start at login through an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/pelka.desktop (else ~/.config/autostart), written
// through a temporary file and a rename; off removes the file.
#pragma once

#include <filesystem>
#include <string>

#include "platform/autostart.h"

namespace pelka::platform::gtk {

class XdgAutostart final : public Autostart {
  public:
    // `exe`: the program to start; `file` empty: the standard place.
    XdgAutostart(std::filesystem::path exe, std::filesystem::path file = {});
    Result<void> set_enabled(bool on) override;
    bool is_enabled() override;

    const std::filesystem::path& file() const { return file_; }

  private:
    std::filesystem::path exe_;
    std::filesystem::path file_;
};

// The Exec value that runs `exe` with no arguments, quoted for a desktop entry.
std::string desktop_exec_value(const std::string& exe);

}  // namespace pelka::platform::gtk
