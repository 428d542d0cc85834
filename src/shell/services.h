// What the shell's own code needs besides the application handle: the desktop
// services that only this subsystem uses, and the program's resource folder.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace pelka::platform {
class Opener;
class Tray;
}  // namespace pelka::platform

namespace pelka::updater {
class Updater;
}  // namespace pelka::updater

namespace pelka::shell {

struct ShellServices {
    platform::Opener* opener = nullptr;
    platform::Tray* tray = nullptr;
    // The folder of the program file (legal documents lie beside it); empty
    // when it cannot be found.
    std::filesystem::path resource_dir;
    std::string tray_icon_path;
    // Ends the program and starts it again.
    std::function<void()> restart;
    // The self-updater; absent or not offered: the updater built-ins fail.
    updater::Updater* updater = nullptr;
};

}  // namespace pelka::shell
