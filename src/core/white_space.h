// The few text rules the core needs (UTF-8 validity, Unicode White_Space).
// To be folded into the shared text module of src/base once it lands.
#pragma once

#include <string_view>

namespace pelka {

bool is_valid_utf8(std::string_view s);
// Without Unicode White_Space at both ends (a view into `s`).
std::string_view trim_white_space(std::string_view s);
// Empty after trimming.
bool is_blank(std::string_view s);

}  // namespace pelka
