/*
 * Maps an X keycode and the level-0 keysym of its current group to a virtual-key code. A keysym in
 * a-z or A-Z gives the upper-case ASCII letter, whatever the key's position. Any other key
 * subtracts the evdev offset and looks its position up in a 256-slot table built at compile time
 * from a list of pairs. Positions the list leaves out, and keycodes outside 8..263, give 0.
 */
#include "platform/linux/x11_keymap.h"

#include <array>

namespace pelka::platform::x11 {

namespace {

// X keycodes are evdev codes + 8 under the evdev and libinput drivers (and Xvfb).
constexpr int kEvdevOffset = 8;

// One pair of the list: a Linux input event code and the virtual-key code given to that position.
struct Entry {
    int evdev;
    uint32_t vk;
};

// Windows virtual-key codes by physical key (Linux input event codes).
constexpr Entry kByPosition[] = {
    {1, 27},    {2, 49},    {3, 50},    {4, 51},    {5, 52},    {6, 53},    {7, 54},    {8, 55},
    {9, 56},    {10, 57},   {11, 48},   {12, 189},  {13, 187},  {14, 8},    {15, 9},    {16, 'Q'},
    {17, 'W'},  {18, 'E'},  {19, 'R'},  {20, 'T'},  {21, 'Y'},  {22, 'U'},  {23, 'I'},  {24, 'O'},
    {25, 'P'},  {26, 219},  {27, 221},  {28, 13},   {29, 162},  {30, 'A'},  {31, 'S'},  {32, 'D'},
    {33, 'F'},  {34, 'G'},  {35, 'H'},  {36, 'J'},  {37, 'K'},  {38, 'L'},  {39, 186},  {40, 222},
    {41, 192},  {42, 160},  {43, 220},  {44, 'Z'},  {45, 'X'},  {46, 'C'},  {47, 'V'},  {48, 'B'},
    {49, 'N'},  {50, 'M'},  {51, 188},  {52, 190},  {53, 191},  {54, 161},  {55, 106},  {56, 164},
    {57, 32},   {58, 20},   {59, 112},  {60, 113},  {61, 114},  {62, 115},  {63, 116},  {64, 117},
    {65, 118},  {66, 119},  {67, 120},  {68, 121},  {70, 145},  {71, 103},  {72, 104},  {73, 105},
    {74, 109},  {75, 100},  {76, 101},  {77, 102},  {78, 107},  {79, 97},   {80, 98},   {81, 99},
    {82, 96},   {83, 110},  {86, 226},  {87, 122},  {88, 123},  {96, 13},   {97, 163},  {98, 111},
    {99, 44},   {100, 165}, {102, 36},  {103, 38},  {104, 33},  {105, 37},  {106, 39},  {107, 35},
    {108, 40},  {109, 34},  {110, 45},  {111, 46},  {119, 19},  {125, 91},  {126, 92},  {127, 93},
    {183, 124}, {184, 125}, {185, 126}, {186, 127}, {187, 128}, {188, 129}, {189, 130}, {190, 131},
    {191, 132}, {192, 133}, {193, 134}, {194, 135},
};

// Spreads the pairs into an array indexed by event code. Every code in the list is below 256, so
// the writes stay in bounds, and every slot the list does not name stays 0, the no-key answer.
constexpr std::array<uint32_t, 256> build_table() {
    std::array<uint32_t, 256> t{};
    for (auto e : kByPosition) t[e.evdev] = e.vk;
    return t;
}
constexpr auto kTable = build_table();

// keysym values of X11/keysymdef.h
constexpr unsigned long kXK_a = 0x61, kXK_z = 0x7a, kXK_A = 0x41, kXK_Z = 0x5a;

}  // namespace

uint32_t virtual_key(int x_keycode, unsigned long level0_keysym) {
    // Both cases give an upper-case letter: keysyms 0x71 and 0x51 each return 'A' + 16, that is
    // 'Q', even where the table holds another letter for that position.
    if (level0_keysym >= kXK_a && level0_keysym <= kXK_z)
        return static_cast<uint32_t>('A' + (level0_keysym - kXK_a));
    if (level0_keysym >= kXK_A && level0_keysym <= kXK_Z)
        return static_cast<uint32_t>('A' + (level0_keysym - kXK_A));
    // Example: keycode 10 gives event code 2 and whatever the table holds for it; keycode 5 gives
    // -3 and answers 0.
    int evdev = x_keycode - kEvdevOffset;
    if (evdev < 0 || evdev >= static_cast<int>(kTable.size())) return 0;
    uint32_t vk = kTable[evdev];
    // A letter position whose layout gives no Latin letter keeps its position's letter.
    return vk;
}

}  // namespace pelka::platform::x11
