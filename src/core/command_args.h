// Reading the named arguments of a page's command, with the bridge's own error
// text: "invalid args `{key}` for command `{command}`: {reason}".
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace pelka {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

// The member `key`; missing: "command {command} missing required key {key}".
Result<const json::Value*> arg_member(const json::Value& args, std::string_view command,
                                      std::string_view key);
Result<std::string> text_arg(const json::Value& args, std::string_view command,
                             std::string_view key);
// Any JSON number, as a 64-bit float.
Result<double> number_arg(const json::Value& args, std::string_view command, std::string_view key);

}  // namespace pelka
