// How one window of the program looks and behaves; the shell creates it hidden
// and loads its page at once.
#pragma once

#include <optional>
#include <string>

namespace pelka::platform {

struct WindowSpec {
    std::string label;
    std::string page;  // path below the root of the embedded pages, e.g. "menu.html"
    int width = 800;   // logical pixels
    int height = 600;
    std::optional<int> min_width;
    std::optional<int> min_height;
    std::optional<std::string> title;  // none: the shell's default
    bool centred = false;
    bool resizable = true;
    bool focused = true;  // takes the focus when shown; false: never takes it
    bool transparent = false;
    bool decorations = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool shadow = true;
    // "#rrggbb": what the window shows from its first map until its page has drawn,
    // the page's own background; empty: nothing of its own (a transparent window).
    std::string background;
};

}  // namespace pelka::platform
