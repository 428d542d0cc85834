// The pixels a painted area of a page covers, as the shape of a window without a
// compositor takes them.
#include "platform/linux/page_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pelka::platform::gtk {
namespace {

// The pixels of `rects` as rows of [first, last] columns, row by row; -1 for none.
std::vector<std::pair<int, int>> spans(const std::vector<PixelRect>& rects, int height) {
    std::vector<std::pair<int, int>> out(height, {-1, -1});
    for (const auto& r : rects) {
        for (int y = r.y; y < r.y + r.height; ++y) out[y] = {r.x, r.x + r.width - 1};
    }
    return out;
}

TEST(PageShape, SquareCornersCoverTheirPixelsInOneRectangle) {
    struct Case {
        PaintedArea area;
        std::vector<PixelRect> rects;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    const Case cases[] = {
        {{10, 5, 20, 4, 0}, {{10, 5, 20, 4}}},
        // Half pixels: a pixel belongs when its centre does.
        {{10.5, 5.5, 20, 4, 0}, {{10, 5, 20, 4}}},
        {{10.4, 5, 20, 4, 0}, {{10, 5, 20, 4}}},
        {{10.6, 5, 20, 4, 0}, {{11, 5, 20, 4}}},
        // Cut to the window (100 x 50).
        {{-5, -3, 20, 10, 0}, {{0, 0, 15, 7}}},
        {{90, 45, 30, 30, 0}, {{90, 45, 10, 5}}},
        {{1e12, 1e12, 1e12, 1e12, 0}, {}},
        {{-1e12, -1e12, 2e12, 2e12, 0}, {{0, 0, 100, 50}}},
        {{200, 0, 10, 10, 0}, {}},
        // Nothing for no size or for values that are not numbers.
        {{10, 10, 0, 5, 0}, {}},
        {{10, 10, -4, 5, 0}, {}},
        {{10, 10, 0.3, 0.3, 0}, {}},
        {{nan, 10, 5, 5, 0}, {}},
        {{10, 10, inf, 5, 0}, {}},
        {{10, 10, 5, 5, nan}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(area_pixels(c.area, 100, 50), c.rects)
            << c.area.x << " " << c.area.y << " " << c.area.width << " " << c.area.height;
    }
}

TEST(PageShape, APillIsRoundedAtBothEnds) {
    // 40 x 10 with a radius far beyond half its height: round ends of radius 5.
    auto s = spans(area_pixels({0, 0, 40, 10, 999}, 100, 50), 50);
    for (int y = 0; y < 10; ++y) {
        ASSERT_NE(s[y].first, -1) << y;
        // Symmetric left to right and top to bottom.
        EXPECT_EQ(s[y].first, 39 - s[y].second) << y;
        EXPECT_EQ(s[y], s[9 - y]) << y;
    }
    for (int y = 10; y < 50; ++y) EXPECT_EQ(s[y].first, -1) << y;
    // Narrower toward the top and bottom, whole in the middle: a circle of radius 5
    // leaves out the pixels whose centres lie outside it.
    EXPECT_EQ(s[0], std::make_pair(3, 36));
    EXPECT_EQ(s[1], std::make_pair(1, 38));
    EXPECT_EQ(s[2], std::make_pair(1, 38));
    EXPECT_EQ(s[3], std::make_pair(0, 39));
    EXPECT_EQ(s[4], std::make_pair(0, 39));
    // Rows of equal extent come as one rectangle.
    EXPECT_EQ(area_pixels({0, 0, 40, 10, 999}, 100, 50).size(), 5u);
}

TEST(PageShape, SmallRadiusRoundsOnlyTheCorners) {
    // The text line: 9 px corners on a 200 x 30 box at (50, 10).
    auto rects = area_pixels({50, 10, 200, 30, 9}, 360, 108);
    auto s = spans(rects, 108);
    EXPECT_EQ(s[10].first, 50 + 6);  // the first row loses 9 - sqrt(9² - 8.5²) = 6.04 px
    for (int y = 19; y <= 30; ++y) EXPECT_EQ(s[y], std::make_pair(50, 249)) << y;
    EXPECT_EQ(s[39], s[10]);
    EXPECT_EQ(s[40].first, -1);
    // The whole rows are one rectangle: the straight middle and the rows where the
    // rounding takes less than half a pixel.
    bool middle = false;
    for (const auto& r : rects) middle = middle || (r == PixelRect{50, 16, 200, 18});
    EXPECT_TRUE(middle);
}

}  // namespace
}  // namespace pelka::platform::gtk
