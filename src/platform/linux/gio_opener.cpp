#include "platform/linux/gio_opener.h"

#include <gio/gio.h>

namespace pelka::platform::gtk {

Result<void> GioOpener::open(const std::string& target) {
    // A file path becomes a file:// address with every special character
    // escaped; an address is handed over unchanged.
    std::string uri;
    if (!target.empty() && target.front() == '/') {
        GFile* file = g_file_new_for_path(target.c_str());
        char* u = g_file_get_uri(file);
        uri = u ? u : "";
        g_free(u);
        g_object_unref(file);
    } else {
        uri = target;
    }
    if (uri.empty()) return Error("nothing to open");
    // Launching is asynchronous so a slow handler never holds the caller.
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
    return ok();
}

}  // namespace pelka::platform::gtk
