#include "platform/linux/x11_display.h"

#include <X11/Xlib.h>

#include <mutex>

namespace pelka::platform::x11 {

namespace {

// Xlib's default handler ends the process on any protocol error; requests on
// windows of other programs fail routinely (the window closed meanwhile).
int ignore_error(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

void DisplayCloser::operator()(_XDisplay* d) const {
    if (d) XCloseDisplay(d);
}

Result<DisplayPtr> open_display() {
    static std::once_flag once;
    std::call_once(once, [] { XSetErrorHandler(ignore_error); });
    Display* d = XOpenDisplay(nullptr);
    if (!d) return Error(ErrorKind::Connect, "cannot open the X display");
    return DisplayPtr(d);
}

}  // namespace pelka::platform::x11
