// The default window icon: 16 x 16 RGBA pixels (1,024 bytes), the mark on a
// white rounded square with transparent corners. Every window and the tray use it.
#pragma once

#include <cstdint>
#include <vector>

namespace pelka {

inline constexpr int kIconSize = 16;

const std::vector<uint8_t>& default_window_icon();

}  // namespace pelka
