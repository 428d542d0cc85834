#include <gtest/gtest.h>

#include <cmath>

#include "shell/overlay_geometry.h"

namespace pelka::shell {
namespace {

using platform::Monitor;
using platform::Point;

struct PlacementCase {
    Monitor monitor;
    int32_t w, h, x, y;
};

TEST(OverlayGeometry, BottomCentreInPhysicalPixels) {
    const PlacementCase cases[] = {
        {{0, 0, 1920, 1080, 1.0}, 360, 108, 780, 926},
        // 46 x 1.25 = 57.5 rounds away from zero to 58.
        {{1920, 0, 2560, 1440, 1.25}, 450, 135, 2975, 1247},
        {{0, 0, 2880, 1800, 1.5}, 540, 162, 1170, 1569},
        {{-1920, 0, 1920, 1080, 1.0}, 360, 108, -1140, 926},
    };
    for (const auto& c : cases) {
        auto p = overlay_placement(c.monitor);
        EXPECT_EQ(p.width, c.w);
        EXPECT_EQ(p.height, c.h);
        EXPECT_EQ(p.position, (platform::Position{c.x, c.y}))
            << c.monitor.x << " " << c.monitor.scale;
    }
}

TEST(OverlayGeometry, ScaledPixelsRoundAndClamp) {
    EXPECT_EQ(scaled_pixels(46, 1.25), 58);
    EXPECT_EQ(scaled_pixels(-46, 1.25), -58);
    EXPECT_EQ(scaled_pixels(1e12, 1), INT32_MAX);
    EXPECT_EQ(scaled_pixels(-1e12, 1), INT32_MIN);
    EXPECT_EQ(scaled_pixels(std::nan(""), 1), 0);
}

TEST(OverlayGeometry, MonitorUnderThePointer) {
    const Monitor left{-1920, 0, 1920, 1080, 1.0};
    const Monitor primary{0, 0, 2560, 1440, 1.25};
    const Monitor far{5000, 0, 100, 100, 1.0};
    const std::vector<Monitor> all{left, primary, far};
    struct Case {
        std::optional<Point> pointer;
        std::optional<Monitor> primary;
        std::optional<Monitor> expected;
    };
    const Case cases[] = {
        {Point{-5, 10}, primary, left},
        {Point{0, 10}, primary, primary},  // the left edge belongs to the monitor starting there
        {Point{-1921, 10}, primary, primary},  // outside every monitor
        {Point{2700, 10}, primary, primary},   // between monitors
        {std::nullopt, primary, primary},      // pointer unknown
        {std::nullopt, std::nullopt, std::nullopt},
        {Point{5099, 99}, primary, far},
        {Point{5100, 99}, primary, primary},  // right edge is outside
    };
    for (const auto& c : cases) {
        EXPECT_EQ(monitor_for_pointer(all, c.pointer, c.primary), c.expected)
            << (c.pointer ? c.pointer->x : -1);
    }
    EXPECT_EQ(monitor_for_pointer({}, Point{1, 1}, primary), primary);
}

}  // namespace
}  // namespace pelka::shell
