/*
 * Holds the fixed allow-list of built-in shell commands, grouped by plugin, and turns it into the
 * exact names a page may call: "plugin:", then the group, then "|", then the command.
 * granted_builtins builds those strings once and keeps them in static storage, so the string_views
 * it hands out stay valid. builtin_permitted loads the same views into a hash set for exact
 * lookups, while is_builtin_command checks only the prefix. A command missing from the list is
 * refused even when its group is listed.
 */
#include "context/permissions.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace pelka {

namespace {

// One plugin group's name and the commands it grants.
struct Group {
    std::string_view name;
    std::vector<std::string_view> commands;
};

// Reading identity and state, events, images, paths, releasing resources, the
// menus and the tray, and of the window commands that change something only
// hide, show and set_focus; the process and updater commands.
const std::vector<Group>& groups() {
    // Example: group "window" with command "hide" becomes "plugin:window|hide". The order of
    // groups and commands here is the order granted_builtins reports.
    static const std::vector<Group> kGroups = {
        {"app",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
          "supports_multiple_windows", "version", "shell_version"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu",
         {"append",
          "create_default",
          "get",
          "insert",
          "is_checked",
          "is_enabled",
          "items",
          "new",
          "popup",
          "prepend",
          "remove",
          "remove_at",
          "set_accelerator",
          "set_as_app_menu",
          "set_as_help_menu_for_nsapp",
          "set_as_window_menu",
          "set_as_windows_menu_for_nsapp",
          "set_checked",
          "set_enabled",
          "set_icon",
          "set_text",
          "text"}},
        {"path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
          "resolve_directory"}},
        {"process", {"exit", "restart"}},
        {"resources", {"close"}},
        {"tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
          "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
          "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
        {"updater", {"check", "download", "download_and_install", "install"}},
        {"webview",
         {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window",
         {"activity_name",
          "available_monitors",
          "current_monitor",
          "cursor_position",
          "get_all_windows",
          "hide",
          "inner_position",
          "inner_size",
          "internal_toggle_maximize",
          "is_always_on_top",
          "is_closable",
          "is_decorated",
          "is_enabled",
          "is_focused",
          "is_fullscreen",
          "is_maximizable",
          "is_maximized",
          "is_minimizable",
          "is_minimized",
          "is_resizable",
          "is_visible",
          "monitor_from_point",
          "outer_position",
          "outer_size",
          "primary_monitor",
          "scale_factor",
          "scene_identifier",
          "set_focus",
          "show",
          "theme",
          "title"}},
    };
    return kGroups;
}

}  // namespace

const std::vector<std::string_view>& granted_builtins() {
    static const std::vector<std::string_view> kNames = [] {
        // The views in kNames point into these strings, so storage has to be static and outlive
        // them. It is filled only inside this one-time initialiser and never grows afterwards.
        static std::vector<std::string> storage;
        for (const auto& g : groups()) {
            for (auto c : g.commands) {
                storage.push_back(std::string(kBuiltinPrefix) + std::string(g.name) + "|" +
                                  std::string(c));
            }
        }
        // The views are made only after every push_back, because growing the vector moves its
        // strings and would leave earlier views dangling.
        std::vector<std::string_view> names(storage.begin(), storage.end());
        return names;
    }();
    return kNames;
}

bool is_builtin_command(std::string_view name) {
    // substr clamps the length to the name's size, so a name shorter than the prefix, such as
    // "plug" or an empty one, compares unequal and gives false.
    return name.substr(0, kBuiltinPrefix.size()) == kBuiltinPrefix;
}

bool builtin_permitted(std::string_view name) {
    // Built once from the views of granted_builtins, so the set owns no text and depends on that
    // static storage. Lookups are exact: "plugin:window|close" is not listed and gives false.
    static const std::unordered_set<std::string_view> kSet(granted_builtins().begin(),
                                                           granted_builtins().end());
    return kSet.count(name) > 0;
}

}  // namespace pelka
