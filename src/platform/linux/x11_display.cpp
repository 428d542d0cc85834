#include "platform/linux/x11_display.h"

#include <mutex>
#include <unordered_set>

// Xlib last: its macros must not reach the project headers.
#include <X11/Xlib.h>

namespace pelka::platform::x11 {

namespace {

// Xlib's default handler ends the process on any protocol error, and requests on
// windows of other programs fail routinely (the window closed meanwhile). Errors on
// our own connections are ignored; every other connection's (GDK's, which keeps
// its own error traps) go to the handler that was there before.
std::mutex g_mutex;
std::unordered_set<Display*> g_ours;
XErrorHandler g_previous = nullptr;

int on_error(Display* d, XErrorEvent* e) {
    XErrorHandler previous;
    {
        std::lock_guard lk(g_mutex);
        if (g_ours.count(d)) return 0;
        previous = g_previous;
    }
    return previous ? previous(d, e) : 0;
}

}  // namespace

void DisplayCloser::operator()(_XDisplay* d) const {
    if (!d) return;
    {
        std::lock_guard lk(g_mutex);
        g_ours.erase(d);
    }
    XCloseDisplay(d);
}

Result<DisplayPtr> open_display() {
    static std::once_flag once;
    std::call_once(once, [] {
        XErrorHandler before = XSetErrorHandler(on_error);
        std::lock_guard lk(g_mutex);
        g_previous = before;
    });
    Display* d = XOpenDisplay(nullptr);
    if (!d) return Error(ErrorKind::Connect, "cannot open the X display");
    std::lock_guard lk(g_mutex);
    g_ours.insert(d);
    return DisplayPtr(d);
}

}  // namespace pelka::platform::x11
