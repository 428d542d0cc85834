// The program's log: "pelka-log.txt" in the data folder, rotated past 1,000,000 bytes.
#pragma once

#include <string_view>

namespace pelka {

void append_log(std::string_view message);

}  // namespace pelka
