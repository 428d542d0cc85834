/*
 * Reads and paints the test desktop through one X connection per Screen object. Pixel values are
 * handled as 0xRRGGBB integers: the free helpers compare, format and parse them. Screen opens the
 * display in its constructor, and every method returns early or gives nothing when that failed.
 * Screen reads pixels from the root window, finds where a window lies, and forces areas to be
 * redrawn by covering them or resetting a window's background. It can also own the compositor
 * selection so that programs see a compositor come and go.
 */
#include "screen_pixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace pelka::testing {

namespace {

// Extracts one 8-bit channel: shift 16 is red, 8 is green and 0 is blue.
int channel(Rgb c, int shift) {
    return static_cast<int>((c >> shift) & 0xff);
}

// A window that went away meanwhile must not end the test.
int ignore_x_errors(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

// Example with the default tolerance of 2: 0x102030 against 0x112233 differs by 1, 2 and 3, so the
// blue channel fails and the result is false.
bool near(Rgb a, Rgb b, int tolerance) {
    for (int shift : {0, 8, 16}) {
        if (std::abs(channel(a, shift) - channel(b, shift)) > tolerance) return false;
    }
    return true;
}

bool light(Rgb c) {
    return channel(c, 16) >= 0xb0 && channel(c, 8) >= 0xb0 && channel(c, 0) >= 0xb0;
}

// Masking to 24 bits keeps the output to six digits, so "#" plus six digits plus the terminator
// fits the 8-byte buffer.
std::string hex(Rgb c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06x", c & 0xffffff);
    return buf;
}

// Each digit shifts four more bits in, so "#1A2b3C" becomes 0x1a2b3c; a wrong length, a missing
// '#' or any non-hex digit gives nothing.
std::optional<Rgb> parse_hex(const std::string& text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    Rgb out = 0;
    for (char ch : text.substr(1)) {
        int d = ch >= '0' && ch <= '9'   ? ch - '0'
                : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                         : -1;
        if (d < 0) return std::nullopt;
        out = out << 4 | static_cast<Rgb>(d);
    }
    return out;
}

Screen::Screen() {
    // The handler is set before the display opens and applies to the whole process, so a stale
    // window id makes calls such as XGetWindowAttributes return failure instead of aborting.
    XSetErrorHandler(ignore_x_errors);
    display_ = XOpenDisplay(nullptr);
}

Screen::~Screen() {
    if (display_) XCloseDisplay(display_);
}

ScreenRect Screen::size() const {
    if (!display_) return {};
    int s = DefaultScreen(display_);
    return {0, 0, DisplayWidth(display_, s), DisplayHeight(display_, s)};
}

void Screen::set_desktop_colour(Rgb colour) {
    if (!display_) return;
    Window root = DefaultRootWindow(display_);
    // The default visual of the test desktop is 24-bit true colour: a pixel value
    // is the colour itself.
    XSetWindowBackground(display_, root, colour);
    XClearWindow(display_, root);
    XSync(display_, False);
}

// Clamps `r` to the screen first, so the Shot's rect may be smaller than asked; Shot::at must use
// the returned rect.
std::optional<Shot> Screen::grab(ScreenRect r) const {
    if (!display_) return std::nullopt;
    const ScreenRect all = size();
    const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    const int x1 = std::min(r.x + r.width, all.width), y1 = std::min(r.y + r.height, all.height);
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    XImage* image =
        XGetImage(display_, DefaultRootWindow(display_), x0, y0, static_cast<unsigned>(x1 - x0),
                  static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    Shot shot{{x0, y0, x1 - x0, y1 - y0}, {}};
    shot.pixels.reserve(static_cast<size_t>(shot.rect.width) * shot.rect.height);
    for (int y = 0; y < shot.rect.height; ++y) {
        for (int x = 0; x < shot.rect.width; ++x) {
            // Only the low 24 bits are kept, which drops any bits above the colour channels.
            shot.pixels.push_back(static_cast<Rgb>(XGetPixel(image, x, y) & 0xffffff));
        }
    }
    XDestroyImage(image);
    return shot;
}

std::optional<ScreenRect> Screen::area_of(const std::string& window) const {
    if (!display_ || window.empty()) return std::nullopt;
    // Base 0 lets strtoul take both a decimal id and a "0x" hexadecimal one.
    const Window id = std::strtoul(window.c_str(), nullptr, 0);
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(display_, id, &attrs)) return std::nullopt;
    int x = 0, y = 0;
    Window child;
    if (!XTranslateCoordinates(display_, id, DefaultRootWindow(display_), 0, 0, &x, &y, &child))
        return std::nullopt;
    return ScreenRect{x, y, attrs.width, attrs.height};
}

void Screen::cover_and_uncover(ScreenRect r, Rgb colour) {
    if (!display_ || r.width <= 0 || r.height <= 0) return;
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;  // no window manager frame or placement
    attrs.background_pixel = colour;
    Window cover = XCreateWindow(display_, DefaultRootWindow(display_), r.x, r.y,
                                 static_cast<unsigned>(r.width), static_cast<unsigned>(r.height), 0,
                                 CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel, &attrs);
    XMapRaised(display_, cover);
    // The sync makes the server map and paint the cover before it is destroyed; without it both
    // requests could be handled together and leave no colour behind.
    XSync(display_, False);  // filled with its background as it is mapped
    // Destroying the cover exposes what lies beneath: the server fills those windows with their
    // backgrounds and sends them Expose events.
    XDestroyWindow(display_, cover);
    XSync(display_, False);
}

void Screen::refill(const std::string& window, Rgb colour) {
    if (!display_ || window.empty()) return;
    const Window id = std::strtoul(window.c_str(), nullptr, 0);
    XSetWindowBackground(display_, id, colour);
    // A width and height of 0 mean "to the window's edges", so the whole window is cleared; True
    // makes the server send the owner an Expose event.
    XClearArea(display_, id, 0, 0, 0, 0, True);
    XSync(display_, False);
}

void Screen::announce_compositor(bool on) {
    if (!display_) return;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display_));
    Atom selection = XInternAtom(display_, name.c_str(), False);
    if (on) {
        if (!cm_owner_) {
            // A 1x1 window off screen that is never mapped exists only to hold the selection, and
            // it is reused while it lives.
            cm_owner_ =
                XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
        }
        XSetSelectionOwner(display_, selection, cm_owner_, CurrentTime);
    } else if (cm_owner_) {
        XDestroyWindow(display_, cm_owner_);  // the selection goes with its owner
        cm_owner_ = 0;
    }
    XSync(display_, False);
}

}  // namespace pelka::testing
