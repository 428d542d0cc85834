#include "platform/linux/key_injector_linux.h"

// Xlib last: its macros must not reach the project headers.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace pelka::platform::x11 {

Result<void> XTestKeyInjector::ctrl_chord(char letter) {
    if (letter < 'a' || letter > 'z') return Error("not a letter");
    std::lock_guard lk(m_);
    if (!display_) {
        auto opened = open_display();
        if (!opened) return opened.take_error();
        int a, b, c, e;
        if (!XTestQueryExtension(opened->get(), &a, &b, &c, &e))
            return Error("the X server has no XTest extension");
        display_ = std::move(*opened);
    }
    Display* d = display_.get();
    // Take in layout changes since the last chord, so the letter's key is current.
    while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == MappingNotify) XRefreshKeyboardMapping(&ev.xmapping);
    }
    const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L);
    const KeyCode key = XKeysymToKeycode(d, static_cast<KeySym>(XK_a + (letter - 'a')));
    const std::pair<KeyCode, bool> events[] = {
        {ctrl, true}, {key, true}, {key, false}, {ctrl, false}};
    int sent = 0;
    for (auto [code, down] : events) {
        if (!code) continue;  // one missing key does not stop the others
        if (own_keys_) own_keys_->expect(code, down);
        if (XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime)) ++sent;
    }
    XSync(d, False);
    if (!sent) return Error("no key event could be sent");
    return ok();
}

}  // namespace pelka::platform::x11
