#include "platform/linux/keyboard_linux.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/linux/x11_display.h"
#include "platform/linux/x11_keymap.h"

// Xlib last: its macros must not reach the project headers.
#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>

namespace pelka::platform::x11 {

Result<void> RawKeyboard::start(KeyCallback on_key) {
    if (thread_.joinable()) return Error("the key source is already running");
    auto opened = open_display();
    if (!opened) return opened.take_error();
    DisplayPtr d = std::move(*opened);
    int xi_opcode, ev, err;
    if (!XQueryExtension(d.get(), "XInputExtension", &xi_opcode, &ev, &err))
        return Error("the X server has no XInput extension");
    int major = 2, minor = 2;
    if (XIQueryVersion(d.get(), &major, &minor) != Success || major < 2)
        return Error("the X server has no XInput 2.2");
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {0};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(d.get(), DefaultRootWindow(d.get()), &mask, 1);

    // The layout group decides which letter a key types; follow its changes.
    int xkb_opcode = 0, xkb_event = -1, xkb_error = 0, xkb_major = XkbMajorVersion,
        xkb_minor = XkbMinorVersion;
    if (XkbQueryExtension(d.get(), &xkb_opcode, &xkb_event, &xkb_error, &xkb_major, &xkb_minor)) {
        XkbSelectEventDetails(d.get(), XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask,
                              XkbGroupStateMask);
        XkbSelectEvents(d.get(), XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
    } else {
        xkb_event = -1;
    }
    XSync(d.get(), False);

    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) return Error("eventfd failed");
    stopping_ = false;
    thread_ = std::thread(
        [this, d = std::move(d), xi_opcode, xkb_event, on_key = std::move(on_key)]() mutable {
            run(d.get(), xi_opcode, xkb_event, std::move(on_key));
        });
    return ok();
}

void RawKeyboard::stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof one);
    thread_.join();
    close(wake_fd_);
    wake_fd_ = -1;
}

void RawKeyboard::run(Display* d, int xi_opcode, int xkb_event, KeyCallback on_key) {
    int group = 0;
    if (xkb_event >= 0) {
        XkbStateRec state;
        if (XkbGetState(d, XkbUseCoreKbd, &state) == Success) group = state.group;
    }
    while (!stopping_) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MappingNotify) {
                XRefreshKeyboardMapping(&e.xmapping);
                continue;
            }
            if (xkb_event >= 0 && e.type == xkb_event) {
                auto* xe = reinterpret_cast<XkbEvent*>(&e);
                if (xe->any.xkb_type == XkbStateNotify) group = xe->state.group;
                if (xe->any.xkb_type == XkbMapNotify) XkbRefreshKeyboardMapping(&xe->map);
                continue;
            }
            XGenericEventCookie* c = &e.xcookie;
            if (c->type != GenericEvent || c->extension != xi_opcode || !XGetEventData(d, c))
                continue;
            if (c->evtype == XI_RawKeyPress || c->evtype == XI_RawKeyRelease) {
                auto* raw = static_cast<XIRawEvent*>(c->data);
                const int keycode = raw->detail;
                const bool pressed = c->evtype == XI_RawKeyPress;
                const bool repeat = (raw->flags & XIKeyRepeat) != 0;
                XFreeEventData(d, c);
                if (own_keys_ && own_keys_->consume(keycode, pressed)) continue;
                // Raw events carry no auto-repeat on the servers we know; should one
                // flag a repeat, it is not a new press. Duplicate presses and releases
                // are harmless to the key handler anyway.
                if (pressed && repeat) continue;
                KeySym sym = XkbKeycodeToKeysym(d, static_cast<KeyCode>(keycode), group, 0);
                if (uint32_t vk = virtual_key(keycode, sym)) on_key(vk, pressed);
                continue;
            }
            XFreeEventData(d, c);
        }
        pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[0].revents & (POLLHUP | POLLERR)) break;
    }
}

}  // namespace pelka::platform::x11
