/*
 * Draws the default 16 x 16 RGBA window icon in code instead of loading it. A white rounded square
 * fills the image, and its coverage becomes the alpha, so the corners fade out. An accent-coloured
 * rounded tile sits on it, with a vertical bar cut out of the tile. Each pixel blends three
 * coverage values from rounded_rect_cover, and the finished buffer is computed once and kept in a
 * static.
 */
#include "context/app_icon.h"

#include <algorithm>
#include <cmath>

namespace pelka {

namespace {

// Coverage of a pixel by a rounded rectangle, sampled 4 x 4 for soft edges.
double rounded_rect_cover(int px, int py, double x0, double y0, double x1, double y1, double r) {
    int inside = 0;
    for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
            double x = px + (sx + 0.5) / 4.0, y = py + (sy + 0.5) / 4.0;
            if (x < x0 || x > x1 || y < y0 || y > y1) continue;
            // Clamping the sample into the rectangle shrunk by r gives the nearest point of that
            // inner core, and the sample counts when it lies within r of it, which rounds only the
            // corners. Example: with r = 3.5, the sample (0.125, 0.125) clamps to (3.5, 3.5), so
            // the squared distance is about 22.8, which exceeds 12.25, and the sample falls
            // outside.
            double cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) ++inside;
        }
    }
    // The result runs from 0 to 1 in steps of 1/16.
    return inside / 16.0;
}

}  // namespace

const std::vector<uint8_t>& default_window_icon() {
    static const std::vector<uint8_t> kIcon = [] {
        std::vector<uint8_t> px(kIconSize * kIconSize * 4, 0);
        for (int y = 0; y < kIconSize; ++y) {
            for (int x = 0; x < kIconSize; ++x) {
                double square = rounded_rect_cover(x, y, 0, 0, 16, 16, 3.5);
                // The mark: the accent's rounded tile with a microphone-like bar.
                double tile = rounded_rect_cover(x, y, 3, 3, 13, 13, 2.5);
                double bar = rounded_rect_cover(x, y, 6.5, 5, 9.5, 11, 1.5);
                double r = 255, g = 255, b = 255;
                // The bar's coverage takes away accent, so the bar shows white through the tile. A
                // pixel fully inside the tile and clear of the bar gets exactly 0xD8, 0x1E, 0x2B.
                double accent = tile * (1 - bar);
                r = r * (1 - accent) + 0xD8 * accent;
                g = g * (1 - accent) + 0x1E * accent;
                b = b * (1 - accent) + 0x2B * accent;
                uint8_t* p = &px[(y * kIconSize + x) * 4];
                p[0] = static_cast<uint8_t>(std::lround(r));
                p[1] = static_cast<uint8_t>(std::lround(g));
                p[2] = static_cast<uint8_t>(std::lround(b));
                // Alpha comes only from the outer square, and the colour channels are not
                // multiplied by it.
                p[3] = static_cast<uint8_t>(std::lround(255 * square));
            }
        }
        return px;
    }();
    return kIcon;
}

}  // namespace pelka
