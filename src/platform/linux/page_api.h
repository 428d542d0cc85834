// The page API that every page finds as `window.__PELKA__`: invoke(command, args),
// listen(event, handler), version, relaunch() and updater (null where the program
// offers no updater; else check(), whose update object downloads and installs
// with notices for the calling page only, and closes). It talks to native code through
// the script message handler "pelka" and is settled through __settle/__event.
#pragma once

#include <string>
#include <string_view>

namespace pelka::platform::gtk {

inline constexpr const char* kBridgeHandler = "pelka";

// The script, with `version` built in as a string literal and the updater
// present or null.
std::string page_api_script(std::string_view version, bool updater);

}  // namespace pelka::platform::gtk
