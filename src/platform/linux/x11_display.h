// Opening X connections for the desktop services: each service has its own, and a
// protocol error (a window that vanished, say) is never fatal to the program.
// Xlib's headers stay out of this header: their macros (Status, None, Bool) clash
// with ordinary names. Include them after every project header.
#pragma once

#include <memory>

#include "base/result.h"

struct _XDisplay;

namespace pelka::platform::x11 {

struct DisplayCloser {
    void operator()(_XDisplay* d) const;
};
using DisplayPtr = std::unique_ptr<_XDisplay, DisplayCloser>;

// A new connection to $DISPLAY; the process-wide error handler only notes errors.
Result<DisplayPtr> open_display();

}  // namespace pelka::platform::x11
