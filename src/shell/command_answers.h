// Small helpers the command arms share: text arguments and the JSON answers.
//
// Thread safety: pure.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace pelka {

// A text argument; missing or not a string is the shell's argument error.
Result<std::string> text_arg(const json::Value& args, std::string_view command,
                             std::string_view key);

// The answers, as the compact JSON text the page receives.
inline std::string null_answer() {
    return "null";
}
inline std::string bool_answer(bool b) {
    return b ? "true" : "false";
}
inline std::string value_answer(const json::Value& v) {
    return json::write_compact(v);
}

}  // namespace pelka
