// The answers of the command arms, as the compact JSON text the page receives.
//
// Thread safety: pure.
#pragma once

#include <string>

#include "base/json.h"

namespace pelka {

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
