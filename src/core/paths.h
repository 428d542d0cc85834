// The data folder and the files in it. Nothing here touches the file system.
#pragma once

#include <filesystem>
#include <string_view>

namespace pelka {

// APPDATA/Pelka when APPDATA is set and not empty; else $XDG_DATA_HOME/Pelka,
// else $HOME/.local/share/Pelka; "./Pelka" only when none of these is set.
std::filesystem::path data_dir();
std::filesystem::path data_file_path(std::string_view name);

}  // namespace pelka
