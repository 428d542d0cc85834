/*
 * Finds the X11 window that holds the input focus and reports its title, owning process id,
 * executable path and WM_CLASS, and asks the window manager to activate a window. Each public
 * method of EwmhForeground takes the mutex m_ and then reaches the X server through display(),
 * which opens the connection on first use and keeps it; a failed open is tried again on the next
 * call. active_window prefers the root window's _NET_ACTIVE_WINDOW and falls back to walking up
 * from the input focus. The helpers below read window properties into a Property, which frees
 * Xlib's buffer when it leaves scope.
 */
#include "platform/linux/foreground_linux.h"

// Xlib last: its macros must not reach the project headers.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <filesystem>
#include <string>

namespace pelka::platform::x11 {

namespace {

// Holds a buffer returned by XGetWindowProperty; the destructor hands it back with XFree, so every
// return path of a caller releases it.
struct Property {
    unsigned char* data = nullptr;
    unsigned long count = 0;
    ~Property() {
        if (data) XFree(data);
    }
};

// Reads property name of the requested type from window w into out. Returns true only when the
// property exists, has that type and holds at least one item. On a false return out.data may still
// be set, and Property's destructor frees it.
bool get_property(Display* d, Window w, const char* name, Atom type, Property& out) {
    Atom actual;
    int format;
    unsigned long after;
    // With only_if_exists False, XInternAtom creates the atom when the server lacks it, so a
    // missing name does not fail here but simply finds no property.
    Atom atom = XInternAtom(d, name, False);
    if (XGetWindowProperty(d, w, atom, 0, 4096, False, type, &actual, &format, &out.count, &after,
                           &out.data) != Success ||
        actual == None || !out.data) {
        return false;
    }
    return out.count > 0;
}

// Xlib hands format-32 items back as C longs, so the first item is read as an unsigned long.
// Returns nullopt when the window has no _NET_WM_PID.
std::optional<int64_t> window_pid(Display* d, Window w) {
    Property p;
    if (!get_property(d, w, "_NET_WM_PID", XA_CARDINAL, p)) return std::nullopt;
    return static_cast<int64_t>(*reinterpret_cast<unsigned long*>(p.data));
}

// Prefers the UTF-8 _NET_WM_NAME, taking count bytes because the data need not end in a zero.
// Falls back to the legacy WM_NAME through XFetchName, and returns an empty string when neither is
// set.
std::string window_title(Display* d, Window w) {
    Property p;
    if (get_property(d, w, "_NET_WM_NAME", XInternAtom(d, "UTF8_STRING", False), p))
        return std::string(reinterpret_cast<char*>(p.data), p.count);
    char* name = nullptr;
    std::string title;
    if (XFetchName(d, w, &name) && name) title = name;
    if (name) XFree(name);
    return title;
}

// The focus window may be a child of the client's top-level: walk up to the first
// window that carries a process id.
Window client_of_focus(Display* d) {
    Window focus;
    int revert;
    XGetInputFocus(d, &focus, &revert);
    // PointerRoot means the focus follows the pointer, so no single window is focused.
    if (focus == None || focus == PointerRoot) return None;
    Window w = focus;
    // The walk is capped at 32 levels. When no ancestor below the root has a pid, the focus window
    // itself is returned, so the caller still has a window to report.
    for (int depth = 0; depth < 32; ++depth) {
        if (window_pid(d, w)) return w;
        Window root, parent, *kids = nullptr;
        unsigned int n;
        if (!XQueryTree(d, w, &root, &parent, &kids, &n)) break;
        // Only the parent is needed; the child list that XQueryTree allocates is released at once.
        if (kids) XFree(kids);
        if (parent == root || parent == None) break;
        w = parent;
    }
    return focus;
}

// WM_CLASS sits on the client's top-level; a focus child found without EWMH has
// none of its own, so the walk goes up until one names a class.
std::optional<WindowClass> class_of(Display* d, Window w) {
    // Example: a focus child with no hint whose parent has res_name and res_class set yields the
    // parent's pair on the second pass. A hint with both names empty counts as missing, and the
    // walk continues upward.
    for (int depth = 0; depth < 32 && w != None; ++depth) {
        XClassHint hint{nullptr, nullptr};
        if (XGetClassHint(d, w, &hint)) {
            WindowClass c;
            if (hint.res_name) c.instance = hint.res_name;
            if (hint.res_class) c.class_name = hint.res_class;
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
            if (!c.instance.empty() || !c.class_name.empty()) return c;
        }
        Window root, parent, *kids = nullptr;
        unsigned int n;
        if (!XQueryTree(d, w, &root, &parent, &kids, &n)) break;
        if (kids) XFree(kids);
        if (parent == root) break;
        w = parent;
    }
    return std::nullopt;
}

}  // namespace

// Opens the connection on the first call and keeps it for the object's lifetime. While opening
// fails, every call tries again and returns null. Callers hold m_.
_XDisplay* EwmhForeground::display() {
    if (!display_) {
        auto opened = open_display();
        if (opened) display_ = std::move(*opened);
    }
    return display_.get();
}

std::optional<WindowInfo> EwmhForeground::active_window() {
    // m_ is held for the whole query, so calls from several threads take turns on the one display.
    std::lock_guard lk(m_);
    Display* d = display();
    if (!d) return std::nullopt;
    Window w = None;
    {
        Property p;
        // The root's _NET_ACTIVE_WINDOW holds one window id, which Xlib also returns as a long.
        if (get_property(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW, p))
            w = static_cast<Window>(*reinterpret_cast<unsigned long*>(p.data));
    }
    // Without an EWMH active window, the input focus, lifted to its client window, stands in.
    if (w == None) w = client_of_focus(d);
    if (w == None) return std::nullopt;
    WindowInfo info;
    info.id = w;
    info.title = window_title(d, w);
    if (auto pid = window_pid(d, w)) {
        info.pid = *pid;
        std::error_code ec;
        // The executable comes from the /proc/<pid>/exe link. When that link cannot be read,
        // exe_path stays empty and the rest of the info is still returned.
        auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(*pid) + "/exe", ec);
        if (!ec) info.exe_path = exe.string();
    }
    return info;
}

std::optional<WindowClass> EwmhForeground::window_class(WindowId id) {
    std::lock_guard lk(m_);
    Display* d = display();
    // A zero id names no window, so it is refused before any X request is made.
    if (!d || id == 0) return std::nullopt;
    return class_of(d, static_cast<Window>(id));
}

// Sends an EWMH _NET_ACTIVE_WINDOW client message to the root window with the substructure masks,
// which route it to the window manager rather than to the target window.
Result<void> EwmhForeground::activate(WindowId id) {
    std::lock_guard lk(m_);
    Display* d = display();
    if (!d) return Error(ErrorKind::Connect, "cannot open the X display");
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = static_cast<Window>(id);
    e.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // source: a pager, which window managers obey
    e.xclient.data.l[1] = CurrentTime;
    if (!XSendEvent(d, DefaultRootWindow(d), False,
                    SubstructureRedirectMask | SubstructureNotifyMask, &e))
        return Error("the activation request could not be sent");
    // XSync flushes the request and waits for the server, so the message has left before ok is
    // returned. A window manager that ignores it is not detected.
    XSync(d, False);
    return ok();
}

}  // namespace pelka::platform::x11
