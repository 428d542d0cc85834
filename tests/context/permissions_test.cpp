/*
 * Checks the fixed list of built-in commands that are granted, and the check that decides whether
 * a given command name may run.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "context/permissions.h"

namespace pelka {
namespace {

TEST(Permissions, TheGrantedSet) {
    const auto& names = granted_builtins();
    // The group counts expected below add up to this total, and the set comparison rules out
    // duplicate names.
    EXPECT_EQ(names.size(), 101u);
    EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), names.size());
    std::map<std::string, int> per_group;
    for (auto n : names) {
        auto bar = n.find('|');
        ASSERT_NE(bar, std::string_view::npos);
        // Names have the form "plugin:group|command". The offset 7 skips "plugin:", so the text up
        // to '|' is the group.
        ++per_group[std::string(n.substr(7, bar - 7))];
    }
    const std::map<std::string, int> expected = {{"app", 8},       {"event", 4},  {"image", 5},
                                                 {"menu", 22},     {"path", 8},   {"process", 2},
                                                 {"resources", 1}, {"tray", 12},  {"updater", 4},
                                                 {"webview", 4},   {"window", 31}};
    EXPECT_EQ(per_group, expected);
}

TEST(Permissions, AllowedAndRefused) {
    const std::pair<const char*, bool> cases[] = {
        {"plugin:event|listen", true},
        {"plugin:event|unlisten", true},
        {"plugin:app|version", true},
        {"plugin:process|restart", true},
        {"plugin:window|hide", true},
        {"plugin:window|show", true},
        {"plugin:window|set_focus", true},
        {"plugin:updater|download_and_install", true},
        {"plugin:resources|close", true},
        {"plugin:window|set_size", false},
        {"plugin:window|create", false},
        {"plugin:window|set_always_on_top", false},
        {"plugin:webview|create_webview_window", false},
        {"plugin:app|app_show", false},
        {"plugin:app|default_window_icon", false},
        {"plugin:autostart|enable", false},
        {"plugin:autostart|is_enabled", false},
        {"plugin:global-shortcut|register", false},
        {"plugin:Window|hide", false},  // exact comparison
        {"plugin:window|hide ", false},
        {"get_config", false},
    };
    // Only an exact, case-sensitive, whole-string match with a granted name is allowed. Unlisted
    // groups and commands, a capitalised group and a trailing space are all refused.
    for (const auto& [name, allowed] : cases) EXPECT_EQ(builtin_permitted(name), allowed) << name;
    // Whether a name is built-in depends on its form alone: "plugin:x|y" counts as built-in
    // although it is not granted.
    EXPECT_TRUE(is_builtin_command("plugin:x|y"));
    EXPECT_FALSE(is_builtin_command("get_config"));
}

}  // namespace
}  // namespace pelka
