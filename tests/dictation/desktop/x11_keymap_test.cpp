/*
 * Checks two parts of the X11 keyboard layer without a server. virtual_key turns an X keycode and
 * keysym into a virtual-key number. SyntheticKeys remembers key events this program injects, so
 * each can be recognised once when it comes back and forgotten after a time limit. The second test
 * relies on a 30 ms limit and a real 60 ms sleep.
 */
#include "platform/linux/x11_keymap.h"

#include <thread>

#include "platform/linux/synthetic_keys.h"

#include <gtest/gtest.h>

namespace pelka::platform::x11 {
namespace {

// Letters follow the keysym the layout puts on a key, so a QWERTZ layout swaps z and y. Digits,
// punctuation, modifiers and function keys follow the keycode, so a Czech symbol on the 1 key
// still yields 49. Unknown or out-of-range keycodes give 0.
TEST(X11Keymap, LettersByLayoutOtherKeysByPosition) {
    struct Case {
        int keycode;
        unsigned long keysym;
        uint32_t vk;
        const char* what;
    } cases[] = {
        {38, 0x61, 65, "a on the A key"},
        {29, 0x7a, 90, "z on the Y key of a QWERTZ layout"},
        {52, 0x79, 89, "y on the Z key of a QWERTZ layout"},
        {38, 0x6c1, 65, "a Cyrillic letter keeps its key's position"},
        {10, 0x2b, 49, "Czech '+' on the 1 key is still 1"},
        {19, 0x1000e9, 48, "Czech 'é' on the 0 key is still 0"},
        {20, 0x3d, 189, "the key right of 0 is minus"},
        {37, 0xffe3, 162, "left Ctrl"},
        {105, 0xffe4, 163, "right Ctrl"},
        {50, 0xffe1, 160, "left Shift"},
        {62, 0xffe2, 161, "right Shift"},
        {64, 0xffe9, 164, "left Alt"},
        {108, 0xfe03, 165, "AltGr"},
        {133, 0xffeb, 91, "left Super"},
        {134, 0xffec, 92, "right Super"},
        {65, 0x20, 32, "space"},
        {74, 0xffc5, 119, "F8"},
        {202, 0xffd5, 135, "F24"},
        {104, 0xff8d, 13, "keypad Enter"},
        {90, 0xff9e, 96, "keypad 0"},
        {94, 0x3c, 226, "the key between left Shift and Z"},
        {208, 0, 0, "a key we have no code for"},
        {3, 0, 0, "below the evdev range"},
    };
    for (const auto& c : cases) EXPECT_EQ(virtual_key(c.keycode, c.keysym), c.vk) << c.what;
}

// Each expected event is taken at most once. A repeat of it, or an event seen after the limit, is
// treated as the user's own key.
TEST(SyntheticKeys, OwnEventsAreTakenOnceAndExpire) {
    SyntheticKeys own(std::chrono::milliseconds(30));
    own.expect(37, true);
    own.expect(55, true);
    own.expect(55, false);
    own.expect(37, false);
    EXPECT_TRUE(own.consume(37, true));
    EXPECT_TRUE(own.consume(55, true));
    EXPECT_FALSE(own.consume(55, true));  // a second press is the user's
    EXPECT_TRUE(own.consume(55, false));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_FALSE(own.consume(37, false));  // never seen in time: no longer hides a real key
}

}  // namespace
}  // namespace pelka::platform::x11
