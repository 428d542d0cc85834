// What the web engine is told through its environment: read once, by the UI
// process when it first starts the engine and by every web process it spawns, so
// it is set before the first window is made. A value the user set is kept.
//
// Thread safety: UI thread, before the first window is made; it changes the
// process environment, which no other thread should be reading then.
#pragma once

namespace pelka::platform::gtk {

void set_web_engine_environment();

}  // namespace pelka::platform::gtk
