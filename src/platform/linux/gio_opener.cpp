#include "platform/linux/gio_opener.h"

#include <gio/gio.h>

#include "platform/linux/web_engine_env.h"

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
    // The handler (the user's browser, maybe on the same web engine as our pages)
    // runs as it would without us.
    GAppLaunchContext* context = g_app_launch_context_new();
    leave_out_web_engine_environment(context);
    // Launching is asynchronous so a slow handler never holds the caller.
    g_app_info_launch_default_for_uri_async(uri.c_str(), context, nullptr, nullptr, nullptr);
    g_object_unref(context);
    return ok();
}

}  // namespace pelka::platform::gtk
