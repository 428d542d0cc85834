/*
 * Wraps platform shell calls for window handling. Each function returns at once when there is no
 * shell or no window with the label, and the shell's results are discarded. place_overlay picks
 * the monitor under the pointer, sizes and positions the overlay, logs the computed and resulting
 * geometry, and ends by raising it without focus.
 */
#include "shell/windows.h"

#include <cstdio>
#include <string>

#include "core/log.h"
#include "platform/opener.h"
#include "platform/shell.h"
#include "shell/overlay_geometry.h"

namespace pelka::shell {

void show_window(const AppHandle& app, std::string_view label) {
    auto* shell = app.shell;
    if (!shell || !shell->has_window(label)) return;
    (void)shell->unminimize(label);
    (void)shell->show(label);
    (void)shell->focus(label);
}

namespace {

// Formats with two decimals for the log line below; for example, 1.5 gives "1.50".
std::string two_decimals(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

}  // namespace

void place_overlay(const AppHandle& app) {
    auto* shell = app.shell;
    if (!shell || !shell->has_window(kOverlay)) return;
    auto monitors = shell->monitors();
    // A failed monitor query is passed on as an empty list.
    auto chosen = monitor_for_pointer(monitors ? *monitors : std::vector<platform::Monitor>{},
                                      shell->cursor_position(), shell->primary_monitor());
    // Without a chosen monitor the overlay is neither sized nor moved, but it is still raised
    // below.
    if (chosen) {
        const auto& m = *chosen;
        (void)shell->set_size(kOverlay, kOverlayWidth, kOverlayHeight);
        auto placement = overlay_placement(m);
        (void)shell->set_position(kOverlay, placement.position);
        (void)shell->set_size(kOverlay, kOverlayWidth, kOverlayHeight);
        (void)shell->set_position(kOverlay, placement.position);
        auto win_scale = shell->scale_factor(kOverlay);
        auto outer = shell->outer_position(kOverlay);
        // One log line per placement, shaped like "[overlay] mon=(0,0) size=(1920x1080) scale=1.00
        // win_scale=1.00 computed=(x,y) outer_after=(x,y)". A missing window scale is logged as
        // 0.00, and a failed outer position read is logged as its error text.
        std::string line = "[overlay] mon=(" + std::to_string(m.x) + "," + std::to_string(m.y) +
                           ") size=(" + std::to_string(m.width) + "x" + std::to_string(m.height) +
                           ") scale=" + two_decimals(m.scale) +
                           " win_scale=" + two_decimals(win_scale ? *win_scale : 0.0) +
                           " computed=(" + std::to_string(placement.position.x) + "," +
                           std::to_string(placement.position.y) + ") outer_after=";
        if (outer) {
            line += "(" + std::to_string(outer->x) + "," + std::to_string(outer->y) + ")";
        } else {
            line += outer.error().text;
        }
        append_log(line);
    }
    raise_without_focus(app, kOverlay);
}

void raise_without_focus(const AppHandle& app, std::string_view label) {
    if (!app.shell || !app.shell->has_window(label)) return;
    (void)app.shell->raise_without_focus(label);
}

bool hide_on_close(const AppHandle& app, const std::string& label) {
    if (app.shell) (void)app.shell->hide(label);
    // Returns true even when there is no shell to hide the window with.
    return true;
}

void shell_open(platform::Opener* opener, const std::string& target) {
    if (opener) (void)opener->open(target);
}

}  // namespace pelka::shell
