/*
 * Keeps a login autostart entry in step with a setting. Enabling writes a desktop entry whose Exec
 * line runs the given program, quoted by desktop_exec_value, to a temporary file, then renames it
 * over the entry. Disabling removes the entry, and its existence is the answer of is_enabled.
 */
#include "platform/linux/xdg_autostart.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace pelka::platform::gtk {

namespace {

// A non-empty XDG_CONFIG_HOME is used as given; otherwise HOME/.config, or ./.config when HOME is
// unset or empty. Example: HOME=/home/u gives /home/u/.config/autostart/pelka.desktop.
std::filesystem::path default_file() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    if (config && *config) {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home && *home ? home : ".") / ".config";
    }
    return base / "autostart" / "pelka.desktop";
}

}  // namespace

std::string desktop_exec_value(const std::string& exe) {
    // Inside double quotes, " ` $ and \ are escaped with a backslash; then the
    // whole value is a desktop-entry string, where a backslash is doubled again,
    // and % starts a field code, so it is doubled.
    std::string quoted = "\"";
    // Example: /opt/a$b becomes "/opt/a\$b" here, then "/opt/a\\$b" below, because the second pass
    // doubles that backslash.
    for (char c : exe) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : quoted) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '%') {
            out += "%%";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

XdgAutostart::XdgAutostart(std::filesystem::path exe, std::filesystem::path file)
    : exe_(std::move(exe)), file_(file.empty() ? default_file() : std::move(file)) {}

Result<void> XdgAutostart::set_enabled(bool on) {
    std::error_code ec;
    // Removing an entry that is not there is no error, so turning autostart off twice succeeds.
    if (!on) {
        std::filesystem::remove(file_, ec);
        if (ec) return Error(ErrorKind::Io, "remove " + file_.string() + ": " + ec.message());
        return ok();
    }
    std::filesystem::create_directories(file_.parent_path(), ec);
    if (ec)
        return Error(ErrorKind::Io, "create " + file_.parent_path().string() + ": " + ec.message());
    auto tmp = file_;
    tmp += ".tmp";
    {
        // Because the entry is written to the temporary file first, a failed write leaves any
        // earlier entry untouched.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Pelka\n"
               "Comment=Pelka — mluv a piš\n"
            << "Exec=" << desktop_exec_value(exe_.string()) << "\n"
            << "Terminal=false\n"
               "X-GNOME-Autostart-enabled=true\n";
        out.flush();
        if (!out) {
            std::filesystem::remove(tmp, ec);
            return Error(ErrorKind::Io, "write " + tmp.string());
        }
    }
    std::filesystem::rename(tmp, file_, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return Error(ErrorKind::Io, "rename to " + file_.string() + ": " + ec.message());
    }
    return ok();
}

// A failing check, such as an unreadable folder on the way, answers false.
bool XdgAutostart::is_enabled() {
    std::error_code ec;
    return std::filesystem::exists(file_, ec);
}

}  // namespace pelka::platform::gtk
