#include "core/paths.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "base/text.h"

namespace pelka {
namespace {

// A variable counts only when it is set, not empty and valid UTF-8 text.
std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v || !text::is_valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

}  // namespace

std::filesystem::path data_dir() {
    if (auto appdata = env_text("APPDATA")) return std::filesystem::path(*appdata) / "Pelka";
    // The XDG base directory rules ignore a relative XDG_DATA_HOME.
    if (auto xdg = env_text("XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute())
        return std::filesystem::path(*xdg) / "Pelka";
    if (auto home = env_text("HOME"))
        return std::filesystem::path(*home) / ".local" / "share" / "Pelka";
    return std::filesystem::path(".") / "Pelka";
}

std::filesystem::path data_file_path(std::string_view name) {
    return data_dir() / std::filesystem::path(name);
}

}  // namespace pelka
