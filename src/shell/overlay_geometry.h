// Where the recording overlay goes: bottom centre of the monitor under the
// pointer, a fixed gap above the monitor's lower edge. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/shell.h"

namespace pelka::shell {

inline constexpr double kOverlayWidth = 360;   // logical pixels
inline constexpr double kOverlayHeight = 108;  // logical pixels
inline constexpr double kOverlayBottomGap = 46;

// The first monitor whose rectangle holds the pointer; else the primary one;
// nothing when neither is known.
std::optional<platform::Monitor> monitor_for_pointer(const std::vector<platform::Monitor>& monitors,
                                                     std::optional<platform::Point> pointer,
                                                     std::optional<platform::Monitor> primary);

struct OverlayPlacement {
    platform::Position position;  // physical pixels
    int32_t width = 0;            // physical pixels
    int32_t height = 0;
};

// A logical length times the scale factor, rounded half away from zero and
// clamped to 32 bits (not-a-number gives 0).
int32_t scaled_pixels(double logical, double scale);

OverlayPlacement overlay_placement(const platform::Monitor& m);

}  // namespace pelka::shell
