// What the web engine is told through its environment: read by the UI process
// when it first starts the engine and by every web process it spawns, so it is
// set before the first window is made. A value the user set is kept. Programs
// started for the user (their browser may be built on the same engine) get the
// environment without what was added here.
#pragma once

#include <gio/gio.h>

namespace pelka::platform::gtk {

// UI thread, before the first window is made and before other threads read the
// environment.
void set_web_engine_environment();

// Takes what set_web_engine_environment added out of the environment `context`
// gives the programs it starts. Any thread, once set_web_engine_environment has run.
void leave_out_web_engine_environment(GAppLaunchContext* context);

}  // namespace pelka::platform::gtk
