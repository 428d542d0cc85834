// The page API that every page finds as `window.__PELKA__`: invoke(command, args),
// listen(event, handler), version, relaunch(), updater (null where the program
// offers no updater; else check(), whose update object downloads and installs
// with notices for the calling page only, and closes) and setShape(areas) (what
// the page paints, [{x, y, width, height, radius}] in its CSS pixels; heard only
// in transparent windows, see page_shape.h). It talks to native code through
// the script message handler "pelka" and is settled through __settle/__event.
#pragma once

#include <string>
#include <string_view>

namespace pelka::platform::gtk {

inline constexpr const char* kBridgeHandler = "pelka";
inline constexpr const char* kShapeHandler = "pelkaShape";

// The script, with `version` built in as a string literal and the updater
// present or null.
std::string page_api_script(std::string_view version, bool updater);

}  // namespace pelka::platform::gtk
