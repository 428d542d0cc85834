// X keycodes to the program's virtual-key codes. Letters follow the layout (the
// key's level-0 keysym in the current group); every other key goes by its position
// (the evdev code under the X keycode), so a Czech digit row still reads as digits.
#pragma once

#include <cstdint>

namespace pelka::platform::x11 {

// 0 when the key has no virtual-key code of ours.
uint32_t virtual_key(int x_keycode, unsigned long level0_keysym);

}  // namespace pelka::platform::x11
