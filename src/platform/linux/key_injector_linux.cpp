#include "platform/linux/key_injector_linux.h"

#include <utility>
#include <vector>

// Xlib last: its macros must not reach the project headers.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace pelka::platform::x11 {

Result<void> XTestKeyInjector::chord(const KeyChord& c) {
    const bool letter = c.key >= 'a' && c.key <= 'z';
    if (!letter && c.key != KeyChord::kInsert) return Error("not a letter nor Insert");
    std::lock_guard lk(m_);
    if (!display_) {
        auto opened = open_display();
        if (!opened) return opened.take_error();
        int a, b, cc, e;
        if (!XTestQueryExtension(opened->get(), &a, &b, &cc, &e))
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
    const KeySym sym = letter ? static_cast<KeySym>(XK_a + (c.key - 'a')) : XK_Insert;
    const KeyCode key = XKeysymToKeycode(d, sym);
    std::vector<std::pair<KeyCode, bool>> events;
    std::vector<KeyCode> modifiers;
    if (c.ctrl) modifiers.push_back(XKeysymToKeycode(d, XK_Control_L));
    if (c.shift) modifiers.push_back(XKeysymToKeycode(d, XK_Shift_L));
    for (KeyCode m : modifiers) events.push_back({m, true});
    events.push_back({key, true});
    events.push_back({key, false});
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) events.push_back({*m, false});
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
