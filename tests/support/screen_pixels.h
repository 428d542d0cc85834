// What the test desktop's screen shows, read straight from the X server: no
// compositor runs there, so the root window's pixels are what a user sees (as
// `import -window root` would take them). Also sets the desktop's colour (as
// `xsetroot -solid` does) and can stand in for a compositor coming and going.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace pelka::testing {

// 0xRRGGBB.
using Rgb = uint32_t;

// Whether each of the channels of `a` and `b` differs by at most `tolerance`.
bool near(Rgb a, Rgb b, int tolerance = 2);
// White or a light grey: every channel at least 0xB0.
bool light(Rgb c);
std::string hex(Rgb c);  // "#rrggbb"
// "#rrggbb" (any case) as a colour; nothing when it is no such text.
std::optional<Rgb> parse_hex(const std::string& text);

// A rectangle of the screen, in its pixels.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenRect&) const = default;
};

// Pixels of a rectangle of the screen, row by row.
struct Shot {
    ScreenRect rect;
    std::vector<Rgb> pixels;
    // The pixel at (x, y) of the screen; it must lie inside `rect`.
    Rgb at(int x, int y) const { return pixels[(y - rect.y) * rect.width + (x - rect.x)]; }
};

// A connection of its own to the test desktop's X server.
class Screen {
  public:
    Screen();
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    bool ok() const { return display_ != nullptr; }

    ScreenRect size() const;
    // Paints the desktop (the root window) in one colour.
    void set_desktop_colour(Rgb colour);
    // The part of `r` that lies on the screen; nothing when no part does.
    std::optional<Shot> grab(ScreenRect r) const;
    // Where a window (an id as xdotool prints it) shows its own area on the screen.
    std::optional<ScreenRect> area_of(const std::string& window) const;

    // Lays a window of ours in `colour` over `r` and takes it away again: what lies
    // beneath is shown afresh, as when it is mapped, over pixels of `colour` left
    // behind. Its owner's drawing comes later, when its program gets to it.
    void cover_and_uncover(ScreenRect r, Rgb colour);
    // Makes `colour` the background of a window (an id as xdotool prints it) and
    // has the X server fill it with that at once; its owner is told to draw it
    // anew, so what shows there later is the owner's own drawing.
    void refill(const std::string& window, Rgb colour);

    // Announces a compositor as one does (the owner of the screen's _NET_WM_CM_S
    // selection), which programs take as the screen being composited; `false`
    // withdraws it. Nothing is composited for real.
    void announce_compositor(bool on);

  private:
    Display* display_ = nullptr;
    unsigned long cm_owner_ = 0;  // the window that holds the selection
};

}  // namespace pelka::testing
