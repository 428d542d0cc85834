/*
 * Picks the monitor under the pointer, converts the overlay's logical size and gap to physical
 * pixels with that monitor's scale, and places the overlay horizontally centred, the gap above the
 * bottom edge.
 */
#include "shell/overlay_geometry.h"

#include <cmath>
#include <limits>

namespace pelka::shell {

std::optional<platform::Monitor> monitor_for_pointer(const std::vector<platform::Monitor>& monitors,
                                                     std::optional<platform::Point> pointer,
                                                     std::optional<platform::Monitor> primary) {
    if (pointer) {
        for (const auto& m : monitors) {
            // Sums in floating point, so they cannot overflow.
            double x0 = m.x, y0 = m.y;
            // Half-open bounds: on a monitor with x 0 and width 1920, a pointer at x 1920 belongs
            // to the next monitor, not this one.
            if (pointer->x >= x0 && pointer->x < x0 + static_cast<double>(m.width) &&
                pointer->y >= y0 && pointer->y < y0 + static_cast<double>(m.height)) {
                return m;
            }
        }
    }
    return primary;
}

int32_t scaled_pixels(double logical, double scale) {
    // For example, 360 × 1.25 gives 450, and 108 × 1.5 gives 162.
    double v = std::round(logical * scale);  // halves away from zero
    if (std::isnan(v)) return 0;
    // Saturates rather than overflowing the cast, for example with an absurd scale factor.
    if (v <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (v >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

OverlayPlacement overlay_placement(const platform::Monitor& m) {
    int32_t w = scaled_pixels(kOverlayWidth, m.scale);
    int32_t h = scaled_pixels(kOverlayHeight, m.scale);
    int32_t gap = scaled_pixels(kOverlayBottomGap, m.scale);
    // 64-bit intermediates, then wrapped into 32 bits as the window system takes them.
    int64_t x = int64_t{m.x} + (int64_t{m.width} - w) / 2;
    int64_t y = int64_t{m.y} + int64_t{m.height} - h - gap;
    return OverlayPlacement{{static_cast<int32_t>(x), static_cast<int32_t>(y)}, w, h};
}

}  // namespace pelka::shell
