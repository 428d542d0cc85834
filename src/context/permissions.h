// Which built-in shell commands ("plugin:window|hide") a page may call. The same
// set holds for every window; the program's own commands need no grant.
#pragma once

#include <string_view>
#include <vector>

namespace pelka {

inline constexpr std::string_view kBuiltinPrefix = "plugin:";

// True when `name` is a built-in command ("plugin:" group "|" command).
bool is_builtin_command(std::string_view name);
// True when the page may call the built-in command `name` (exact comparison).
bool builtin_permitted(std::string_view name);
// Every granted name, in table order.
const std::vector<std::string_view>& granted_builtins();

}  // namespace pelka
